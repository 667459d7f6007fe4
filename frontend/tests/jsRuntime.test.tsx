// SPDX-License-Identifier: GPL-3.0-or-later
import { act, fireEvent, screen } from "@testing-library/preact";
import { describe, expect, it, vi } from "vitest";
import { createBackend } from "../src/bridge";
import { isYouTubeUrl, jsRuntimeLine, youtubeHint } from "../src/jsRuntime";
import { PageStore } from "../src/store";
import { deferred, FakeBridge, jsRuntime } from "./fakeBridge";
import { PROBE_DELAY_MS, probeDelay, renderApp, settle, useFakeClock } from "./page";

useFakeClock();

const none = jsRuntime({ usable: false, name: null, version: null, managed: false });
const oldNode = jsRuntime({ usable: false, name: "Node", version: "20.20.2", managed: false });

describe("runtime texts", () => {
  it.each([
    [jsRuntime(), "Deno 2.9.6 (managed)"],
    [jsRuntime({ managed: false }), "Deno 2.9.6"],
    [jsRuntime({ name: "Node", version: "22.1.0", managed: false }), "Node 22.1.0"],
    [oldNode, "Node 20.20.2 is too old"],
    [none, "Not found — YouTube may offer fewer formats"],
  ])("%o reads %s", (status, line) => {
    expect(jsRuntimeLine(status)).toBe(line);
  });

  it("words the composer hint", () => {
    expect(youtubeHint(none)).toBe(
      "JavaScript runtime: Not found — YouTube may offer fewer formats",
    );
    expect(youtubeHint(oldNode)).toBe(
      "JavaScript runtime: Node 20.20.2 is too old — YouTube may offer fewer formats",
    );
  });

  it.each([
    ["https://www.youtube.com/watch?v=x", true],
    ["https://youtu.be/x", true],
    ["https://music.youtube.com/watch?v=x", true],
    ["  HTTPS://M.YOUTUBE.COM/shorts/x ", true],
    ["https://www.youtube-nocookie.com/embed/x", true],
    ["https://notyoutube.com/watch?v=x", false],
    ["https://videos.test/youtube.com", false],
    ["not a url", false],
  ])("%s is YouTube: %s", (url, expected) => {
    expect(isYouTubeUrl(url)).toBe(expected);
  });
});

describe("runtime in the store", () => {
  it("provides a runtime only after yt-dlp's setup has answered, without holding it up", async () => {
    const setup = deferred<unknown>();
    const fetch = deferred<unknown>();
    const bridge = new FakeBridge()
      .on("initialize_yt_dlp", () => setup.promise)
      .on("provide_js_runtime", () => fetch.promise);
    const store = new PageStore(createBackend(bridge));
    store.start();
    await settle();
    expect(bridge.callsOf("provide_js_runtime")).toEqual([]);
    expect(store.getState().jsRuntimeStatus).toBe(null);

    setup.resolve("2026.08.19");
    await settle();
    expect(store.getState().ytDlpBusy).toBe(false);
    expect(store.getState().ytDlpVersionText).toBe("2026.08.19");
    expect(bridge.callsOf("provide_js_runtime")).toHaveLength(1);
    expect(store.getState().jsRuntimeFetching).toBe(true);

    fetch.resolve(jsRuntime());
    await settle();
    expect(store.getState().jsRuntimeFetching).toBe(false);
    expect(store.getState().jsRuntimeStatus).toEqual(jsRuntime());
    // Usable now: a later yt-dlp check fetches nothing more.
    await store.checkYtDlpNow();
    await settle();
    expect(bridge.callsOf("provide_js_runtime")).toHaveLength(1);
  });

  it("keeps a failed fetch apart from yt-dlp and retries on request", async () => {
    const bridge = new FakeBridge()
      .fail("provide_js_runtime", "Could not verify the Deno download: digest differs")
      .on("get_js_runtime_status", () => none);
    const store = new PageStore(createBackend(bridge));
    store.start();
    await settle();
    const state = store.getState();
    expect(state.jsRuntimeError).toBe("Could not verify the Deno download: digest differs");
    expect(state.noticeText).toBe("");
    expect(state.ytDlpVersionText).toBe("2025.02.01");

    bridge.on("provide_js_runtime", () => jsRuntime());
    await store.provideJsRuntime();
    expect(store.getState().jsRuntimeError).toBe("");
    expect(store.getState().jsRuntimeStatus?.usable).toBe(true);
  });

  it("asks for the status when yt-dlp's setup fails", async () => {
    const bridge = new FakeBridge()
      .fail("initialize_yt_dlp", "Could not download yt-dlp: offline")
      .on("get_js_runtime_status", () => oldNode);
    const store = new PageStore(createBackend(bridge));
    store.start();
    await settle();
    expect(bridge.callsOf("provide_js_runtime")).toEqual([]);
    expect(store.getState().jsRuntimeStatus).toEqual(oldNode);
    expect(store.getState().noticeText).toBe("Could not download yt-dlp: offline");
  });

  it("hints once at a YouTube preview while no runtime is usable", async () => {
    const bridge = new FakeBridge().on("provide_js_runtime", () => none);
    const store = new PageStore(createBackend(bridge));
    store.start();
    await settle();
    const previewOf = async (url: string) => {
      store.setUrlText(url);
      await vi.advanceTimersByTimeAsync(PROBE_DELAY_MS);
    };
    await previewOf("https://videos.test/watch");
    expect(store.getState().youtubeHintText).toBe("");
    await previewOf("https://www.youtube.com/watch?v=a");
    expect(store.getState().youtubeHintText).toBe(youtubeHint(none));
    store.setUrlText("");
    expect(store.getState().youtubeHintText).toBe("");
    await previewOf("https://www.youtube.com/watch?v=b");
    expect(store.getState().youtubeHintText).toBe("");
  });

  it("gives no hint when a runtime is usable", async () => {
    const bridge = new FakeBridge();
    const store = new PageStore(createBackend(bridge));
    store.start();
    await settle();
    store.setUrlText("https://youtu.be/a");
    await vi.advanceTimersByTimeAsync(PROBE_DELAY_MS);
    expect(store.getState().preview).not.toBe(null);
    expect(store.getState().youtubeHintText).toBe("");
  });
});

describe("runtime on the page", () => {
  async function settingsWith(bridge: FakeBridge) {
    const { container } = await renderApp(bridge);
    fireEvent.click(screen.getByRole("button", { name: "Open settings" }));
    return container;
  }

  it("shows the runtime as the third tools row, with the refresh button", async () => {
    const bridge = new FakeBridge().on("get_js_runtime_status", () =>
      jsRuntime({ name: "Node", version: "22.1.0", managed: false }),
    );
    const container = await settingsWith(bridge);
    const rows = [...container.querySelectorAll(".setting-card .setting-row h3")].map(
      (title) => title.textContent,
    );
    expect(rows.slice(-3)).toEqual(["yt-dlp", "FFmpeg", "JavaScript runtime"]);
    const row = container.querySelector(".js-runtime-row")!;
    expect(row).toHaveTextContent("Deno 2.9.6 (managed)");
    expect(container.querySelector(".js-runtime-guide")).toBe(null);

    fireEvent.click(screen.getByRole("button", { name: "Check for a JavaScript runtime again" }));
    await settle();
    expect(bridge.callsOf("get_js_runtime_status")).toHaveLength(1);
    expect(row).toHaveTextContent("Node 22.1.0");
  });

  it("shows the guide, the fetch failure and a retry when none is usable", async () => {
    const bridge = new FakeBridge().fail(
      "provide_js_runtime",
      "Could not download Deno: connection refused",
    );
    bridge.on("get_js_runtime_status", () => none);
    const container = await settingsWith(bridge);
    // The failed fetch left no status: it was asked for.
    expect(container.querySelector(".js-runtime-row")).toHaveTextContent(
      "Not found — YouTube may offer fewer formats",
    );
    const guide = container.querySelector(".js-runtime-guide")!;
    expect(guide).toHaveTextContent("Install Deno and check again.");
    expect(guide).toHaveTextContent("Could not download Deno: connection refused");

    const fetch = deferred<unknown>();
    bridge.on("provide_js_runtime", () => fetch.promise);
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await settle();
    expect(container.querySelector(".js-runtime-row")).toHaveTextContent("Fetching Deno…");
    fetch.resolve(jsRuntime());
    await settle();
    expect(container.querySelector(".js-runtime-row")).toHaveTextContent("Deno 2.9.6 (managed)");
    expect(container.querySelector(".js-runtime-guide")).toBe(null);
  });

  it("shows the fetch's progress, and why a managed copy was not run, on the tools card", async () => {
    const fetch = deferred<unknown>();
    const bridge = new FakeBridge()
      .on("get_js_runtime_status", () => none)
      .on("provide_js_runtime", () => fetch.promise);
    const container = await settingsWith(bridge);
    const row = container.querySelector(".js-runtime-row")!;
    const lines = () => [...row.querySelectorAll("p")].map((line) => line.textContent);
    expect(lines()).toContain("Fetching Deno…");

    const denoRefused =
      "Pellora did not run the Deno in its data folder: other users can change it";
    const ytDlpRefused = "Pellora did not run the yt-dlp in its data folder: another user owns it";
    act(() => {
      bridge.emit("tool-refused", { tool: "deno", text: denoRefused });
      bridge.emit("tool-progress", { tool: "deno", percent: 45 });
      bridge.emit("tool-progress", { tool: "yt-dlp", percent: 80 });
      bridge.emit("tool-refused", { tool: "yt-dlp", text: ytDlpRefused });
    });
    expect(lines()).toContain("Fetching Deno… 45%");
    expect(row.querySelector(".tool-refusal")).toHaveTextContent(denoRefused);
    expect(container.querySelector(".version-row .tool-refusal")).toHaveTextContent(ytDlpRefused);

    fetch.reject(new Error("Could not read the Deno download: stalled"));
    await settle();
    expect(lines().filter((line) => line?.startsWith("Fetching Deno"))).toEqual([]);

    // The next fetch starts without the last one's figure.
    const again = deferred<unknown>();
    bridge.on("provide_js_runtime", () => again.promise);
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await settle();
    expect(lines().filter((line) => line?.startsWith("Fetching Deno"))).toEqual(["Fetching Deno…"]);
    again.resolve(jsRuntime());
    await settle();
    expect(row).toHaveTextContent("Deno 2.9.6 (managed)");
    expect(row.querySelector(".tool-refusal")).toHaveTextContent(denoRefused);
  });

  it("shows the hint under the composer", async () => {
    const bridge = new FakeBridge().on("provide_js_runtime", () => oldNode);
    const { container } = await renderApp(bridge);
    fireEvent.input(screen.getByLabelText("Video URL"), {
      target: { value: "https://www.youtube.com/watch?v=x" },
    });
    await probeDelay();
    expect(container.querySelector(".composer-hint")).toHaveTextContent(
      "JavaScript runtime: Node 20.20.2 is too old — YouTube may offer fewer formats",
    );
  });
});
