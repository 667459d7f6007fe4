// SPDX-License-Identifier: GPL-3.0-or-later
import { act, fireEvent, screen, within } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import { CARD_HEIGHT } from "../src/components/listWindow";
import {
  appState,
  deferred,
  done as complete,
  failed,
  FakeBridge,
  ffmpeg,
  history,
  item,
  paused,
  preview,
  running as downloading,
  settings,
  withHistory,
} from "./fakeBridge";
import { probeDelay, progressLands, renderApp, settle, useFakeClock, wait } from "./page";

useFakeClock();

const button = (name: string | RegExp) => screen.getByRole("button", { name });
const urlField = () => screen.getByLabelText("Video URL") as HTMLInputElement;
const quality = () => screen.getByLabelText("Video quality") as HTMLSelectElement;
const format = () => screen.getByLabelText("Download format") as HTMLSelectElement;
const optionTexts = (select: HTMLSelectElement) => [...select.options].map((o) => o.textContent);
const notice = (container: HTMLElement) => container.querySelector(".notice")?.textContent ?? null;

async function typeUrl(text: string) {
  fireEvent.input(urlField(), { target: { value: text } });
  await probeDelay();
}

describe("loading layout", () => {
  it("stands in for everything until the state arrives, as a drag region", async () => {
    const load = deferred<unknown>();
    const { container } = await renderApp(new FakeBridge().on("get_app_state", () => load.promise));
    const main = container.querySelector("main")!;
    expect(main).toHaveClass("app-shell", "layout-loading");
    expect(main).toHaveAttribute("data-drag-region");
    expect(main.querySelector(".layout-loader")).toHaveAttribute("data-drag-region");
    expect(main.querySelector(".brand-mark svg")).not.toBeNull();
    expect(screen.getByLabelText("Loading")).toHaveClass("layout-spinner");
    expect(screen.queryByRole("group", { name: "Window controls" })).toBeNull();

    load.resolve(appState());
    await settle();
    expect(screen.queryByLabelText("Loading")).toBeNull();
    expect(screen.getByRole("group", { name: "Window controls" })).toBeInTheDocument();
  });

  it("shows the downloads screen with the error when the state fails to load", async () => {
    const { container } = await renderApp(
      new FakeBridge().fail("get_app_state", "Could not read the history"),
    );
    expect(notice(container)).toBe("Could not read the history");
    expect(screen.getByText("Paste a link to download")).toBeInTheDocument();
    fireEvent.click(button("Open settings"));
    expect(container.querySelector(".settings-groups")).toBeNull();
    expect(container.querySelector(".settings-notice")).toHaveTextContent(
      "Could not read the history",
    );
    expect(
      screen.getByText("Download only content you have permission to save."),
    ).toBeInTheDocument();
  });
});

describe("title bar", () => {
  it("drives the window and shows the brand and gear only on the downloads screen", async () => {
    const { bridge, container } = await renderApp();
    const titlebar = container.querySelector("header.titlebar")!;
    expect(titlebar).toHaveAttribute("data-drag-region");
    expect(titlebar.querySelector(".brand")).toHaveAttribute("data-drag-region");
    // The gaps between and around the lights move the window too.
    expect(titlebar.querySelector(".titlebar-leading")).toHaveAttribute("data-drag-region");
    expect(titlebar.querySelector(".traffic-lights")).toHaveAttribute("data-drag-region");
    expect(titlebar.querySelector(".brand")).toHaveTextContent("Pellora");
    const lights = within(screen.getByRole("group", { name: "Window controls" })).getAllByRole(
      "button",
    );
    expect(lights.map((b) => b.getAttribute("aria-label"))).toEqual([
      "Close window",
      "Minimize window",
      "Zoom window",
    ]);

    lights.forEach((light) => fireEvent.click(light));
    await settle();
    expect(bridge.calls.filter((c) => c.kind === "shell").map((c) => c.name)).toEqual([
      "window.close",
      "window.minimize",
      "window.toggleMaximize",
    ]);

    fireEvent.click(button("Open settings"));
    expect(titlebar.querySelector(".brand")).toBeNull();
    expect(screen.queryByRole("button", { name: "Open settings" })).toBeNull();
    expect(within(titlebar as HTMLElement).getAllByRole("button")).toHaveLength(3);
  });
});

describe("composer", () => {
  it("walks from typing through loading to a preview with filled lists", async () => {
    const answer = deferred<unknown>();
    const { container } = await renderApp(
      new FakeBridge().on("get_video_preview", () => answer.promise),
    );
    expect(document.activeElement).toBe(urlField());
    expect(urlField()).toHaveAttribute("placeholder", "Paste a video URL…");
    expect(urlField()).toHaveAttribute("type", "url");

    fireEvent.input(urlField(), { target: { value: "https://videos.test/watch" } });
    expect(optionTexts(quality())).toEqual(["Best"]);
    expect(optionTexts(format())).toEqual(["MP4"]);
    expect(quality()).toBeDisabled();
    expect(format()).toBeDisabled();
    expect(button("Download video")).toBeDisabled();

    await probeDelay();
    expect(container.querySelector(".preview-spinner")).not.toBeNull();
    expect(optionTexts(quality())).toEqual(["Loading…"]);
    expect(optionTexts(format())).toEqual(["Loading…"]);

    answer.resolve(preview({ duration: 3725 }));
    await settle();
    expect(container.querySelector(".preview-spinner")).toBeNull();
    expect(optionTexts(quality())).toEqual(["Best available", "1080p", "720p"]);
    expect(optionTexts(format())).toEqual(["MP4", "WebM", "MP3"]);
    expect(quality().value).toBe("best");
    expect(format().value).toBe("mp4");
    expect(button("Download video")).toBeEnabled();
    expect(button("Download video")).toHaveAttribute("title", "Download video");
    const card = container.querySelector(".video-preview")!;
    expect(card.querySelector(".preview-placeholder svg")).not.toBeNull();
    expect(within(card as HTMLElement).getByText("Sunset timelapse")).toHaveAttribute(
      "title",
      "Sunset timelapse",
    );
    expect(card).toHaveTextContent("1:02:05");
  });

  it("shows the thumbnail, or Video ready without a duration", async () => {
    const bridge = new FakeBridge().on("get_video_preview", () =>
      preview({ thumbnailUrl: "https://img.test/t.jpg", duration: null }),
    );
    const { container } = await renderApp(bridge);
    await typeUrl("https://videos.test/a");
    const image = container.querySelector(".video-preview img")!;
    expect(image).toHaveAttribute("src", "https://img.test/t.jpg");
    expect(image).toHaveAttribute("alt", "");
    expect(container.querySelector(".video-preview")).toHaveTextContent("Video ready");
  });

  it("shows a failed probe in the preview error line, not the notice, as plain text", async () => {
    const message = "<b>Unsupported</b> URL: https://videos.test/a";
    const { container } = await renderApp(new FakeBridge().fail("get_video_preview", message));
    await typeUrl("https://videos.test/a");
    expect(container.querySelector(".preview-error")?.textContent).toBe(message);
    expect(container.querySelector(".preview-error b")).toBeNull();
    expect(notice(container)).toBeNull();
    expect(optionTexts(quality())).toEqual(["Best"]);
  });

  it("disables the quality list for MP3 but keeps its value shown and sent", async () => {
    const { bridge } = await renderApp();
    await typeUrl("https://videos.test/a");
    fireEvent.change(quality(), { target: { value: "720" } });
    fireEvent.change(format(), { target: { value: "mp3" } });
    expect(quality()).toBeDisabled();
    expect(quality().value).toBe("720");
    fireEvent.click(button("Download video"));
    await settle();
    expect(bridge.callsOf("start_download")[0]?.options).toEqual({ quality: "720", format: "mp3" });
  });

  it("submits with Enter, then empties the field and shows the new card first", async () => {
    const { bridge, container } = await renderApp(withHistory([complete]));
    await typeUrl("https://videos.test/new");
    const start = deferred<unknown>();
    bridge.on("start_download", () => start.promise);
    fireEvent.submit(urlField().form!);
    await settle();
    expect(button("Download video")).toBeDisabled();
    expect(button("Download video").querySelector(".spinner")).not.toBeNull();

    start.resolve(item({ id: "n", title: "New clip", status: "downloading", progress: null }));
    await settle();
    expect(urlField().value).toBe("");
    expect(container.querySelector(".video-preview")).toBeNull();
    const cards = container.querySelectorAll("article.download-card");
    expect(cards[0]).toHaveTextContent("New clip");
    expect(cards[0]).toHaveTextContent("0% downloaded");
  });

  it("draws one card when the new download's first event comes before the reply", async () => {
    const { bridge, container } = await renderApp(withHistory([complete]));
    await typeUrl("https://videos.test/new");
    const start = deferred<unknown>();
    bridge.on("start_download", () => start.promise);
    fireEvent.click(button("Download video"));
    const created = item({ id: "n", title: "New clip", status: "downloading", progress: 0 });
    await act(() => bridge.emit("download-updated", { ...created, progress: 12 }));
    start.resolve(created);
    await settle();
    const cards = container.querySelectorAll("article.download-card");
    expect([...cards].map((card) => card.querySelector("h3")?.textContent)).toEqual([
      "New clip",
      "Done clip",
    ]);
    expect(cards[0]).toHaveTextContent("12% downloaded");
    expect(cards[0]).toHaveAttribute("aria-setsize", "2");

    await act(() => bridge.emit("download-updated", { ...created, status: "complete" }));
    expect(container.querySelector(".count-pill")).toHaveTextContent("2");
    fireEvent.click(screen.getByLabelText("Select all"));
    expect(container.querySelector(".bulk-delete-button")).toHaveTextContent("2");
  });

  it("does not submit while the button is disabled", async () => {
    const { bridge } = await renderApp();
    fireEvent.input(urlField(), { target: { value: "https://videos.test/a" } });
    fireEvent.submit(urlField().form!);
    await settle();
    expect(bridge.callsOf("start_download")).toEqual([]);
  });

  it("shows a failed start in the notice line", async () => {
    const { container } = await renderApp(
      new FakeBridge().fail("start_download", "Unsupported quality: 4320"),
    );
    await typeUrl("https://videos.test/a");
    fireEvent.click(button("Download video"));
    await settle();
    expect(notice(container)).toBe("Unsupported quality: 4320");
    expect(urlField().value).toBe("https://videos.test/a");
  });
});

describe("library", () => {
  it("shows the empty state with a zero count and no bulk controls", async () => {
    const { container } = await renderApp();
    expect(container.querySelector(".count-pill")).toHaveTextContent("0");
    expect(container.querySelector(".library-actions")).toBeNull();
    expect(screen.getByText("Paste a link to download")).toBeInTheDocument();
    expect(
      screen.getByText(
        "Supports including Facebook / Youtube / Tiktok / Instagram / Threads and over 1500 sites",
      ),
    ).toBeInTheDocument();
    const footer = container.querySelector("footer.section-footer.legal")!;
    expect(footer.textContent).toMatch(/^Generate videos and growth your channels with \S/);
    const link = footer.querySelector("a")!;
    expect(link).toHaveAttribute("target", "_blank");
    expect(new URL(link.href).searchParams.get("ref")).toBe("pellora");
  });

  it("counts complete items only", async () => {
    const second = item({ id: "e", title: "Another" });
    const { container } = await renderApp(withHistory([...history, second]));
    expect(container.querySelector(".count-pill")).toHaveTextContent("2");
  });

  it("hides select-all when every item is running, and their boxes are disabled", async () => {
    const { container } = await renderApp(withHistory([downloading]));
    expect(container.querySelector(".library-actions")).toBeNull();
    expect(screen.getByLabelText("Select Running clip")).toBeDisabled();
  });

  it("draws each status with its thumbnail, status line and actions", async () => {
    const noFile = item({
      id: "f",
      title: "No file",
      filePath: null,
      quality: "",
      format: "",
      downloadedAt: 0,
    });
    const { container } = await renderApp(withHistory([...history, noFile]));
    const cards = [...container.querySelectorAll<HTMLElement>("article.download-card")];
    const describeCard = (card: HTMLElement) => ({
      thumbnail: card.querySelector(".download-thumbnail")!.className,
      placeholder: card.querySelector(".download-thumbnail .spinner")
        ? "spinner"
        : (card.querySelector(".download-thumbnail img")?.getAttribute("src") ??
          ["pause", "circle-alert", "play"].find((icon) =>
            card.querySelector(".download-thumbnail svg")?.classList.contains(`lucide-${icon}`),
          )),
      heading: card.querySelector("h3")!.getAttribute("title"),
      status: card.querySelector(".download-copy p")!.textContent,
      actions: [...card.querySelectorAll(".download-actions button")].map(
        (b) => `${b.getAttribute("aria-label")} | ${b.getAttribute("title")} | ${b.className}`,
      ),
    });
    expect(cards.map(describeCard)).toEqual([
      {
        thumbnail: "download-thumbnail downloading",
        placeholder: "spinner",
        heading: "Running clip",
        status: "43% downloaded",
        actions: [
          "Pause Running clip | Pause download | pause-action",
          "Cancel Running clip | Cancel download and remove it | cancel-action",
        ],
      },
      {
        thumbnail: "download-thumbnail paused",
        placeholder: "pause",
        heading: "Paused clip",
        status: "Paused · 43%",
        actions: [
          "Resume Paused clip | Resume download | resume-action",
          "Remove Paused clip from history | Remove from history (keeps the file) | delete-action",
        ],
      },
      {
        thumbnail: "download-thumbnail failed",
        placeholder: "circle-alert",
        heading: "Failed clip",
        status: "HTTP Error 403: Forbidden",
        actions: [
          "Resume Failed clip | Resume download | resume-action",
          "Copy the error of Failed clip | Copy error text | copy-action",
          "Remove Failed clip from history | Remove from history (keeps the file) | delete-action",
        ],
      },
      {
        thumbnail: "download-thumbnail complete playable",
        placeholder: "https://img.test/d.jpg",
        heading: "Done clip",
        status: expect.stringMatching(/^1080p · MP4 · /),
        actions: [
          "Show Done clip in folder | Show in folder | ",
          "Play Done clip | Play video | ",
          "Remove Done clip from history | Remove from history (keeps the file) | delete-action",
        ],
      },
      {
        thumbnail: "download-thumbnail complete",
        placeholder: "play",
        heading: "No file",
        status: "Downloaded",
        actions: [
          "Remove No file from history | Remove from history (keeps the file) | delete-action",
        ],
      },
    ]);
  });

  it("renders titles as text, never as markup", async () => {
    const title = '<img src=x onerror="alert(1)"> & <b>bold</b>';
    const { container } = await renderApp(withHistory([item({ title })]));
    const heading = container.querySelector(".download-card h3")!;
    expect(heading.textContent).toBe(title);
    expect(heading.children).toHaveLength(0);
  });

  it("runs the card actions through the bridge", async () => {
    const { bridge } = await renderApp(withHistory());
    fireEvent.click(button("Pause Running clip"));
    fireEvent.click(button("Resume Failed clip"));
    fireEvent.click(button("Show Done clip in folder"));
    fireEvent.click(button("Play Done clip"));
    await settle();
    expect(bridge.callsOf("pause_download")).toEqual([{ id: "a" }]);
    expect(bridge.callsOf("resume_download")).toEqual([{ id: "c" }]);
    expect(bridge.callsOf("opener.revealItem")).toEqual([{ path: complete.filePath }]);
    expect(bridge.callsOf("opener.openPath")).toEqual([{ path: complete.filePath }]);

    fireEvent.click(button("Remove Paused clip from history"));
    await settle();
    expect(screen.queryByText("Paused clip")).toBeNull();
  });

  it("shows a failed action in the notice line", async () => {
    const { container } = await renderApp(
      withHistory().fail("opener.openPath", "No application handles video/mp4"),
    );
    fireEvent.click(button("Play Done clip"));
    await settle();
    expect(notice(container)).toBe("Could not open the video: No application handles video/mp4");
  });

  it("merges events into the list", async () => {
    const { bridge, container } = await renderApp(withHistory());
    await act(() => bridge.emit("download-updated", { ...downloading, progress: 99.5 }));
    await act(() => bridge.emit("download-updated", item({ id: "z", title: "From elsewhere" })));
    const titles = [...container.querySelectorAll(".download-card h3")].map((h) => h.textContent);
    expect(titles).toEqual([
      "From elsewhere",
      "Running clip",
      "Paused clip",
      "Failed clip",
      "Done clip",
    ]);
    expect(container.querySelectorAll(".download-card")[1]).toHaveTextContent("100% downloaded");
  });

  it("shows a running download's speed and time left from its events", async () => {
    const { bridge, container } = await renderApp(withHistory());
    const running = () => container.querySelectorAll(".download-card")[0];
    const event = { ...downloading, progress: 42.6, speed: 2_100_000, eta: 80 };
    await act(() => bridge.emit("download-updated", event));
    await progressLands();
    expect(running()).toHaveTextContent("43% · 2.1 MB/s · 1:20 left");
    await act(() => bridge.emit("download-updated", { ...event, progress: 50, speed: null }));
    await progressLands();
    expect(running()).toHaveTextContent("50% · 1:20 left");
    await act(() => bridge.emit("download-updated", { ...downloading, status: "paused" }));
    expect(running()).toHaveTextContent("Paused");
  });

  it("selects items and removes them in bulk", async () => {
    const { bridge, container } = await renderApp(withHistory());
    const bulk = () => container.querySelector<HTMLButtonElement>(".bulk-delete-button")!;
    expect(bulk()).toBeDisabled();
    expect(bulk()).toHaveTextContent("0");
    expect(bulk()).toHaveAttribute("aria-label", "Remove 0 selected downloads");
    expect(bulk()).toHaveAttribute("title", "Remove selected downloads from history (keeps files)");

    fireEvent.click(screen.getByLabelText("Select Paused clip"));
    expect(bulk()).toBeEnabled();
    expect(bulk()).toHaveAttribute("aria-label", "Remove 1 selected downloads");
    expect(container.querySelectorAll(".download-card.selected")).toHaveLength(1);
    expect(container.querySelector(".download-card.selected .download-select svg")).not.toBeNull();

    const selectAll = screen.getByLabelText("Select all") as HTMLInputElement;
    expect(selectAll.checked).toBe(false);
    fireEvent.click(selectAll);
    expect(selectAll.checked).toBe(true);
    expect(bulk()).toHaveTextContent("3");

    fireEvent.click(bulk());
    expect(notice(container)).toBe("Remove 3 downloads from history?Remove");
    expect(bridge.callsOf("delete_downloads")).toEqual([]);
    fireEvent.click(button("Remove"));
    await settle();
    expect(bridge.callsOf("delete_downloads")).toEqual([{ ids: ["b", "c", "d"] }]);
    expect([...container.querySelectorAll(".download-card h3")].map((h) => h.textContent)).toEqual([
      "Running clip",
    ]);
    expect(container.querySelector(".library-actions")).toBeNull();
  });

  it("keeps every card when one bulk removal fails", async () => {
    const bridge = withHistory().fail("delete_downloads", "Download history is unavailable");
    const { container } = await renderApp(bridge);
    fireEvent.click(screen.getByLabelText("Select all"));
    fireEvent.click(container.querySelector(".bulk-delete-button")!);
    fireEvent.click(button("Remove"));
    await settle();
    expect(notice(container)).toBe(
      "Could not remove the selected downloads: Download history is unavailable",
    );
    expect(container.querySelectorAll(".download-card")).toHaveLength(4);
    expect(container.querySelectorAll(".download-card.selected")).toHaveLength(3);
  });
});

describe("the queue", () => {
  // Each added on its own, the newest on top.
  const waiting = (id: string, title: string, downloadedAt: number) =>
    item({ id, title, status: "queued", progress: null, downloadedAt });
  const queued = [
    waiting("w3", "Third", 1700000300),
    waiting("w2", "Second", 1700000200),
    waiting("w1", "First", 1700000100),
  ];
  const bar = (container: HTMLElement) => container.querySelector(".queue-bar");
  // The bar's enabled buttons; all three are always there, in their places.
  const barButtons = (container: HTMLElement) => {
    const all = [...(bar(container)?.querySelectorAll("button") ?? [])];
    expect(all.map((b) => b.textContent?.replace(/ \(.*\)$/, ""))).toEqual([
      "Pause all",
      "Resume all",
      "Retry all failed",
    ]);
    return all.filter((b) => !b.disabled).map((b) => b.textContent);
  };

  it("draws a waiting card with its place in line, Pause and Cancel", async () => {
    const { container } = await renderApp(withHistory([...queued, ...history]));
    const card = container.querySelector<HTMLElement>('article[aria-posinset="2"]')!;
    expect(card.querySelector(".download-copy p")).toHaveTextContent("Waiting · 2nd in line");
    expect(card.querySelector(".download-thumbnail")).toHaveClass("queued");
    expect(card.querySelector(".download-thumbnail svg")).toHaveClass("lucide-hourglass");
    expect([...card.querySelectorAll(".download-actions button")].map((b) => b.className)).toEqual([
      "pause-action",
      "cancel-action",
    ]);
    expect(screen.getByLabelText("Select Second")).toBeEnabled();
    expect(container.querySelector('article[aria-posinset="3"]')).toHaveTextContent(
      "Waiting · 1st in line",
    );
  });

  it("marks a batch's waiting cards top to bottom, as they start", async () => {
    const batch = ["Part 1", "Part 2", "Part 3"].map((title, index) =>
      waiting(`b${index}`, title, 1700000500),
    );
    const { container } = await renderApp(withHistory([...batch, ...queued]));
    const lines = [...container.querySelectorAll("article.download-card")]
      .slice(0, 6)
      .map((card) => card.querySelector(".download-copy p")?.textContent);
    expect(lines).toEqual([
      "Waiting · 4th in line",
      "Waiting · 5th in line",
      "Waiting · 6th in line",
      "Waiting · 3rd in line",
      "Waiting · 2nd in line",
      "Waiting · 1st in line",
    ]);
  });

  it.each([
    ["running and waiting", [downloading, ...queued], "1 downloading · 3 waiting", ["Pause all"]],
    ["running only", [downloading, complete], "1 downloading", ["Pause all"]],
    [
      "everything",
      [...queued, ...history],
      "1 downloading · 3 waiting",
      ["Pause all", "Resume all", "Retry all failed"],
    ],
    ["paused and failed only", [paused, failed], "1 paused", ["Resume all", "Retry all failed"]],
    ["failed only", [failed, complete], "", ["Retry all failed"]],
  ])("sums up %s", async (_name, downloads, summary, buttons) => {
    const { container } = await renderApp(withHistory(downloads));
    expect(container.querySelector(".queue-summary")?.textContent).toBe(summary);
    expect(barButtons(container)).toEqual(buttons);
  });

  it("shows no line when nothing runs, waits, is paused or failed", async () => {
    const { container } = await renderApp(withHistory([complete]));
    expect(bar(container)).toBeNull();
  });

  it("pauses all, resumes all and retries the failed through the batch commands", async () => {
    const bridge = withHistory([...queued, ...history])
      .on("pause_downloads", (args) =>
        (args?.ids as string[]).map((id) => ({
          ...[...queued, ...history].find((x) => x.id === id)!,
          status: "paused",
        })),
      )
      .on("resume_downloads", (args) =>
        (args?.ids as string[]).map((id) => ({
          ...[...queued, ...history].find((x) => x.id === id)!,
          status: "queued",
        })),
      );
    const { container } = await renderApp(bridge);
    fireEvent.click(button("Pause all"));
    await settle();
    expect(bridge.callsOf("pause_downloads")).toEqual([{ ids: ["w3", "w2", "w1", "a"] }]);
    expect(bar(container)).toHaveTextContent("5 paused");
    expect(barButtons(container)).toEqual(["Resume all", "Retry all failed"]);

    fireEvent.click(button("Retry all failed"));
    await settle();
    expect(bridge.callsOf("resume_downloads")).toEqual([{ ids: ["c"] }]);
    expect(container.querySelector(".queue-summary")).toHaveTextContent("1 waiting");
    expect(screen.getByText("Failed clip").closest("article")).toHaveTextContent(
      "Waiting · 1st in line",
    );

    fireEvent.click(button("Resume all"));
    await settle();
    expect(bridge.callsOf("resume_downloads")[1]).toEqual({ ids: ["b", "a", "w1", "w2", "w3"] });
    expect(container.querySelector(".queue-summary")).toHaveTextContent("6 waiting");
  });

  it("says before closing how many downloads continue at the next start", async () => {
    const bridge = withHistory([downloading, ...queued, paused, complete]);
    await renderApp(bridge);
    const closes = () => bridge.calls.filter((c) => c.name === "window.close").length;
    fireEvent.click(button("Close window"));
    await settle();
    const dialog = screen.getByRole("alertdialog", { name: "Close Pellora?" });
    expect(dialog).toHaveTextContent("4 downloads will continue the next time Pellora starts.");
    expect(closes()).toBe(0);
    fireEvent.click(within(dialog).getByRole("button", { name: "Keep open" }));
    await settle();
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(closes()).toBe(0);

    fireEvent.click(button("Close window"));
    await settle();
    fireEvent.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: "Close" }));
    await settle();
    expect(closes()).toBe(1);
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  it("asks the same when the desktop closes the window", async () => {
    const bridge = withHistory([downloading, complete]);
    await renderApp(bridge);
    await act(() => bridge.emit("close-requested", {}));
    await settle();
    const dialog = screen.getByRole("alertdialog", { name: "Close Pellora?" });
    expect(dialog).toHaveTextContent("1 download will continue the next time Pellora starts.");
    fireEvent.click(within(dialog).getByRole("button", { name: "Close" }));
    await settle();
    expect(bridge.calls.filter((c) => c.name === "window.close")).toHaveLength(1);
  });

  it("closes at once when nothing runs or waits", async () => {
    const bridge = withHistory([paused, complete]);
    await renderApp(bridge);
    fireEvent.click(button("Close window"));
    await settle();
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(bridge.calls.filter((c) => c.name === "window.close")).toHaveLength(1);
  });

  it.each([
    [20, false],
    [21, true],
  ])("asks before resuming %i at once: %s", async (count, asks) => {
    const many = Array.from({ length: count }, (_, n) =>
      item({ id: `p${n}`, title: `Paused ${n}`, status: "paused" }),
    );
    const bridge = withHistory(many).on("resume_downloads", () => []);
    const { container } = await renderApp(bridge);
    fireEvent.click(button("Resume all"));
    await settle();
    if (asks) {
      expect(bridge.callsOf("resume_downloads")).toEqual([]);
      const question = container.querySelector<HTMLElement>(".notice.reserved")!;
      expect(question).toHaveTextContent(`Resume ${count} downloads?`);
      fireEvent.click(within(question).getByRole("button", { name: "Resume all" }));
      await settle();
    }
    expect(bridge.callsOf("resume_downloads")).toHaveLength(1);
    expect((bridge.callsOf("resume_downloads")[0]?.ids as string[]).length).toBe(count);
  });

  it("shows a failed batch in the notice line", async () => {
    const { container } = await renderApp(
      withHistory([downloading]).fail("pause_downloads", "Download controls are unavailable"),
    );
    fireEvent.click(button("Pause all"));
    await settle();
    expect(notice(container)).toBe(
      "Could not pause the downloads: Download controls are unavailable",
    );
  });
});

describe("a lost connection", () => {
  const lost = { ...failed, errorKind: "network", error: "[Errno 111] Connection refused" };

  it("counts down to the next try, offers Pause, and goes back to running", async () => {
    const bridge = withHistory([failed, complete]);
    const { container } = await renderApp(bridge);
    await act(() => bridge.emit("download-updated", { ...lost, retryIn: 8 }));
    const card = () => screen.getByText("Failed clip").closest("article")!;
    const line = () => card().querySelector(".retry-line");
    expect(line()).toHaveTextContent("Connection lost · trying again in 0:08");
    expect(line()).toHaveAttribute("title", "[Errno 111] Connection refused");
    await wait(3000);
    expect(line()).toHaveTextContent("Connection lost · trying again in 0:05");
    await wait(60000);
    expect(line()).toHaveTextContent("Connection lost · trying again in 0:00");

    fireEvent.click(within(card()).getByRole("button", { name: "Pause Failed clip" }));
    await settle();
    expect(bridge.callsOf("pause_download")).toEqual([{ id: "c" }]);

    await act(() =>
      bridge.emit("download-updated", { ...lost, status: "downloading", error: null, progress: 3 }),
    );
    expect(line()).toBeNull();
    expect(container.querySelector(".error-text")).toBeNull();
  });

  it("shows a failure that is not tried again as before", async () => {
    const bridge = withHistory([failed]);
    await renderApp(bridge);
    // The last try failed too: no retryIn, and the error stays.
    await act(() => bridge.emit("download-updated", lost));
    const card = screen.getByText("Failed clip").closest("article")!;
    expect(card.querySelector(".retry-line")).toBeNull();
    expect(card.querySelector(".error-text")).toHaveTextContent("[Errno 111] Connection refused");
    expect(within(card).queryByRole("button", { name: "Pause Failed clip" })).toBeNull();
  });
});

describe("a failure as outdated", () => {
  const outdated = {
    ...failed,
    errorKind: "outdated",
    error: "[youtube] x: Unable to extract yt initial data",
  };
  const card = () => screen.getByText("Failed clip").closest("article")!;

  it("says yt-dlp is updating while it does, then what can help", async () => {
    const bridge = withHistory([failed]);
    await renderApp(bridge);
    await act(() => bridge.emit("download-updated", { ...outdated, updating: true }));
    expect(card().querySelector(".kind-line")).toHaveTextContent(
      "Updating yt-dlp and trying again…",
    );
    // Tried again by itself: no Resume meanwhile.
    expect(within(card()).queryByRole("button", { name: "Resume Failed clip" })).toBeNull();
    await act(() => bridge.emit("download-updated", outdated));
    expect(card().querySelector(".kind-line")).toHaveTextContent(
      "yt-dlp is up to date. The site may have changed: try the nightly channel in Settings.",
    );
    expect(card().querySelector(".kind-line")).toHaveAttribute("title", outdated.error);
    expect(within(card()).getByRole("button", { name: "Resume Failed clip" })).toBeTruthy();
    expect(
      within(card()).queryByRole("button", { name: "Update yt-dlp and try Failed clip again" }),
    ).toBeNull();
  });

  it("with updates off, offers to update yt-dlp and try again, which does both", async () => {
    const bridge = new FakeBridge().on("get_app_state", () =>
      appState({ settings: settings({ alwaysCheckUpdates: false }), downloads: [outdated] }),
    );
    await renderApp(bridge);
    expect(card().querySelector(".kind-line")).toBeNull();
    expect(card().querySelector(".error-text")).toHaveTextContent(outdated.error);
    const checksBefore = bridge.callsOf("initialize_yt_dlp").length;
    fireEvent.click(
      within(card()).getByRole("button", { name: "Update yt-dlp and try Failed clip again" }),
    );
    await settle();
    expect(bridge.callsOf("initialize_yt_dlp").slice(checksBefore)).toEqual([
      { checkForUpdate: true },
    ]);
    expect(bridge.callsOf("resume_download")).toEqual([{ id: "c" }]);
  });
});

describe("a long history", () => {
  const many = (count: number) =>
    Array.from({ length: count }, (_, i) =>
      item({
        id: `h${i}`,
        title: `Clip ${i}`,
        status: i === 0 ? "downloading" : i % 3 === 1 ? "failed" : "complete",
      }),
    );
  const drawn = (container: HTMLElement) =>
    [...container.querySelectorAll<HTMLElement>("article.download-card")].map((card) =>
      Number(card.getAttribute("aria-posinset")),
    );

  it("draws only the cards near the viewport and tells their place in the whole list", async () => {
    const { container } = await renderApp(withHistory(many(10_000)));
    const feed = screen.getByRole("feed", { name: "Downloads" });
    const cards = [...feed.querySelectorAll<HTMLElement>("article.download-card")];
    expect(cards.length).toBeGreaterThan(0);
    expect(cards.length).toBeLessThan(40);
    expect(cards.every((card) => card.getAttribute("aria-setsize") === "10000")).toBe(true);
    expect(drawn(container)[0]).toBe(1);
    // The list keeps the height of all its rows, so the scrollbar covers the whole history.
    expect(feed.style.height).toBe(`${10_000 * 64 - 6}px`);
    // The cards take their height from the same figure the arithmetic uses.
    expect(feed.style.getPropertyValue("--card-height")).toBe(`${CARD_HEIGHT}px`);

    const library = container.querySelector<HTMLElement>(".library")!;
    library.scrollTop = 64 * 5000;
    fireEvent.scroll(library);
    await wait(20);
    const positions = drawn(container);
    expect(positions).toContain(5001);
    expect(positions).not.toContain(1);
    expect(positions.length).toBeLessThan(40);
    const card = feed.querySelector<HTMLElement>('article[aria-posinset="5001"]')!;
    expect(card.style.top).toBe(`${5000 * 64}px`);
    expect(card).toHaveTextContent("Clip 5000");
  });

  it("selects, counts and removes over the whole history, cards drawn or not", async () => {
    const list = many(1000);
    const { bridge, container } = await renderApp(withHistory(list));
    const completeAtStart = list.filter((x) => x.status === "complete").length;
    expect(container.querySelector(".count-pill")).toHaveTextContent(String(completeAtStart));
    fireEvent.click(screen.getByLabelText("Select all"));
    const bulk = container.querySelector<HTMLButtonElement>(".bulk-delete-button")!;
    expect(bulk).toHaveAttribute("aria-label", "Remove 999 selected downloads");

    // An event for a card far off screen still reaches the counts.
    await act(() => bridge.emit("download-updated", { ...list[997]!, status: "complete" }));
    await wait(20);
    expect(list[997]!.status).toBe("failed");
    expect(container.querySelector(".count-pill")).toHaveTextContent(String(completeAtStart + 1));

    fireEvent.click(bulk);
    fireEvent.click(button("Remove"));
    await settle();
    const calls = bridge.callsOf("delete_downloads");
    expect(calls).toHaveLength(1);
    expect(calls[0]!.ids).toHaveLength(999);
    expect(drawn(container)).toEqual([1]);
    expect(screen.getByRole("feed")).toHaveStyle({ height: "58px" });
  });

  it("takes 8,000 of 10,000 off at once, and Undo puts every one back in place", async () => {
    const list = Array.from({ length: 10_000 }, (_, i) =>
      item({
        id: `h${i}`,
        title: `Clip ${i}`,
        status: i % 5 === 4 ? "failed" : "complete",
        error: i % 5 === 4 ? "boom" : null,
      }),
    );
    const removal = deferred<null>();
    const bridge = withHistory(list).on("delete_downloads", () => removal.promise);
    const { container } = await renderApp(bridge);
    const ids = () =>
      [...container.querySelectorAll("article.download-card h3")].map((title) => title.textContent);
    fireEvent.click(screen.getByRole("button", { name: "Done 8000" }));
    fireEvent.click(screen.getByLabelText("Select all"));
    fireEvent.click(container.querySelector(".bulk-delete-button")!);
    fireEvent.click(button("Remove"));
    // Before the backend answers: the list and the counts have changed, and Undo is offered.
    expect(bridge.callsOf("delete_downloads")[0]?.ids).toHaveLength(8000);
    expect(screen.getByRole("button", { name: "All 2000" })).toBeInTheDocument();
    expect(notice(container)).toContain("Removed 8000 downloads from history");
    fireEvent.click(screen.getByRole("button", { name: "All 2000" }));
    await wait(20);
    expect(ids().slice(0, 2)).toEqual(["Clip 4", "Clip 9"]);
    // A late event of a removed entry does not bring it back.
    await act(() => bridge.emit("download-updated", { ...list[0]!, title: "Renamed" }));
    await wait(20);
    expect(screen.getByRole("button", { name: "All 2000" })).toBeInTheDocument();
    removal.resolve(null);
    await settle();

    fireEvent.click(button("Undo"));
    await settle();
    expect(bridge.callsOf("restore_downloads")[0]?.ids).toHaveLength(8000);
    expect(screen.getByRole("button", { name: "All 10000" })).toBeInTheDocument();
    await wait(20);
    expect(ids().slice(0, 6)).toEqual(["Clip 0", "Clip 1", "Clip 2", "Clip 3", "Clip 4", "Clip 5"]);
  });

  it("moves between cards with Page Down and Page Up, keeping the focused card drawn", async () => {
    const { container } = await renderApp(withHistory(many(200)));
    const first = container.querySelector<HTMLElement>('article[aria-posinset="1"]')!;
    first.focus();
    fireEvent.focusIn(first);
    fireEvent.keyDown(first, { key: "PageDown" });
    await wait(20);
    expect(document.activeElement).toBe(container.querySelector('article[aria-posinset="2"]'));
    const library = container.querySelector<HTMLElement>(".library")!;
    library.scrollTop = 64 * 150;
    fireEvent.scroll(library);
    await wait(20);
    expect(drawn(container)).toContain(2);
    expect(drawn(container)).toContain(151);
  });
});

describe("settings screen", () => {
  async function openSettings(bridge = new FakeBridge()) {
    const view = await renderApp(bridge);
    fireEvent.click(button("Open settings"));
    return view;
  }

  it("shows the settings with their texts", async () => {
    const { container } = await openSettings();
    expect(container.querySelector(".settings-heading")).toHaveTextContent("PreferencesSettings");
    expect(button("Back to downloads")).toHaveClass("icon-button", "active");
    expect(screen.getByRole("switch", { name: "Check for updates" })).toHaveAttribute(
      "aria-checked",
      "true",
    );
    expect(screen.getByRole("switch", { name: "Check for updates" })).toHaveClass("switch", "on");
    expect(screen.getByRole("switch", { name: "Use browser cookies" })).toHaveAttribute(
      "aria-checked",
      "false",
    );
    expect(screen.getByText("Keep yt-dlp current when Pellora opens.")).toBeInTheDocument();
    expect(
      screen.getByText("Use a signed-in browser session for restricted videos."),
    ).toBeInTheDocument();

    const browser = container.querySelector<HTMLSelectElement>(".cookie-browser select")!;
    expect(browser).toBeDisabled();
    expect(browser.value).toBe("chrome");
    expect(optionTexts(browser)).toEqual([
      "Google Chrome",
      "Firefox",
      "Safari",
      "Microsoft Edge",
      "Brave",
      "Chromium",
      "Opera",
      "Vivaldi",
    ]);
    const folder = container.querySelector(".folder-card")!;
    expect(folder).toHaveTextContent("Save downloads to");
    expect(folder.querySelector(".folder-path")).toHaveAttribute("title", "/home/ada/Downloads");
    expect(container.querySelector(".version-row")).toHaveTextContent(
      "yt-dlpManaged automatically · Version 2025.02.01",
    );
    expect(container.querySelector(".dependency-state")).toHaveTextContent("Installed");
    expect(container.querySelector(".dependency-state")).toHaveClass("ready");
    expect(container.querySelector(".dependency-row")).toHaveTextContent("ffmpeg version 5.1.6");
    expect(container.querySelector(".dependency-guide")).toBeNull();
    expect(container.querySelector(".legal")).toHaveTextContent(
      "Download only content you have permission to save.",
    );
  });

  it("changes one field at a time and reports the save", async () => {
    const { bridge, container } = await openSettings();
    fireEvent.click(screen.getByRole("switch", { name: "Use browser cookies" }));
    await settle();
    const browser = container.querySelector<HTMLSelectElement>(".cookie-browser select")!;
    expect(browser).toBeEnabled();
    fireEvent.change(browser, { target: { value: "firefox" } });
    fireEvent.click(screen.getByRole("switch", { name: "Check for updates" }));
    await settle();
    expect(bridge.callsOf("save_settings")).toEqual([
      { settings: settings({ useBrowserCookies: true }) },
      { settings: settings({ useBrowserCookies: true, cookieBrowser: "firefox" }) },
      {
        settings: settings({
          useBrowserCookies: true,
          cookieBrowser: "firefox",
          alwaysCheckUpdates: false,
        }),
      },
    ]);
    expect(container.querySelector(".settings-notice")).toHaveTextContent("Settings saved");
  });

  it("says an update check found no network, without an error, and checks again online", async () => {
    const bridge = new FakeBridge();
    let offline = true;
    bridge.on("initialize_yt_dlp", () => {
      if (offline) bridge.emit("tool-offline", { tool: "yt-dlp" });
      return "2025.02.01";
    });
    const { container } = await openSettings(bridge);
    await settle();
    const row = () => container.querySelector(".version-row")!;
    expect(row()).toHaveTextContent("Could not check for updates: offline");
    expect(row()).toHaveTextContent("Version 2025.02.01");
    expect(container.querySelector(".notice")).toBeNull();
    // "Check now" offline says nothing is up to date.
    fireEvent.click(button("Check yt-dlp for updates"));
    await settle();
    expect(container.querySelector(".notice")).toBeNull();
    expect(row()).toHaveTextContent("Could not check for updates: offline");

    offline = false;
    const before = bridge.callsOf("initialize_yt_dlp").length;
    await act(() => {
      window.dispatchEvent(new Event("online"));
    });
    await settle();
    expect(bridge.callsOf("initialize_yt_dlp").slice(before)).toEqual([{ checkForUpdate: true }]);
    expect(row()).not.toHaveTextContent("offline");
    // Online again with nothing left to check: no further check.
    await act(() => {
      window.dispatchEvent(new Event("online"));
    });
    await settle();
    expect(bridge.callsOf("initialize_yt_dlp").length).toBe(before + 1);
  });

  it("moves yt-dlp to the chosen release channel at once", async () => {
    const { bridge } = await openSettings();
    const channel = screen.getByRole("combobox", { name: "yt-dlp releases" }) as HTMLSelectElement;
    expect(channel.value).toBe("stable");
    expect(optionTexts(channel)).toEqual(["Stable", "Nightly"]);
    const checksBefore = bridge.callsOf("initialize_yt_dlp").length;
    fireEvent.change(channel, { target: { value: "nightly" } });
    await settle();
    expect(bridge.callsOf("save_settings")).toEqual([
      { settings: settings({ ytDlpChannel: "nightly" }) },
    ]);
    expect(bridge.callsOf("initialize_yt_dlp").slice(checksBefore)).toEqual([
      { checkForUpdate: true },
    ]);
  });

  it("keeps the channel and checks nothing when the save is refused", async () => {
    const { bridge } = await openSettings(
      new FakeBridge().fail("save_settings", "Choose stable or nightly"),
    );
    const checksBefore = bridge.callsOf("initialize_yt_dlp").length;
    const channel = screen.getByRole("combobox", { name: "yt-dlp releases" }) as HTMLSelectElement;
    fireEvent.change(channel, { target: { value: "nightly" } });
    await settle();
    expect(bridge.callsOf("initialize_yt_dlp").length).toBe(checksBefore);
  });

  it("sets how many downloads run at once", async () => {
    const { bridge } = await openSettings();
    const slots = screen.getByRole("combobox", { name: "Downloads at once" }) as HTMLSelectElement;
    expect(slots.value).toBe("3");
    expect(optionTexts(slots)).toEqual(["1", "2", "3", "4", "5", "6", "7", "8", "9", "10"]);
    fireEvent.change(slots, { target: { value: "5" } });
    await settle();
    expect(bridge.callsOf("save_settings")).toEqual([
      { settings: settings({ maxConcurrentDownloads: 5 }) },
    ]);
    expect(slots.value).toBe("5");
  });

  it("turns the speed limit on in a unit, takes a number and turns it off", async () => {
    const { bridge, container } = await openSettings();
    const unit = () =>
      screen.getByRole("combobox", { name: "Speed limit unit" }) as HTMLSelectElement;
    const amount = () =>
      screen.queryByRole("spinbutton", { name: "Speed limit" }) as HTMLInputElement;
    const saved = () =>
      bridge
        .callsOf("save_settings")
        .map((args) => (args?.settings as { speedLimitKiB: number }).speedLimitKiB);
    expect(unit().value).toBe("off");
    expect(optionTexts(unit())).toEqual(["Off", "KB/s", "MB/s"]);
    expect(amount()).toBeNull();

    fireEvent.change(unit(), { target: { value: "MB/s" } });
    await settle();
    expect(amount().value).toBe("1");
    fireEvent.change(amount(), { target: { value: "2.5" } });
    await settle();
    expect(unit().value).toBe("MB/s");
    expect(amount().value).toBe("2.5");
    fireEvent.change(unit(), { target: { value: "KB/s" } });
    await settle();
    expect(amount().value).toBe("2560");
    fireEvent.change(amount(), { target: { value: "" } });
    fireEvent.change(unit(), { target: { value: "off" } });
    await settle();
    expect(amount()).toBeNull();
    expect(saved()).toEqual([1024, 2560, 0]);
    expect(container.querySelector(".settings-notice")).toHaveTextContent("Settings saved");
  });

  it("shows a stored limit in its unit and the backend's refusal", async () => {
    const bridge = new FakeBridge()
      .on("get_app_state", () => appState({ settings: settings({ speedLimitKiB: 3072 }) }))
      .fail("save_settings", "Enter a speed limit from 0 to 1000000 KiB/s");
    const { container } = await openSettings(bridge);
    const amount = screen.getByRole("spinbutton", { name: "Speed limit" }) as HTMLInputElement;
    expect(amount.value).toBe("3");
    expect(
      (screen.getByRole("combobox", { name: "Speed limit unit" }) as HTMLSelectElement).value,
    ).toBe("MB/s");
    fireEvent.change(amount, { target: { value: "5000" } });
    await settle();
    expect(container.querySelector(".settings-notice")).toHaveTextContent(
      "Enter a speed limit from 0 to 1000000 KiB/s",
    );
    expect(container.querySelector(".settings-notice")).toHaveClass("error");
    expect(amount.value).toBe("5000");
  });

  it("picks a save folder", async () => {
    const { container } = await openSettings(
      new FakeBridge().on("choose_download_directory", () => "/media/v"),
    );
    fireEvent.click(container.querySelector(".folder-card")!);
    await settle();
    expect(container.querySelector(".folder-path")).toHaveTextContent("/media/v");
  });

  it("spins the yt-dlp refresh while checking and reports the result", async () => {
    const check = deferred<string>();
    const { container, bridge } = await openSettings();
    bridge.on("initialize_yt_dlp", () => check.promise);
    const refresh = button("Check yt-dlp for updates");
    fireEvent.click(refresh);
    await settle();
    expect(refresh).toBeDisabled();
    expect(refresh.querySelector("svg")).toHaveClass("animate-spin");
    check.resolve("2025.05.05");
    await settle();
    expect(refresh).toBeEnabled();
    expect(refresh.querySelector("svg")).not.toHaveClass("animate-spin");
    expect(container.querySelector(".settings-notice")).toHaveTextContent("yt-dlp is up to date");
    expect(container.querySelector(".version-row")).toHaveTextContent("Version 2025.05.05");
  });

  it("shows a missing FFmpeg with its guide, which survives screen changes", async () => {
    const bridge = new FakeBridge().on("get_ffmpeg_status", () =>
      ffmpeg({
        installed: false,
        version: null,
        installGuide: "Debian:\n  sudo apt install ffmpeg",
      }),
    );
    const { container } = await openSettings(bridge);
    expect(container.querySelector(".dependency-state")).toHaveTextContent("Not found");
    expect(container.querySelector(".dependency-state")).toHaveClass("missing");
    expect(
      screen.getByText("Required to merge video and audio, and convert formats."),
    ).toBeInTheDocument();
    fireEvent.click(button("How to install FFmpeg"));
    expect(container.querySelector(".dependency-guide pre")?.textContent).toBe(
      "Debian:\n  sudo apt install ffmpeg",
    );
    expect(button("Hide install guide")).toBeInTheDocument();

    fireEvent.click(button("Back to downloads"));
    fireEvent.click(button("Open settings"));
    expect(container.querySelector(".dependency-guide pre")).not.toBeNull();

    bridge.on("get_ffmpeg_status", () => ffmpeg({ version: null }));
    fireEvent.click(button("Check for FFmpeg again"));
    await settle();
    expect(container.querySelector(".dependency-guide")).toBeNull();
    expect(container.querySelector(".dependency-state")).toHaveTextContent("Installed");

    bridge.on("get_ffmpeg_status", () => ffmpeg({ installed: false }));
    fireEvent.click(button("Check for FFmpeg again"));
    await settle();
    expect(button("Hide install guide")).toBeInTheDocument();
  });

  it("opens no guide text when the FFmpeg status is unknown", async () => {
    const { container } = await openSettings(new FakeBridge().fail("get_ffmpeg_status", "x"));
    expect(container.querySelector(".dependency-state")).toHaveTextContent("Not found");
    fireEvent.click(button("How to install FFmpeg"));
    expect(button("Hide install guide")).toBeInTheDocument();
    expect(container.querySelector(".dependency-guide pre")).toBeNull();
  });

  it("reports a failed FFmpeg re-check and keeps the badge", async () => {
    const { bridge, container } = await openSettings();
    bridge.fail("get_ffmpeg_status", "ffmpeg -version crashed");
    fireEvent.click(button("Check for FFmpeg again"));
    await settle();
    // In the FFmpeg row, where its button is; not in the screen's line.
    expect(container.querySelector(".dependency-row + .tool-notice")).toHaveTextContent(
      "Could not check FFmpeg: ffmpeg -version crashed",
    );
    expect(container.querySelector(".settings-notice")).toBeNull();
    expect(container.querySelector(".dependency-state")).toHaveTextContent("Installed");
  });
});

describe("switching screens", () => {
  it("keeps the URL, preview, selection and notice, and focuses the field again", async () => {
    const bridge = withHistory().fail("pause_download", "Download controls are unavailable");
    const { container } = await renderApp(bridge);
    await typeUrl("https://videos.test/keep");
    fireEvent.click(screen.getByLabelText("Select Done clip"));
    fireEvent.click(button("Pause Running clip"));
    await settle();

    fireEvent.click(button("Open settings"));
    expect(container.querySelector(".settings-notice")).toHaveTextContent(
      "Could not pause this download: Download controls are unavailable",
    );
    fireEvent.click(button("Back to downloads"));

    expect(urlField().value).toBe("https://videos.test/keep");
    expect(document.activeElement).toBe(urlField());
    expect(container.querySelector(".video-preview")).not.toBeNull();
    expect((screen.getByLabelText("Select Done clip") as HTMLInputElement).checked).toBe(true);
    expect(notice(container)).toBe(
      "Could not pause this download: Download controls are unavailable",
    );
    expect(bridge.callsOf("get_video_preview")).toHaveLength(1);
  });
});

describe("teardown", () => {
  it("drops the event subscription when the view is gone", async () => {
    const { bridge, unmount } = await renderApp();
    expect(bridge.listeners.get("download-updated")?.size).toBe(1);
    unmount();
    expect(bridge.listeners.get("download-updated")?.size).toBe(0);
  });
});
