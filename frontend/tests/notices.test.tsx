// SPDX-License-Identifier: GPL-3.0-or-later
// Feedback that stays with its cause: notices by place, removals that can be
// undone, Cancel, progress a card can show, and a file that is gone.
import { act, fireEvent, screen, within } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import { ROW_HEIGHT } from "../src/components/listWindow";
import { UNDO_NOTICE_MS } from "../src/store";
import type { DownloadItem } from "../src/types";
import { formatDay } from "../src/format";
import {
  appState,
  deferred,
  done,
  FakeBridge,
  item,
  paused,
  preview,
  running,
  settings,
  waiting,
  withHistory as sampleHistory,
} from "./fakeBridge";
import {
  PROBE_DELAY_MS,
  probeDelay,
  progressLands,
  renderApp,
  settle,
  useFakeClock,
  wait,
} from "./page";

useFakeClock();

const button = (name: string | RegExp) => screen.getByRole("button", { name });
const card = (title: string) =>
  screen.getByRole("heading", { name: title }).closest("article") as HTMLElement;
const titles = (container: HTMLElement) =>
  [...container.querySelectorAll(".download-card h3")].map((h) => h.textContent);
const screenNotice = (container: HTMLElement) => container.querySelector(".notice.reserved");

// Here a waiting entry stands where the others have a failed one.
const withHistory = (list: DownloadItem[] = [running, waiting, paused, done]) =>
  sampleHistory(list);

describe("notices by place", () => {
  it("shows a card action's failure on that card, with a close button, and nowhere else", async () => {
    const bridge = withHistory().fail("opener.openPath", "No application knows this file");
    const { container } = await renderApp(bridge);
    fireEvent.click(button("Play Done clip"));
    await settle();
    const onCard = card("Done clip").querySelector(".notice.card-notice");
    expect(onCard).toHaveTextContent("Could not open the video: No application knows this file");
    expect(screenNotice(container)).toBeNull();
    expect(container.querySelectorAll(".notice")).toHaveLength(1);

    fireEvent.click(within(card("Done clip")).getByRole("button", { name: "Close notice" }));
    expect(container.querySelector(".notice")).toBeNull();
  });

  it("replaces a notice with the next one instead of stacking them", async () => {
    const bridge = withHistory()
      .fail("opener.openPath", "first failure")
      .fail("resume_download", "second failure");
    const { container } = await renderApp(bridge);
    fireEvent.click(button("Play Done clip"));
    await settle();
    fireEvent.click(button("Resume Paused clip"));
    await settle();
    const notices = [...container.querySelectorAll(".notice")];
    expect(notices.map((n) => n.textContent)).toEqual([
      "Could not resume this download: second failure",
    ]);
    expect(card("Paused clip")).toContainElement(notices[0] as HTMLElement);
  });

  it("keeps the composer's notice in room of its own, under the composer", async () => {
    const bridge = withHistory().fail("initialize_yt_dlp", "yt-dlp could not start");
    const { container } = await renderApp(bridge);
    const notice = screenNotice(container)!;
    expect(notice).toHaveTextContent("yt-dlp could not start");
    // Outside the list, in room the composer's section keeps for it.
    expect(container.querySelector(".download-form-section")).toContainElement(
      notice as HTMLElement,
    );
    fireEvent.click(within(notice as HTMLElement).getByRole("button", { name: "Close notice" }));
    expect(screenNotice(container)).toBeNull();
  });

  it("says so when a download starts while the list is scrolled down, and keeps the cards in view", async () => {
    const many = Array.from({ length: 40 }, (_, n) =>
      item({ id: `c${n}`, title: `Clip ${n}`, filePath: `/v/${n}.mp4` }),
    );
    const { container, bridge } = await renderApp(withHistory(many));
    const library = container.querySelector<HTMLElement>(".library")!;
    library.scrollTop = 600;
    act(() =>
      bridge.emit("download-updated", item({ id: "new", title: "New one", status: "downloading" })),
    );
    await settle();
    // The new card's row was added above: the view moved down by it.
    expect(library.scrollTop).toBe(600 + ROW_HEIGHT);
    fireEvent.click(button("New download started ↑"));
    expect(library.scrollTop).toBe(0);
    expect(screen.queryByRole("button", { name: "New download started ↑" })).toBeNull();
  });

  it("adds a new download at the top without a pill when the list is not scrolled", async () => {
    const { container, bridge } = await renderApp(withHistory());
    act(() =>
      bridge.emit("download-updated", item({ id: "new", title: "New one", status: "downloading" })),
    );
    await settle();
    expect(titles(container)[0]).toBe("New one");
    expect(screen.queryByRole("button", { name: "New download started ↑" })).toBeNull();
  });
});

describe("removals that forgive", () => {
  it("offers Undo, which puts the record back where it was", async () => {
    const { container, bridge } = await renderApp(withHistory());
    fireEvent.click(button("Remove Paused clip from history"));
    await settle();
    expect(titles(container)).toEqual(["Running clip", "Waiting clip", "Done clip"]);
    expect(screenNotice(container)).toHaveTextContent("Removed “Paused clip” from history");

    fireEvent.click(button("Undo"));
    await settle();
    expect(bridge.callsOf("restore_downloads")).toEqual([{ ids: ["b"] }]);
    expect(titles(container)).toEqual(["Running clip", "Waiting clip", "Paused clip", "Done clip"]);
    expect(screenNotice(container)).toBeNull();
  });

  it("puts a record back before the one that followed it, though a download came first meanwhile", async () => {
    const { container, bridge } = await renderApp(withHistory());
    fireEvent.click(button("Remove Paused clip from history"));
    await settle();
    act(() => bridge.emit("download-updated", item({ id: "n", title: "Newer" })));
    fireEvent.click(button("Undo"));
    await settle();
    expect(titles(container)).toEqual([
      "Newer",
      "Running clip",
      "Waiting clip",
      "Paused clip",
      "Done clip",
    ]);
  });

  it("takes the Undo away after a few seconds", async () => {
    const { container } = await renderApp(withHistory());
    fireEvent.click(button("Remove Done clip from history"));
    await settle();
    await wait(UNDO_NOTICE_MS - 1);
    expect(screenNotice(container)).toHaveTextContent("Removed “Done clip” from history");
    await wait(1);
    expect(screenNotice(container)).toBeNull();
  });

  it("reports an Undo that came too late and leaves the list as it is", async () => {
    const bridge = withHistory().fail("restore_downloads", "This removal can no longer be undone");
    const { container } = await renderApp(bridge);
    fireEvent.click(button("Remove Done clip from history"));
    await settle();
    fireEvent.click(button("Undo"));
    await settle();
    expect(screenNotice(container)).toHaveTextContent(
      "Could not undo the removal: This removal can no longer be undone",
    );
    expect(titles(container)).not.toContain("Done clip");
  });

  it.each([
    ["a running", "Running clip", "a"],
    ["a waiting", "Waiting clip", "q"],
  ])("cancels %s download, and Undo brings it back paused", async (_kind, title, id) => {
    const { container, bridge } = await renderApp(withHistory());
    fireEvent.click(button(`Cancel ${title}`));
    await settle();
    expect(bridge.callsOf("delete_downloads")).toEqual([{ ids: [id] }]);
    expect(titles(container)).not.toContain(title);
    expect(screenNotice(container)).toHaveTextContent(`Cancelled “${title}”`);
    fireEvent.click(button("Undo"));
    await settle();
    expect(titles(container)).toEqual(["Running clip", "Waiting clip", "Paused clip", "Done clip"]);
    expect(within(card(title)).getByText(/^Paused/)).toBeInTheDocument();
  });

  it("shows a failed Cancel on its card", async () => {
    const bridge = withHistory().fail("delete_downloads", "Download controls are unavailable");
    await renderApp(bridge);
    fireEvent.click(button("Cancel Running clip"));
    await settle();
    expect(card("Running clip").querySelector(".card-notice")).toHaveTextContent(
      "Could not cancel this download: Download controls are unavailable",
    );
  });

  it("asks before removing several, and one Undo brings them all back in place", async () => {
    const { container, bridge } = await renderApp(withHistory());
    fireEvent.click(screen.getByLabelText("Select all"));
    fireEvent.click(container.querySelector(".bulk-delete-button")!);
    expect(screenNotice(container)).toHaveTextContent("Remove 3 downloads from history?");
    // The question waits for its answer.
    await wait(UNDO_NOTICE_MS * 2);
    expect(bridge.callsOf("delete_downloads")).toEqual([]);
    fireEvent.click(button("Remove"));
    await settle();
    expect(titles(container)).toEqual(["Running clip"]);
    expect(screenNotice(container)).toHaveTextContent("Removed 3 downloads from history");
    fireEvent.click(button("Undo"));
    await settle();
    expect(titles(container)).toEqual(["Running clip", "Waiting clip", "Paused clip", "Done clip"]);
  });

  it("closing the question removes nothing", async () => {
    const { container, bridge } = await renderApp(withHistory());
    fireEvent.click(screen.getByLabelText("Select all"));
    fireEvent.click(container.querySelector(".bulk-delete-button")!);
    fireEvent.click(button("Close notice"));
    await settle();
    expect(bridge.callsOf("delete_downloads")).toEqual([]);
    expect(titles(container)).toHaveLength(4);
  });
});

describe("one call for a removal and one for its Undo", () => {
  const all = ["Running clip", "Waiting clip", "Paused clip", "Done clip"];
  const removed = ["Running clip"];

  // A removal leaves the list at once and comes back if the backend refuses
  // it; an Undo changes the list once the backend has put the entries back.
  it.each([
    ["delete_downloads", null, removed, removed, "Removed 3 downloads from history"],
    [
      "delete_downloads",
      "Download history is unavailable",
      removed,
      all,
      "Could not remove the selected downloads: Download history is unavailable",
    ],
    ["restore_downloads", null, removed, all, null],
    [
      "restore_downloads",
      "This removal can no longer be undone",
      removed,
      removed,
      "Could not undo the removal: This removal can no longer be undone",
    ],
  ])("shows the list as %s leaves it (error %s)", async (command, error, waiting, after, text) => {
    const gate = deferred<null>();
    const bridge = withHistory().on(command, () => gate.promise);
    const { container } = await renderApp(bridge);
    fireEvent.click(screen.getByLabelText("Select all"));
    fireEvent.click(container.querySelector(".bulk-delete-button")!);
    fireEvent.click(button("Remove"));
    await settle();
    if (command === "restore_downloads") {
      fireEvent.click(button("Undo"));
      await settle();
    }
    expect(bridge.callsOf(command)).toEqual([{ ids: ["q", "b", "d"] }]);
    expect(titles(container)).toEqual(waiting);
    if (error === null) gate.resolve(null);
    else gate.reject(new Error(error));
    await settle();
    expect(titles(container)).toEqual(after);
    if (text === null) expect(screenNotice(container)).toBeNull();
    else expect(screenNotice(container)).toHaveTextContent(text);
    // A waiting download comes back paused, as the backend restores it.
    if (after === all && command === "restore_downloads")
      expect(within(card("Waiting clip")).getByText(/^Paused/)).toBeInTheDocument();
  });
});

describe("progress you can read", () => {
  const status = (title: string) => card(title).querySelector(".download-copy p")!.textContent;

  it("draws a thin bar for a running card and keeps a paused card's progress", async () => {
    await renderApp(withHistory());
    const bar = within(card("Running clip")).getByRole("progressbar");
    expect(bar).toHaveAttribute("aria-valuenow", "43");
    expect(status("Paused clip")).toBe("Paused · 43%");
    expect(within(card("Paused clip")).queryByRole("progressbar")).toBeNull();
  });

  it("reads Resuming… after a resume until the first progress arrives", async () => {
    const bridge = withHistory().on("resume_download", () => ({
      ...paused,
      status: "downloading",
      progress: null,
    }));
    await renderApp(bridge);
    fireEvent.click(button("Resume Paused clip"));
    await settle();
    expect(status("Paused clip")).toBe("Resuming…");
    act(() => bridge.emit("download-updated", { ...paused, status: "downloading", progress: 44 }));
    await progressLands();
    expect(status("Paused clip")).toBe("44% downloaded");
    // A later start without progress is a plain start again.
    act(() =>
      bridge.emit("download-updated", { ...paused, status: "downloading", progress: null }),
    );
    await progressLands();
    expect(status("Paused clip")).toBe("0% downloaded");
  });
});

describe("opening what was downloaded", () => {
  it("plays the file when its thumbnail is clicked", async () => {
    const { container, bridge } = await renderApp(withHistory());
    fireEvent.click(card("Done clip").querySelector(".download-thumbnail")!);
    await settle();
    expect(bridge.callsOf("opener.openPath")).toEqual([{ path: done.filePath }]);
    // Only a playable card's thumbnail plays.
    fireEvent.click(card("Paused clip").querySelector(".download-thumbnail")!);
    await settle();
    expect(bridge.callsOf("opener.openPath")).toHaveLength(1);
    expect(container.querySelector(".notice")).toBeNull();
  });

  it("offers Remove from history for a file that was moved or deleted", async () => {
    const bridge = withHistory().fail("opener.openPath", "The file was moved or deleted");
    const { container } = await renderApp(bridge);
    fireEvent.click(button("Play Done clip"));
    await settle();
    const notice = card("Done clip").querySelector<HTMLElement>(".card-notice")!;
    expect(notice).toHaveTextContent("The file was moved or deleted");
    fireEvent.click(within(notice).getByRole("button", { name: "Remove from history" }));
    await settle();
    expect(bridge.callsOf("delete_downloads")).toEqual([{ ids: ["d"] }]);
    expect(titles(container)).not.toContain("Done clip");
    expect(screenNotice(container)).toHaveTextContent("Removed “Done clip” from history");
  });
});

describe("a preview you can retry", () => {
  const urlField = () => screen.getByLabelText("Video URL") as HTMLInputElement;
  const type = (text: string) => fireEvent.input(urlField(), { target: { value: text } });
  const enter = () => fireEvent.keyDown(urlField(), { key: "Enter" });
  const previewError = (container: HTMLElement) =>
    container.querySelector(".preview-error")?.textContent ?? null;

  it("probes again at once on Enter after a failed preview", async () => {
    let answer: () => unknown = () => {
      throw new Error("Unable to download webpage: timed out");
    };
    const bridge = withHistory().on("get_video_preview", () => answer());
    const { container } = await renderApp(bridge);
    type("https://videos.test/watch/9");
    await probeDelay();
    expect(previewError(container)).toBe("Unable to download webpage: timed out");

    answer = () => preview();
    enter();
    await settle();
    expect(bridge.callsOf("get_video_preview")).toHaveLength(2);
    expect(previewError(container)).toBeNull();
    expect(container.querySelector(".video-preview")).toHaveTextContent("Sunset timelapse");
    // With a preview shown, Enter downloads as before and probes nothing.
    enter();
    await settle();
    expect(bridge.callsOf("get_video_preview")).toHaveLength(2);
  });

  it("reads text that is not an address as the probe would", async () => {
    const { container, bridge } = await renderApp(withHistory());
    type("not a link");
    enter();
    await settle();
    expect(previewError(container)).toBe("Enter a valid video URL");
    expect(bridge.callsOf("get_video_preview")).toEqual([]);
    type("not a link!");
    expect(previewError(container)).toBeNull();
    // An empty field says nothing.
    type("  ");
    enter();
    expect(previewError(container)).toBeNull();
  });

  it.each([
    ["hello world", "Enter a valid video URL"],
    ["videos.test/watch/9", "Enter a valid video URL"],
    ["ftp://videos.test/clip.mp4", "Only http and https URLs are supported"],
    ["file:///home/me/clip.mp4", "Only http and https URLs are supported"],
  ])("says at the field, after the typing pause, why %s gets no preview", async (text, why) => {
    const { container, bridge } = await renderApp(withHistory());
    type(text);
    await wait(PROBE_DELAY_MS - 1);
    expect(previewError(container)).toBeNull();
    expect(urlField()).not.toHaveAttribute("aria-invalid");
    await wait(1);
    expect(previewError(container)).toBe(why);
    expect(urlField()).toHaveAttribute("aria-invalid", "true");
    expect(urlField()).toHaveAccessibleDescription(why);
    expect(bridge.callsOf("get_video_preview")).toEqual([]);
    type("https://videos.test/watch/9");
    expect(previewError(container)).toBeNull();
    expect(urlField()).not.toHaveAttribute("aria-invalid");
  });

  it("puts what was typed before the field could take it ahead of what came since", async () => {
    const bridge = withHistory();
    await renderApp(bridge);
    type("//videos.test/watch/9");
    bridge.emit("typed-early", { text: "https:" });
    await settle();
    expect(urlField().value).toBe("https://videos.test/watch/9");
    // Once: the window keeps nothing more for the page.
    expect(bridge.listeners.get("typed-early")?.size).toBe(1);
  });

  it("flags an address already downloaded, and Download still works", async () => {
    const { container, bridge } = await renderApp(withHistory());
    type(done.url);
    await probeDelay();
    const flag = container.querySelector(".known-address")!;
    expect(flag).toHaveTextContent(`Downloaded ${formatDay(done.downloadedAt)} · Show in folder`);
    fireEvent.click(within(flag as HTMLElement).getByRole("button", { name: "Show in folder" }));
    await settle();
    expect(bridge.callsOf("opener.revealItem")).toEqual([{ path: done.filePath }]);
    fireEvent.click(button("Download video"));
    await settle();
    expect(bridge.callsOf("start_download")).toHaveLength(1);
  });

  it("does not flag an address the history holds unfinished", async () => {
    const { container } = await renderApp(withHistory());
    type(paused.url);
    await probeDelay();
    expect(container.querySelector(".video-preview")).not.toBeNull();
    expect(container.querySelector(".known-address")).toBeNull();
  });
});

describe("settings that warn before they break things", () => {
  const openSettings = async (bridge: FakeBridge) => {
    const view = await renderApp(bridge);
    fireEvent.click(button("Open settings"));
    await settle();
    return view;
  };
  const withCookies = (cookieBrowser: string, useBrowserCookies = true) =>
    withHistory().on("get_app_state", () =>
      appState({ settings: settings({ useBrowserCookies, cookieBrowser }) }),
    );
  const warning = (container: HTMLElement) =>
    container.querySelector(".cookie-warning")?.textContent ?? null;

  it("marks the browsers that have a profile here", async () => {
    const { container } = await openSettings(withCookies("chrome"));
    const labels = [...container.querySelectorAll(".cookie-browser option")].map(
      (o) => o.textContent,
    );
    expect(labels.slice(0, 3)).toEqual([
      "Google Chrome · profile found",
      "Firefox · profile found",
      "Safari",
    ]);
  });

  it.each([
    [
      "a browser without a profile",
      withCookies("brave"),
      "No Brave profile found: previews will fail",
    ],
    ["one with a profile", withCookies("firefox"), null],
    ["cookies off", withCookies("brave", false), null],
    [
      "profiles that could not be looked for",
      withCookies("brave").fail("get_browser_profiles", "no home folder"),
      null,
    ],
  ])("warns under the switch for %s", async (_case, bridge, text) => {
    const { container } = await openSettings(bridge);
    expect(warning(container)).toBe(text);
  });

  it("names what each refresh button checks, as tooltip and accessible name", async () => {
    await openSettings(withHistory());
    for (const name of [
      "Check yt-dlp for updates",
      "Check for FFmpeg again",
      "Check for a JavaScript runtime again",
    ])
      expect(button(name)).toHaveAttribute("title", name);
  });

  it("shows a failed yt-dlp check in the yt-dlp row", async () => {
    const { container, bridge } = await openSettings(withHistory());
    bridge.fail("initialize_yt_dlp", "HTTP Error 404: Not Found");
    fireEvent.click(button("Check yt-dlp for updates"));
    await settle();
    const row = container.querySelector(".version-row + .tool-notice");
    expect(row).toHaveTextContent("HTTP Error 404: Not Found");
    expect(within(row as HTMLElement).getByRole("button", { name: "Try again" })).toBeVisible();
    expect(container.querySelector(".settings-notice")).toBeNull();
  });
});
