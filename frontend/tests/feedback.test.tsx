// SPDX-License-Identifier: GPL-3.0-or-later
// What the page tells the user while things happen: yt-dlp readiness and its
// retry, notices by kind, whole error texts, and addresses dropped on the window.
import { act, fireEvent, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { droppedText } from "../src/drop";
import { SUCCESS_NOTICE_MS } from "../src/store";
import { appState, deferred, FakeBridge, item, settings } from "./fakeBridge";
import { probeDelay, renderApp, settle, useFakeClock, wait } from "./page";

useFakeClock();

afterEach(() => {
  vi.unstubAllGlobals();
});

const button = (name: string | RegExp) => screen.getByRole("button", { name });
const urlField = () => screen.getByLabelText("Video URL") as HTMLInputElement;
const readiness = (container: HTMLElement) => container.querySelector(".readiness");
const noticeLine = (container: HTMLElement) => container.querySelector(".notice");

describe("yt-dlp readiness", () => {
  it("says that yt-dlp is getting ready, and that a typed address waits for it", async () => {
    const check = deferred<string>();
    const { container, bridge } = await renderApp(
      new FakeBridge().on("initialize_yt_dlp", () => check.promise),
    );
    expect(readiness(container)).toHaveTextContent("Getting yt-dlp ready…");
    expect(readiness(container)).toHaveAttribute("role", "status");
    expect(readiness(container)?.querySelector(".spinner")).not.toBeNull();

    fireEvent.input(urlField(), { target: { value: "https://videos.test/watch/1" } });
    await wait(2000);
    expect(readiness(container)).toHaveTextContent("Getting yt-dlp ready… the preview follows");
    expect(bridge.callsOf("get_video_preview")).toEqual([]);

    check.resolve("2025.03.03");
    await settle();
    expect(readiness(container)).toBeNull();
    await probeDelay();
    expect(bridge.callsOf("get_video_preview")).toEqual([{ url: "https://videos.test/watch/1" }]);
  });

  it("shows the fetch's progress on the readiness line, and only for that fetch", async () => {
    let check = deferred<string>();
    const { container, bridge } = await renderApp(
      new FakeBridge().on("initialize_yt_dlp", () => check.promise),
    );
    const line = () => readiness(container)?.textContent;
    act(() => {
      bridge.emit("tool-progress", { tool: "yt-dlp", percent: 0 });
      bridge.emit("tool-progress", { tool: "yt-dlp", percent: 45 });
      bridge.emit("tool-progress", { tool: "deno", percent: 90 });
    });
    expect(line()).toBe("Getting yt-dlp ready… 45%");

    fireEvent.input(urlField(), { target: { value: "https://videos.test/watch/1" } });
    await wait(2000);
    expect(line()).toBe("Getting yt-dlp ready… 45%, the preview follows");

    check.resolve("2025.03.03");
    await settle();
    expect(readiness(container)).toBeNull();

    check = deferred<string>();
    fireEvent.click(button("Open settings"));
    fireEvent.click(button("Check yt-dlp for updates"));
    fireEvent.click(button("Back to downloads"));
    await settle();
    expect(line()).toBe("Getting yt-dlp ready… the preview follows");
    check.resolve("2025.03.04");
    await settle();
  });

  it.each([
    ["start-up", false, false, null],
    ["start-up with update check", true, false, null],
    ["manual check", false, true, "yt-dlp is up to date"],
  ])(
    "a failed %s offers Try again, which repeats the same call",
    async (_name, checkAtStart, manual, successText) => {
      let answers = manual ? ["2025.01.01", "offline"] : ["offline"];
      const bridge = new FakeBridge()
        .on("get_app_state", () =>
          appState({ settings: settings({ alwaysCheckUpdates: checkAtStart }) }),
        )
        .on("initialize_yt_dlp", () => {
          const answer = answers.shift() ?? "2025.05.05";
          if (answer === "offline") throw new Error("Failed to download yt-dlp: offline");
          return answer;
        });
      const { container } = await renderApp(bridge);
      if (manual) {
        fireEvent.click(button("Open settings"));
        fireEvent.click(button("Check yt-dlp for updates"));
        await settle();
      }
      expect(noticeLine(container)).toHaveClass("error");
      expect(noticeLine(container)).toHaveAttribute("role", "alert");
      expect(noticeLine(container)?.querySelector(".notice-text")).toHaveTextContent(
        "Failed to download yt-dlp: offline",
      );
      const calls = bridge.callsOf("initialize_yt_dlp").length;

      fireEvent.click(button("Try again"));
      expect(bridge.callsOf("initialize_yt_dlp").slice(calls)).toEqual([
        { checkForUpdate: manual || checkAtStart },
      ]);
      await settle();
      expect(screen.queryByRole("button", { name: "Try again" })).toBeNull();
      expect(noticeLine(container)?.textContent ?? null).toBe(successText);
      if (manual) expect(screen.getByText(/Version 2025\.05\.05/)).toBeInTheDocument();
    },
  );

  it("keeps Try again only while the notice is the failed check", async () => {
    const { container } = await renderApp(
      new FakeBridge()
        .fail("initialize_yt_dlp", "offline")
        .on("get_app_state", () =>
          appState({ downloads: [item({ id: "p", title: "Paused", status: "paused" })] }),
        )
        .fail("delete_downloads", "locked"),
    );
    expect(button("Try again")).toBeInTheDocument();
    fireEvent.click(button("Remove Paused from history"));
    await settle();
    expect(noticeLine(container)).toHaveTextContent("Could not remove this download: locked");
    expect(screen.queryByRole("button", { name: "Try again" })).toBeNull();
  });
});

describe("notices by kind", () => {
  it("shows a success apart from an error and clears it after a few seconds", async () => {
    const { container } = await renderApp(
      new FakeBridge().fail("get_ffmpeg_status", "spawn failed"),
    );
    fireEvent.click(button("Open settings"));
    fireEvent.click(screen.getByRole("switch", { name: "Check for updates" }));
    await settle();
    const success = noticeLine(container)!;
    expect(success).toHaveTextContent("Settings saved");
    expect(success).toHaveClass("notice", "settings-notice", "success");
    expect(success).toHaveAttribute("role", "status");
    expect(success.querySelector("svg.lucide-circle-check")).not.toBeNull();

    // A second save restarts the time a success stays.
    await wait(SUCCESS_NOTICE_MS - 1000);
    fireEvent.click(screen.getByRole("switch", { name: "Check for updates" }));
    await settle();
    await wait(SUCCESS_NOTICE_MS - 1000);
    expect(noticeLine(container)).toHaveTextContent("Settings saved");
    await wait(1000);
    expect(noticeLine(container)).toBeNull();

    fireEvent.click(button("Check for FFmpeg again"));
    await settle();
    const error = noticeLine(container)!;
    expect(error).toHaveClass("error");
    expect(error).toHaveAttribute("role", "alert");
    expect(error.querySelector("svg.lucide-circle-alert")).not.toBeNull();
    await wait(SUCCESS_NOTICE_MS * 3);
    expect(noticeLine(container)).toHaveTextContent("Could not check FFmpeg: spawn failed");
  });

  it("shows an error that follows a success as an error, until the next action", async () => {
    const { container, bridge } = await renderApp();
    fireEvent.click(button("Open settings"));
    fireEvent.click(screen.getByRole("switch", { name: "Check for updates" }));
    await settle();
    expect(noticeLine(container)).toHaveClass("success");

    bridge.fail("get_js_runtime_status", "deno --version crashed");
    fireEvent.click(button("Check for a JavaScript runtime again"));
    await settle();
    const error = noticeLine(container)!;
    expect(error).toHaveTextContent(
      "Could not check the JavaScript runtime: deno --version crashed",
    );
    expect(error).toHaveClass("error");
    expect(error).not.toHaveClass("success");
    expect(error).toHaveAttribute("role", "alert");
    await wait(SUCCESS_NOTICE_MS * 3);
    expect(noticeLine(container)).toHaveTextContent("deno --version crashed");

    fireEvent.click(screen.getByRole("switch", { name: "Check for updates" }));
    await settle();
    expect(noticeLine(container)).toHaveTextContent("Settings saved");
  });

  it("leaves a success on its screen but carries an error across", async () => {
    const { container, bridge } = await renderApp();
    fireEvent.click(button("Open settings"));
    fireEvent.click(screen.getByRole("switch", { name: "Check for updates" }));
    await settle();
    expect(noticeLine(container)).toHaveTextContent("Settings saved");
    fireEvent.click(button("Back to downloads"));
    expect(noticeLine(container)).toBeNull();

    bridge.fail("save_settings", "disk full");
    fireEvent.click(button("Open settings"));
    fireEvent.click(screen.getByRole("switch", { name: "Check for updates" }));
    await settle();
    fireEvent.click(button("Back to downloads"));
    expect(noticeLine(container)).toHaveTextContent("disk full");
  });
});

describe("whole error texts", () => {
  const long =
    "ERROR: [generic] Unable to download webpage: HTTP Error 404: File not found " +
    "(caused by <HTTPError 404: File not found>)";

  it.each([
    [
      "preview error",
      () => new FakeBridge().fail("get_video_preview", long),
      async () => {
        fireEvent.input(urlField(), { target: { value: "https://videos.test/x" } });
        await probeDelay();
        return document.querySelector(".preview-error") as HTMLElement;
      },
      "Copy error text",
    ],
    [
      "failed card",
      () =>
        new FakeBridge().on("get_app_state", () =>
          appState({
            downloads: [item({ id: "f", title: "Broken", status: "failed", error: long })],
          }),
        ),
      async () => document.querySelector(".download-copy p") as HTMLElement,
      "Copy the error of Broken",
    ],
  ])("the %s reads whole, expands on a press and copies", async (_n, bridge, find, copy) => {
    const writeText = vi.fn(() => Promise.resolve());
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    const { container } = await renderApp(bridge());
    const line = await find();
    expect(line.textContent).toBe(long);
    expect(line).toHaveAttribute("title", long);
    expect(line).toHaveAttribute("tabindex", "0");
    expect(line).toHaveAttribute("role", "button");
    expect(line).toHaveAttribute("aria-expanded", "false");

    fireEvent.click(line);
    expect(line).toHaveClass("expanded");
    expect(line).toHaveAttribute("aria-expanded", "true");
    fireEvent.keyDown(line, { key: "Enter" });
    expect(line).not.toHaveClass("expanded");
    fireEvent.keyDown(line, { key: " " });
    expect(line).toHaveClass("expanded");
    expect(line.querySelector("*")).toBeNull();

    fireEvent.click(button(copy));
    await settle();
    expect(writeText).toHaveBeenCalledWith(long);
    expect(noticeLine(container)).toHaveClass("success");
    expect(noticeLine(container)).toHaveTextContent("Copied the error text");
  });

  it("keeps a card's error open when it scrolls out of the window and back, and across screens", async () => {
    const downloads = Array.from({ length: 300 }, (_, i) =>
      item({ id: `f${i}`, title: `Broken ${i}`, status: "failed", error: `${long} #${i}` }),
    );
    const { container, bridge } = await renderApp(
      new FakeBridge().on("get_app_state", () => appState({ downloads })),
    );
    const errorOf = (position: number) =>
      container.querySelector(`article[aria-posinset="${position}"] .error-text`);
    fireEvent.click(errorOf(2)!);
    expect(errorOf(2)).toHaveClass("expanded");

    const library = container.querySelector<HTMLElement>(".library")!;
    library.scrollTop = 64 * 250;
    fireEvent.scroll(library);
    await wait(20);
    expect(errorOf(251)).not.toBeNull();
    expect(errorOf(10)).toBeNull();
    // Still drawn far above, so the cards below keep the room its text takes.
    expect(errorOf(2)).toHaveClass("expanded");

    library.scrollTop = 0;
    fireEvent.scroll(library);
    await wait(20);
    expect(errorOf(2)).toHaveClass("expanded");
    expect(errorOf(2)).toHaveAttribute("aria-expanded", "true");
    expect(errorOf(1)).not.toHaveClass("expanded");

    fireEvent.click(button("Open settings"));
    fireEvent.click(button("Back to downloads"));
    expect(errorOf(2)).toHaveClass("expanded");

    // A retry that fails again starts closed.
    await act(() => bridge.emit("download-updated", { ...downloads[1]!, status: "downloading" }));
    await act(() => bridge.emit("download-updated", downloads[1]));
    expect(errorOf(2)).not.toHaveClass("expanded");
  });

  it("reports a clipboard that refuses", async () => {
    vi.stubGlobal("navigator", {
      ...navigator,
      clipboard: { writeText: () => Promise.reject(new Error("not allowed")) },
    });
    const { container } = await renderApp(
      new FakeBridge().on("get_app_state", () =>
        appState({ downloads: [item({ id: "f", title: "Broken", status: "failed", error: "x" })] }),
      ),
    );
    fireEvent.click(button("Copy the error of Broken"));
    await settle();
    expect(noticeLine(container)).toHaveClass("error");
    expect(noticeLine(container)).toHaveTextContent("Could not copy the error text: not allowed");
  });
});

describe("dropping a link", () => {
  const transfer = (data: Record<string, string>) => ({
    types: Object.keys(data),
    getData: (type: string) => data[type] ?? "",
    dropEffect: "none",
  });
  const drop = (target: EventTarget, data: Record<string, string>) => {
    const over = new Event("dragover", { bubbles: true, cancelable: true });
    Object.defineProperty(over, "dataTransfer", { value: transfer(data) });
    target.dispatchEvent(over);
    const event = new Event("drop", { bubbles: true, cancelable: true });
    Object.defineProperty(event, "dataTransfer", { value: transfer(data) });
    target.dispatchEvent(event);
    return [over.defaultPrevented, event.defaultPrevented];
  };

  it.each([
    [{ "text/uri-list": "# from a browser\r\nhttps://videos.test/a\r\nhttps://x.test/b" }],
    [{ "text/plain": "  https://videos.test/a \n" }],
    [{ "text/uri-list": "https://videos.test/a", "text/plain": "Some title" }],
  ])("fills the field and starts the preview from %j, on either screen", async (data) => {
    const { bridge } = await renderApp();
    fireEvent.click(button("Open settings"));
    let handled: boolean[] = [];
    act(() => {
      handled = drop(document.querySelector(".settings-screen")!, data);
    });
    expect(handled).toEqual([true, true]);
    expect(urlField().value).toBe("https://videos.test/a");
    await probeDelay();
    expect(bridge.callsOf("get_video_preview")).toEqual([{ url: "https://videos.test/a" }]);
  });

  it("leaves drops without text alone", async () => {
    await renderApp();
    const handled = drop(document.body, { Files: "" });
    expect(handled).toEqual([false, false]);
    expect(urlField().value).toBe("");
    expect(droppedText(null)).toBe("");
  });
});
