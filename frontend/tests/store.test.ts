// SPDX-License-Identifier: GPL-3.0-or-later
import { describe, expect, it, vi } from "vitest";
import { createBackend } from "../src/bridge";
import { derive, HELD_CHANGE_MS, PageStore, reconcileOptions } from "../src/store";
import type { DownloadItem } from "../src/types";
import {
  appState,
  deferred,
  done,
  failed,
  FakeBridge,
  ffmpeg,
  history,
  item,
  paused,
  preview,
  running as downloading,
  settings,
} from "./fakeBridge";
import { PROBE_DELAY_MS, settle, useFakeClock } from "./page";

useFakeClock();

async function startedStore(bridge = new FakeBridge()) {
  const store = new PageStore(createBackend(bridge));
  store.start();
  await settle();
  return { store, bridge, state: () => store.getState() };
}

describe("start-up", () => {
  it("loads the state, then keeps yt-dlp current with the stored preference", async () => {
    const bridge = new FakeBridge()
      .on("get_app_state", () =>
        appState({ downloads: history, settings: settings({ alwaysCheckUpdates: false }) }),
      )
      .on("initialize_yt_dlp", () => "2025.09.09");
    const store = new PageStore(createBackend(bridge));
    expect(store.getState().initialLoadDone).toBe(false);
    expect(store.getState().ytDlpVersionText).toBe("Checking…");

    store.start();
    expect(bridge.calls.map((call) => call.name)).toEqual(["get_app_state", "get_ffmpeg_status"]);
    expect(bridge.listeners.get("download-updated")?.size).toBe(1);

    await settle();
    const state = store.getState();
    expect(state.initialLoadDone).toBe(true);
    expect(state.downloadList).toEqual(history);
    expect(state.currentSettings).toEqual(settings({ alwaysCheckUpdates: false }));
    expect(state.ffmpegStatus).toEqual(ffmpeg());
    expect(state.ytDlpVersionText).toBe("2025.09.09");
    expect(state.ytDlpBusy).toBe(false);
    expect(state.noticeText).toBe("");
    expect(bridge.callsOf("initialize_yt_dlp")).toEqual([{ checkForUpdate: false }]);
  });

  it("shows the installed version while the yt-dlp check runs, and Not installed for none", async () => {
    for (const [installed, shown] of [
      ["2024.12.01", "2024.12.01"],
      [null, "Not installed"],
    ] as const) {
      const check = deferred<string>();
      const bridge = new FakeBridge()
        .on("get_app_state", () => appState({ ytDlpVersion: installed }))
        .on("initialize_yt_dlp", () => check.promise);
      const { state } = await startedStore(bridge);
      expect(state().ytDlpVersionText).toBe(shown);
      expect(state().ytDlpBusy).toBe(true);
      check.resolve("2025.02.02");
      await settle();
      expect(state().ytDlpVersionText).toBe("2025.02.02");
      expect(state().ytDlpBusy).toBe(false);
    }
  });

  it("reads settings without the queue's keys as their defaults", async () => {
    const { maxConcurrentDownloads: _, speedLimitKiB: __, ...older } = settings();
    const { state } = await startedStore(
      new FakeBridge().on("get_app_state", () => ({ ...appState(), settings: older })),
    );
    expect(state().currentSettings).toEqual(settings());
    expect(settings()).toMatchObject({ maxConcurrentDownloads: 3, speedLimitKiB: 0 });
  });

  it("reports a failed state load and never starts yt-dlp", async () => {
    const bridge = new FakeBridge().fail("get_app_state", "Settings could not be read");
    const { state } = await startedStore(bridge);
    expect(state().initialLoadDone).toBe(true);
    expect(state().noticeText).toBe("Settings could not be read");
    expect(state().downloadList).toEqual([]);
    expect(state().currentSettings).toBeNull();
    expect(bridge.callsOf("initialize_yt_dlp")).toEqual([]);
  });

  it("keeps the version text and shows the error when the yt-dlp check fails", async () => {
    const bridge = new FakeBridge().fail(
      "initialize_yt_dlp",
      "Failed to download yt-dlp: timed out",
    );
    const { state } = await startedStore(bridge);
    expect(state().ytDlpVersionText).toBe("2025.01.15");
    expect(state().noticeText).toBe("Failed to download yt-dlp: timed out");
    expect(state().ytDlpBusy).toBe(false);
  });

  it("shows nothing when the FFmpeg query fails", async () => {
    const bridge = new FakeBridge().fail("get_ffmpeg_status", "no");
    const { state } = await startedStore(bridge);
    expect(state().ffmpegStatus).toBeNull();
    expect(state().noticeText).toBe("");
  });

  it("ignores answers and events after teardown", async () => {
    const load = deferred<unknown>();
    const bridge = new FakeBridge().on("get_app_state", () => load.promise);
    const store = new PageStore(createBackend(bridge));
    store.start();
    store.dispose();
    expect(bridge.listeners.get("download-updated")?.size).toBe(0);
    load.resolve(appState());
    await settle();
    expect(store.getState().initialLoadDone).toBe(false);
  });
});

describe("download-updated", () => {
  it("replaces a known id in place and puts an unknown one first, leaving the selection alone", async () => {
    const bridge = new FakeBridge().on("get_app_state", () => appState({ downloads: history }));
    const { store, state } = await startedStore(bridge);
    store.toggleSelected("b");

    const progressed = { ...downloading, progress: 55 };
    bridge.emit("download-updated", progressed);
    await vi.advanceTimersByTimeAsync(HELD_CHANGE_MS);
    expect(state().downloadList.map((x) => x.id)).toEqual(["a", "b", "c", "d"]);
    expect(state().downloadList[0]).toEqual(progressed);

    const resumedElsewhere = { ...paused, status: "downloading" };
    bridge.emit("download-updated", resumedElsewhere);
    expect(state().downloadList[1]).toEqual(resumedElsewhere);
    expect([...state().selectedIds]).toEqual(["b"]);
    // A selected item that is running again no longer counts.
    expect(derive(state()).selectedCount).toBe(0);

    const fresh = item({ id: "z", status: "downloading" });
    bridge.emit("download-updated", fresh);
    expect(state().downloadList.map((x) => x.id)).toEqual(["z", "a", "b", "c", "d"]);
  });

  it("replaces every duplicate of the id", async () => {
    const twin = item({ id: "t", title: "one" });
    const bridge = new FakeBridge().on("get_app_state", () =>
      appState({ downloads: [twin, done, twin] }),
    );
    const { state } = await startedStore(bridge);
    bridge.emit("download-updated", { ...twin, title: "two" });
    expect(state().downloadList.map((x) => x.title)).toEqual(["two", done.title, "two"]);
  });
});

describe("progress events held for a moment", () => {
  const running = Array.from({ length: 20 }, (_, n) =>
    item({ id: `r${n}`, title: `Running ${n}`, status: "downloading", progress: 0 }),
  );

  async function withRunning() {
    const started = await startedStore(
      new FakeBridge().on("get_app_state", () => appState({ downloads: [...running, done] })),
    );
    let changes = 0;
    started.store.subscribe(() => (changes += 1));
    return { ...started, changes: () => changes };
  }
  const progressOf = (list: DownloadItem[]) => list.map((x) => x.progress);

  it("turns five rounds of twenty downloads' progress into one change, each with its last event", async () => {
    const { bridge, state, changes } = await withRunning();
    for (let round = 1; round <= 5; round++)
      for (const [n, x] of running.entries())
        bridge.emit("download-updated", { ...x, progress: round * 10 + n / 10 });
    await vi.advanceTimersByTimeAsync(HELD_CHANGE_MS - 1);
    expect(changes()).toBe(0);
    expect(progressOf(state().downloadList)).toEqual([...running.map(() => 0), null]);

    await vi.advanceTimersByTimeAsync(1);
    expect(changes()).toBe(1);
    expect(state().downloadList.map((x) => x.id)).toEqual([...running, done].map((x) => x.id));
    expect(progressOf(state().downloadList)).toEqual([...running.map((_, n) => 50 + n / 10), null]);
  });

  it("lands a new state at once, after the progress held before it", async () => {
    for (const status of ["complete", "failed", "paused", "queued"] as const) {
      const { bridge, state, changes, store } = await withRunning();
      bridge.emit("download-updated", { ...running[0]!, progress: 40 });
      bridge.emit("download-updated", { ...running[1]!, progress: 60 });
      bridge.emit("download-updated", { ...running[0]!, progress: 70 });
      const ended = { ...running[0]!, status, progress: 80 };
      bridge.emit("download-updated", ended);
      expect(changes(), status).toBe(1);
      expect(state().downloadList.slice(0, 3), status).toEqual([
        ended,
        { ...running[1]!, progress: 60 },
        running[2],
      ]);
      // Nothing held is left to undo it later.
      await vi.advanceTimersByTimeAsync(HELD_CHANGE_MS);
      expect(changes(), status).toBe(1);
      expect(state().downloadList[0], status).toEqual(ended);
      store.dispose();
    }
  });

  it("keeps the order of events and answers around what it holds", async () => {
    const { bridge, state, store } = await withRunning();
    bridge.emit("download-updated", { ...running[3]!, progress: 30 });
    const fresh = item({ id: "z", title: "Fresh", status: "downloading", progress: 1 });
    bridge.emit("download-updated", fresh);
    expect(state().downloadList.slice(0, 5)).toEqual([
      fresh,
      running[0],
      running[1],
      running[2],
      { ...running[3]!, progress: 30 },
    ]);

    // A pause answered after a progress event wins over it, then and later.
    const pausedThree = { ...running[3]!, status: "paused", progress: 35 };
    bridge.on("pause_downloads", () => [pausedThree]);
    bridge.emit("download-updated", { ...running[3]!, progress: 36 });
    // Twenty-one run: the bar asks first.
    await store.pauseAll();
    expect(bridge.callsOf("pause_downloads")).toEqual([]);
    await store.confirmOfferedBatch();
    expect(state().downloadList[4]).toEqual(pausedThree);
    await vi.advanceTimersByTimeAsync(HELD_CHANGE_MS);
    expect(state().downloadList[4]).toEqual(pausedThree);
  });
});

describe("preview probe", () => {
  it("waits 650 ms after the last change and sends the trimmed text", async () => {
    expect(PROBE_DELAY_MS).toBe(650);
    const { store, bridge, state } = await startedStore();
    store.setUrlText("https://videos.test/w");
    await vi.advanceTimersByTimeAsync(PROBE_DELAY_MS - 50);
    store.setUrlText("  https://videos.test/watch  ");
    await vi.advanceTimersByTimeAsync(PROBE_DELAY_MS - 1);
    expect(bridge.callsOf("get_video_preview")).toEqual([]);
    expect(state().previewLoading).toBe(false);

    await vi.advanceTimersByTimeAsync(1);
    expect(bridge.callsOf("get_video_preview")).toEqual([{ url: "https://videos.test/watch" }]);
    expect(state().preview).toEqual(preview());
    expect(state().previewLoading).toBe(false);
  });

  it("marks loading while the probe is in flight and shows a failure as the preview error", async () => {
    const answer = deferred<unknown>();
    const bridge = new FakeBridge().on("get_video_preview", () => answer.promise);
    const { store, state } = await startedStore(bridge);
    store.setUrlText("https://videos.test/private");
    await vi.advanceTimersByTimeAsync(PROBE_DELAY_MS);
    expect(state().previewLoading).toBe(true);
    answer.reject(new Error("Private video. Sign in if you've been granted access"));
    await settle();
    expect(state().previewError).toBe("Private video. Sign in if you've been granted access");
    expect(state().previewLoading).toBe(false);
    expect(state().preview).toBeNull();
    expect(state().noticeText).toBe("");
  });

  it.each(["videos.test/watch?v=1", "ftp://videos.test/file", "   ", "not a url"])(
    "never probes %j",
    async (text) => {
      const { store, bridge } = await startedStore();
      store.setUrlText(text);
      await vi.advanceTimersByTimeAsync(PROBE_DELAY_MS * 3);
      expect(bridge.callsOf("get_video_preview")).toEqual([]);
    },
  );

  it("drops the answer for an older text even when it arrives after the newer probe was sent", async () => {
    const answers: Array<ReturnType<typeof deferred<unknown>>> = [];
    const bridge = new FakeBridge().on("get_video_preview", () => {
      const answer = deferred<unknown>();
      answers.push(answer);
      return answer.promise;
    });
    const { store, state } = await startedStore(bridge);
    store.setUrlText("https://videos.test/old");
    await vi.advanceTimersByTimeAsync(PROBE_DELAY_MS);
    store.setUrlText("https://videos.test/new");
    expect(state().previewLoading).toBe(false);
    await vi.advanceTimersByTimeAsync(PROBE_DELAY_MS);
    expect(answers).toHaveLength(2);

    answers[0]!.resolve(preview({ title: "Old" }));
    await settle();
    expect(state().preview).toBeNull();
    expect(state().previewLoading).toBe(true);

    answers[0]!.reject(new Error("late"));
    answers[1]!.resolve(preview({ title: "New" }));
    await settle();
    expect(state().preview?.title).toBe("New");
    expect(state().previewError).toBe("");
    expect(state().previewLoading).toBe(false);
  });

  it("clears preview, error and loading at once when the field is cleared", async () => {
    const { store, state } = await startedStore();
    store.setUrlText("https://videos.test/a");
    await vi.advanceTimersByTimeAsync(PROBE_DELAY_MS);
    expect(state().preview).not.toBeNull();
    store.setUrlText("");
    expect(state()).toMatchObject({ preview: null, previewError: "", previewLoading: false });
  });

  it("pauses while yt-dlp is busy and probes again when the check ends", async () => {
    const check = deferred<string>();
    const bridge = new FakeBridge();
    const { store, state } = await startedStore(bridge);
    store.setUrlText("https://videos.test/a");
    await vi.advanceTimersByTimeAsync(PROBE_DELAY_MS);
    expect(state().preview).not.toBeNull();

    bridge.on("initialize_yt_dlp", () => check.promise);
    void store.checkYtDlpNow();
    expect(state().preview).toBeNull();
    await vi.advanceTimersByTimeAsync(PROBE_DELAY_MS * 2);
    expect(bridge.callsOf("get_video_preview")).toHaveLength(1);

    check.resolve("2025.03.03");
    await settle();
    await vi.advanceTimersByTimeAsync(PROBE_DELAY_MS);
    expect(bridge.callsOf("get_video_preview")).toHaveLength(2);
    expect(state().preview).not.toBeNull();
  });

  it("does not probe during the start-up yt-dlp check", async () => {
    const check = deferred<string>();
    const bridge = new FakeBridge().on("initialize_yt_dlp", () => check.promise);
    const { store } = await startedStore(bridge);
    store.setUrlText("https://videos.test/a");
    await vi.advanceTimersByTimeAsync(PROBE_DELAY_MS);
    expect(bridge.callsOf("get_video_preview")).toEqual([]);
    check.resolve("1");
    await settle();
    await vi.advanceTimersByTimeAsync(PROBE_DELAY_MS);
    expect(bridge.callsOf("get_video_preview")).toHaveLength(1);
  });

  it("cancels a pending probe at teardown", async () => {
    const { store, bridge } = await startedStore();
    store.setUrlText("https://videos.test/a");
    store.dispose();
    await vi.advanceTimersByTimeAsync(PROBE_DELAY_MS * 2);
    expect(bridge.callsOf("get_video_preview")).toEqual([]);
  });
});

describe("cancelling stale probes", () => {
  // Every probe waits until the test answers it.
  function slowPreviews(bridge = new FakeBridge()) {
    const answers = new Map<string, Array<ReturnType<typeof deferred<unknown>>>>();
    bridge.on("get_video_preview", (args) => {
      const answer = deferred<unknown>();
      const url = String(args?.url);
      answers.set(url, [...(answers.get(url) ?? []), answer]);
      return answer.promise;
    });
    return { bridge, answers };
  }

  it("cancels the running probe of an address replaced by another, and ignores its answer", async () => {
    const { bridge, answers } = slowPreviews();
    const { store, state } = await startedStore(bridge);
    store.setUrlText("https://videos.test/a");
    await vi.advanceTimersByTimeAsync(PROBE_DELAY_MS);
    store.setUrlText("https://videos.test/b");
    expect(bridge.callsOf("cancel_video_preview")).toEqual([{ url: "https://videos.test/a" }]);
    await vi.advanceTimersByTimeAsync(PROBE_DELAY_MS);

    answers.get("https://videos.test/a")![0]!.reject(new Error("Preview cancelled"));
    await settle();
    expect(state()).toMatchObject({ previewError: "", previewLoading: true, noticeText: "" });
    answers.get("https://videos.test/b")![0]!.resolve(preview({ title: "B" }));
    await settle();
    expect(state().preview?.title).toBe("B");
    expect(bridge.callsOf("cancel_video_preview")).toHaveLength(1);
  });

  it.each([
    ["the field is cleared", (s: PageStore) => s.setUrlText(""), ["https://videos.test/a"]],
    [
      "the text stops being an address",
      (s: PageStore) => s.setUrlText("videos.test/a"),
      ["https://videos.test/a"],
    ],
    ["a yt-dlp check starts", (s: PageStore) => void s.checkYtDlpNow(), ["https://videos.test/a"]],
    ["the view goes away", (s: PageStore) => s.dispose(), ["https://videos.test/a"]],
    // The same address, typed again: its probe is sent again, nothing is cancelled.
    ["only spaces change", (s: PageStore) => s.setUrlText(" https://videos.test/a "), []],
    ["an option changes", (s: PageStore) => s.setFormat("webm"), []],
  ])("while the probe runs and %s, cancels %j", async (_name, change, cancelled) => {
    const { bridge } = slowPreviews();
    const { store } = await startedStore(bridge);
    store.setUrlText("https://videos.test/a");
    await vi.advanceTimersByTimeAsync(PROBE_DELAY_MS);
    change(store);
    expect(bridge.callsOf("cancel_video_preview").map((args) => args?.url)).toEqual(cancelled);
  });

  it("cancels nothing that was not sent or has answered, and a failed cancel shows nothing", async () => {
    const { bridge, answers } = slowPreviews();
    bridge.fail("cancel_video_preview", "Command cancel_video_preview not found");
    const { store, state } = await startedStore(bridge);
    store.setUrlText("https://videos.test/a");
    await vi.advanceTimersByTimeAsync(PROBE_DELAY_MS - 1);
    store.setUrlText("https://videos.test/b");
    await vi.advanceTimersByTimeAsync(PROBE_DELAY_MS);
    answers.get("https://videos.test/b")![0]!.resolve(preview());
    await settle();
    store.setUrlText("https://videos.test/c");
    expect(bridge.callsOf("cancel_video_preview")).toEqual([]);

    // Two probes of one address (spaces typed between) are cancelled with one call.
    await vi.advanceTimersByTimeAsync(PROBE_DELAY_MS);
    store.setUrlText("https://videos.test/c ");
    await vi.advanceTimersByTimeAsync(PROBE_DELAY_MS);
    store.setUrlText("");
    await settle();
    expect(bridge.callsOf("cancel_video_preview")).toEqual([{ url: "https://videos.test/c" }]);
    expect(state().noticeText).toBe("");
    expect(state().previewError).toBe("");
  });
});

describe("reconcileOptions", () => {
  it.each([
    [
      "keeps offered choices",
      { quality: "720", format: "webm" },
      ["best", "720"],
      ["mp4", "webm"],
      { quality: "720", format: "webm" },
    ],
    [
      "falls back to the first offer",
      { quality: "2160", format: "mkv" },
      ["1080", "720"],
      ["webm", "mp4"],
      { quality: "1080", format: "webm" },
    ],
    [
      "empty lists give best and mp4",
      { quality: "720", format: "mp3" },
      [],
      [],
      { quality: "best", format: "mp4" },
    ],
    [
      "keeps mp3 and the quality when offered",
      { quality: "1080", format: "mp3" },
      ["best", "1080"],
      ["mp4", "mp3"],
      { quality: "1080", format: "mp3" },
    ],
  ])("%s", (_name, options, supportedQualities, supportedFormats, expected) => {
    expect(reconcileOptions(options, preview({ supportedQualities, supportedFormats }))).toEqual(
      expected,
    );
  });

  it("carries a choice made for one video to the next one that offers it", async () => {
    const offers = [
      preview({ supportedQualities: ["best", "1080", "720"], supportedFormats: ["mp4", "webm"] }),
      preview({ supportedQualities: ["best", "720"], supportedFormats: ["mp4", "webm"] }),
      preview({ supportedQualities: ["480", "360"], supportedFormats: ["mp3"] }),
    ];
    const bridge = new FakeBridge().on("get_video_preview", () => offers.shift());
    const { store, state } = await startedStore(bridge);
    store.setUrlText("https://videos.test/1");
    await vi.advanceTimersByTimeAsync(PROBE_DELAY_MS);
    store.setQuality("720");
    store.setFormat("webm");
    store.setUrlText("https://videos.test/2");
    await vi.advanceTimersByTimeAsync(PROBE_DELAY_MS);
    expect(state().selectedOptions).toEqual({ quality: "720", format: "webm" });
    store.setUrlText("https://videos.test/3");
    await vi.advanceTimersByTimeAsync(PROBE_DELAY_MS);
    expect(state().selectedOptions).toEqual({ quality: "480", format: "mp3" });
  });
});

describe("submitDownload", () => {
  async function withPreview(bridge = new FakeBridge()) {
    const started = await startedStore(bridge);
    started.store.setUrlText("  https://videos.test/watch  ");
    await vi.advanceTimersByTimeAsync(PROBE_DELAY_MS);
    return started;
  }

  it("sends the trimmed URL, the options and the preview, then puts the new item first", async () => {
    const bridge = new FakeBridge().on("get_app_state", () => appState({ downloads: [done] }));
    const { store, state } = await withPreview(bridge);
    store.setFormat("mp3");
    const sent = store.submitDownload();
    expect(state().submitting).toBe(true);
    await sent;
    expect(bridge.callsOf("start_download")).toEqual([
      {
        url: "https://videos.test/watch",
        options: { quality: "best", format: "mp3" },
        preview: preview(),
      },
    ]);
    expect(state().downloadList.map((x) => x.id)).toEqual(["1800000000-7", "d"]);
    expect(state()).toMatchObject({
      urlText: "",
      preview: null,
      submitting: false,
      selectedOptions: { quality: "best", format: "mp3" },
    });
  });

  it("keeps one card when the first event comes before the reply, with the event's news", async () => {
    const bridge = new FakeBridge().on("get_app_state", () => appState({ downloads: history }));
    const { store, state } = await withPreview(bridge);
    const start = deferred<DownloadItem>();
    bridge.on("start_download", () => start.promise);
    const sent = store.submitDownload();
    const created = item({ id: "n", status: "downloading", progress: 0 });
    bridge.emit("download-updated", { ...created, progress: 3 });
    start.resolve(created);
    await sent;
    expect(state().downloadList.map((x) => x.id)).toEqual(["n", "a", "b", "c", "d"]);
    expect(state().downloadList[0]?.progress).toBe(3);
    expect(state()).toMatchObject({ urlText: "", preview: null, submitting: false });

    // Once it ends, it counts once and is selected once.
    bridge.emit("download-updated", { ...created, status: "complete" });
    store.toggleSelectAll();
    expect(derive(state())).toMatchObject({ completeCount: 2, selectedCount: 4 });
  });

  it("keeps the URL and preview and shows the error text on failure", async () => {
    const { store, bridge, state } = await withPreview();
    store.setUrlText("https://videos.test/watch");
    await vi.advanceTimersByTimeAsync(PROBE_DELAY_MS);
    bridge.fail("start_download", "Unsupported format: mkv");
    await store.submitDownload();
    expect(state()).toMatchObject({
      noticeText: "Unsupported format: mkv",
      urlText: "https://videos.test/watch",
      submitting: false,
    });
    expect(state().preview).toEqual(preview());
  });

  it("does nothing for an empty field or while a start is in flight", async () => {
    const { store, bridge } = await startedStore();
    store.setUrlText("   ");
    await store.submitDownload();
    expect(bridge.callsOf("start_download")).toEqual([]);

    const start = deferred<DownloadItem>();
    bridge.on("start_download", () => start.promise);
    store.setUrlText("https://videos.test/a");
    const first = store.submitDownload();
    await store.submitDownload();
    expect(bridge.callsOf("start_download")).toHaveLength(1);
    start.resolve(item({ id: "x" }));
    await first;
  });

  it("empties an earlier notice when it starts", async () => {
    const bridge = new FakeBridge().fail("initialize_yt_dlp", "offline");
    const { store, state } = await withPreview(bridge);
    expect(state().noticeText).toBe("offline");
    await store.submitDownload();
    expect(state().noticeText).toBe("");
  });
});

describe("settings", () => {
  it("applies at once, then reports the save", async () => {
    const save = deferred<null>();
    const bridge = new FakeBridge().on("save_settings", () => save.promise);
    const { store, state } = await startedStore(bridge);
    const saved = store.changeSetting("useBrowserCookies", true);
    expect(state().currentSettings?.useBrowserCookies).toBe(true);
    expect(bridge.callsOf("save_settings")).toEqual([
      { settings: settings({ useBrowserCookies: true }) },
    ]);
    save.resolve(null);
    await saved;
    expect(state().noticeText).toBe("Settings saved");
  });

  it("keeps the new values when the save fails", async () => {
    const bridge = new FakeBridge().fail("save_settings", "Unsupported browser: netscape");
    const { store, state } = await startedStore(bridge);
    await store.changeSetting("cookieBrowser", "netscape");
    expect(state().currentSettings?.cookieBrowser).toBe("netscape");
    expect(state().noticeText).toBe("Unsupported browser: netscape");
  });

  it("stores a chosen folder and ignores a cancel or a failure", async () => {
    const answers: Array<() => unknown> = [
      () => null,
      () => "",
      () => {
        throw new Error("portal gone");
      },
      () => "/media/videos",
    ];
    const bridge = new FakeBridge().on("choose_download_directory", () => answers.shift()!());
    const { store, state } = await startedStore(bridge);
    for (let i = 0; i < 3; i++) await store.chooseSaveFolder();
    expect(bridge.callsOf("save_settings")).toEqual([]);
    expect(state().noticeText).toBe("");
    await store.chooseSaveFolder();
    expect(state().currentSettings?.saveDirectory).toBe("/media/videos");
    expect(bridge.callsOf("save_settings")).toEqual([
      { settings: settings({ saveDirectory: "/media/videos" }) },
    ]);
    expect(state().noticeText).toBe("Settings saved");
  });

  it("does not open the folder dialog without loaded settings", async () => {
    const bridge = new FakeBridge().fail("get_app_state", "broken");
    const { store } = await startedStore(bridge);
    await store.chooseSaveFolder();
    expect(bridge.callsOf("choose_download_directory")).toEqual([]);
  });
});

describe("tool checks", () => {
  it.each([
    ["success", null, "yt-dlp is up to date", "2025.04.04"],
    [
      "failure",
      "yt-dlp update failed: no network",
      "yt-dlp update failed: no network",
      "2025.02.01",
    ],
  ])("checkYtDlpNow %s", async (_name, failure, notice, version) => {
    const { store, bridge, state } = await startedStore();
    store.changeSetting("alwaysCheckUpdates", false);
    await settle();
    if (failure) bridge.fail("initialize_yt_dlp", failure);
    else bridge.on("initialize_yt_dlp", () => "2025.04.04");
    const run = store.checkYtDlpNow();
    expect(state()).toMatchObject({ ytDlpBusy: true, noticeText: "" });
    await run;
    expect(state()).toMatchObject({
      ytDlpBusy: false,
      noticeText: notice,
      ytDlpVersionText: version,
    });
    expect(bridge.callsOf("initialize_yt_dlp").at(-1)).toEqual({ checkForUpdate: true });
  });

  it("recheckFfmpeg replaces the status, or keeps it and reports the failure", async () => {
    const { store, bridge, state } = await startedStore();
    bridge.on("get_ffmpeg_status", () => ffmpeg({ installed: false, version: null }));
    const run = store.recheckFfmpeg();
    expect(state().ffmpegChecking).toBe(true);
    await run;
    expect(state().ffmpegStatus).toEqual(ffmpeg({ installed: false, version: null }));
    expect(state().ffmpegChecking).toBe(false);

    await store.changeSetting("alwaysCheckUpdates", false);
    bridge.fail("get_ffmpeg_status", "spawn failed");
    await store.recheckFfmpeg();
    expect(state().ffmpegStatus).toEqual(ffmpeg({ installed: false, version: null }));
    expect(state().noticeText).toBe("Could not check FFmpeg: spawn failed");
  });
});

describe("item actions", () => {
  const cases = [
    {
      name: "play",
      run: (s: PageStore) => s.playItem(done),
      call: "opener.openPath",
      args: { path: done.filePath },
      prefix: "Could not open the video: ",
    },
    {
      name: "reveal",
      run: (s: PageStore) => s.revealItem(done),
      call: "opener.revealItem",
      args: { path: done.filePath },
      prefix: "Could not open the video's folder: ",
    },
    {
      name: "remove",
      run: (s: PageStore) => s.removeItem(paused),
      call: "delete_downloads",
      args: { ids: ["b"] },
      prefix: "Could not remove this download: ",
      // The stale notice gives way to the removal's Undo.
      after: "Removed “Paused clip” from history",
    },
    {
      name: "pause",
      run: (s: PageStore) => s.pauseItem(downloading),
      call: "pause_download",
      args: { id: "a" },
      prefix: "Could not pause this download: ",
    },
    {
      name: "resume",
      run: (s: PageStore) => s.resumeItem(failed),
      call: "resume_download",
      args: { id: "c" },
      prefix: "Could not resume this download: ",
    },
  ];

  async function withNotice(bridge: FakeBridge) {
    bridge
      .on("get_app_state", () => appState({ downloads: history }))
      .fail("initialize_yt_dlp", "stale notice");
    const started = await startedStore(bridge);
    expect(started.state().noticeText).toBe("stale notice");
    return started;
  }

  it.each(cases)("$name empties the notice and calls $call", async (c) => {
    const { store, bridge, state } = await withNotice(new FakeBridge());
    await c.run(store);
    expect(bridge.callsOf(c.call)).toEqual([c.args]);
    expect(state().noticeText).toBe("after" in c ? c.after : "");
  });

  it.each(cases)("$name failure reads $prefix and the error", async ({ run, call, prefix }) => {
    const { store, state } = await withNotice(new FakeBridge().fail(call, "It went wrong"));
    await run(store);
    expect(state().noticeText).toBe(`${prefix}It went wrong`);
    expect(state().downloadList).toEqual(history);
  });

  it.each([
    ["a running item", item({ status: "downloading", filePath: "/v/a.mp4" })],
    ["a paused item", item({ status: "paused", filePath: "/v/a.mp4" })],
    ["an unknown status", item({ status: "archived", filePath: "/v/a.mp4" })],
    ["a missing path", item({ status: "complete", filePath: null })],
    ["an empty path", item({ status: "complete", filePath: "" })],
  ])("play and reveal do nothing for %s", async (_name, target) => {
    const { store, bridge, state } = await withNotice(new FakeBridge());
    await store.playItem(target);
    await store.revealItem(target);
    expect(bridge.calls.filter((call) => call.kind === "shell")).toEqual([]);
    expect(state().noticeText).toBe("stale notice");
  });

  it("does not remove a running item", async () => {
    const { store, bridge } = await withNotice(new FakeBridge());
    await store.removeItem(downloading);
    expect(bridge.callsOf("delete_downloads")).toEqual([]);
  });

  it("removing drops every copy of the id and unticks it", async () => {
    const { store, state } = await withNotice(new FakeBridge());
    store.toggleSelected("b");
    store.toggleSelected("c");
    await store.removeItem(paused);
    expect(state().downloadList.map((x) => x.id)).toEqual(["a", "c", "d"]);
    expect([...state().selectedIds]).toEqual(["c"]);
  });

  it("an open error text closes when its card is resumed or removed", async () => {
    const other = item({ id: "e", status: "failed", error: "also" });
    const bridge = new FakeBridge().on("get_app_state", () =>
      appState({ downloads: [...history, other] }),
    );
    const { store, state } = await startedStore(bridge);
    store.toggleErrorText("c");
    store.toggleErrorText("e");
    expect([...state().openErrorIds]).toEqual(["c", "e"]);
    await store.resumeItem(failed);
    expect([...state().openErrorIds]).toEqual(["e"]);
    await store.removeItem(other);
    expect(state().openErrorIds.size).toBe(0);
  });

  it("pausing changes nothing until the event arrives", async () => {
    const { store, bridge, state } = await withNotice(new FakeBridge());
    await store.pauseItem(downloading);
    expect(state().downloadList).toEqual(history);
    bridge.emit("download-updated", { ...downloading, status: "paused", progress: null });
    expect(state().downloadList[0]?.status).toBe("paused");
  });

  it("resuming replaces the item in place and unticks it; an unknown id inserts nothing", async () => {
    const bridge = new FakeBridge();
    const { store, state } = await withNotice(bridge);
    store.toggleSelected("c");
    store.toggleSelected("d");
    await store.resumeItem(failed);
    expect(state().downloadList.map((x) => [x.id, x.status])).toEqual([
      ["a", "downloading"],
      ["b", "paused"],
      ["c", "downloading"],
      ["d", "complete"],
    ]);
    expect([...state().selectedIds]).toEqual(["d"]);

    bridge.on("resume_download", () => item({ id: "gone", status: "downloading" }));
    await store.resumeItem(item({ id: "gone", status: "paused" }));
    expect(state().downloadList).toHaveLength(4);
  });
});

describe("selection", () => {
  async function withHistory(bridge = new FakeBridge()) {
    bridge.on("get_app_state", () => appState({ downloads: history }));
    return startedStore(bridge);
  }

  it("derives counts from complete and not-running items only", async () => {
    const { store, state } = await withHistory();
    expect(derive(state())).toMatchObject({
      completeCount: 1,
      selectedCount: 0,
      allSelected: false,
    });
    expect(derive(state()).selectableItems.map((x) => x.id)).toEqual(["b", "c", "d"]);
    store.toggleSelected("a");
    store.toggleSelected("b");
    expect(derive(state()).selectedCount).toBe(1);
    store.toggleSelected("b");
    expect(derive(state()).selectedCount).toBe(0);
  });

  it("select all covers only items that are not running, and a second press clears", async () => {
    const { store, state } = await withHistory();
    store.toggleSelected("c");
    store.toggleSelectAll();
    expect([...state().selectedIds].sort()).toEqual(["b", "c", "d"]);
    expect(derive(state()).allSelected).toBe(true);
    store.toggleSelectAll();
    expect(state().selectedIds.size).toBe(0);
  });

  it("counts and selects an id listed twice once, and removes it with one call", async () => {
    const twin = item({ id: "t", title: "Twin" });
    const bridge = new FakeBridge().on("get_app_state", () =>
      appState({ downloads: [twin, downloading, twin, failed] }),
    );
    const { store, state } = await startedStore(bridge);
    store.toggleSelectAll();
    expect(derive(state())).toMatchObject({
      completeCount: 1,
      selectedCount: 2,
      allSelected: true,
    });
    expect(derive(state()).selectableItems.map((x) => x.id)).toEqual(["t", "c"]);
    await store.removeSelected();
    await store.confirmOfferedRemoval();
    expect(bridge.callsOf("delete_downloads")).toEqual([{ ids: ["t", "c"] }]);
    expect(state().downloadList.map((x) => x.id)).toEqual(["a"]);
  });

  it("allSelected is false without selectable items", () => {
    const store = new PageStore(createBackend(new FakeBridge()));
    expect(derive(store.getState()).allSelected).toBe(false);
  });

  it("bulk removal sends one call and drops the items at once, before it answers", async () => {
    const bridge = new FakeBridge();
    const answer = deferred<null>();
    bridge.on("delete_downloads", () => answer.promise);
    const { store, state } = await withHistory(bridge);
    store.toggleSelected("a"); // running: ignored
    store.toggleSelected("d");
    store.toggleSelected("b");
    await store.removeSelected();
    expect(bridge.callsOf("delete_downloads")).toEqual([]);
    expect(state().noticeText).toBe("Remove 2 downloads from history?");
    const run = store.confirmOfferedRemoval();
    await settle();
    expect(bridge.callsOf("delete_downloads")).toEqual([{ ids: ["b", "d"] }]);
    expect(state().downloadList.map((x) => x.id)).toEqual(["a", "c"]);
    expect(state().selectedIds.size).toBe(0);
    expect(state().noticeText).toBe("Removed 2 downloads from history");
    answer.resolve(null);
    await run;
    expect(state().downloadList.map((x) => x.id)).toEqual(["a", "c"]);
    expect(state().noticeText).toBe("Removed 2 downloads from history");
  });

  it("bulk removal puts everything back and reports the backend's error when it fails", async () => {
    const bridge = new FakeBridge().fail("delete_downloads", "Download history is unavailable");
    const { store, state } = await withHistory(bridge);
    store.toggleSelectAll();
    await store.removeSelected();
    await store.confirmOfferedRemoval();
    expect(bridge.callsOf("delete_downloads")).toEqual([{ ids: ["b", "c", "d"] }]);
    expect(state().noticeText).toBe(
      "Could not remove the selected downloads: Download history is unavailable",
    );
    expect(state().downloadList).toEqual(history);
    expect([...state().selectedIds].sort()).toEqual(["b", "c", "d"]);
  });

  it("Undo puts back what was removed, a running record paused and without its figures", async () => {
    const live = { ...downloading, speed: 2_100_000, eta: 80 };
    const bridge = new FakeBridge().on("get_app_state", () =>
      appState({ downloads: [live, paused, failed, done] }),
    );
    const { store, state } = await startedStore(bridge);
    await store.cancelItem(live);
    await store.undoRemoval();
    expect(bridge.callsOf("restore_downloads")).toEqual([{ ids: ["a"] }]);
    expect(state().downloadList).toEqual([
      { ...downloading, status: "paused" },
      ...history.slice(1),
    ]);
    expect(state().downloadList[0]).not.toHaveProperty("speed");
    expect(state().downloadList[0]).not.toHaveProperty("eta");
  });

  it("bulk removal with nothing selectable ticked does nothing", async () => {
    const bridge = new FakeBridge().fail("initialize_yt_dlp", "kept");
    const { store, state } = await withHistory(bridge);
    store.toggleSelected("a");
    await store.removeSelected();
    expect(bridge.callsOf("delete_downloads")).toEqual([]);
    expect(state().noticeText).toBe("kept");
  });
});

describe("the queue", () => {
  // Each added on its own, the newest on top.
  const queue = [
    item({ id: "q3", status: "queued" }),
    item({ id: "r1", status: "downloading" }),
    item({ id: "q2", status: "queued" }),
    item({ id: "p1", status: "paused" }),
    item({ id: "f1", status: "failed", error: "boom" }),
    item({ id: "q1", status: "queued" }),
    item({ id: "p2", status: "paused" }),
    item({ id: "f2", status: "failed", error: "bang" }),
    done,
  ].map((entry, index) => ({ ...entry, downloadedAt: 1700000900 - index * 10 }));
  const withQueue = (bridge = new FakeBridge()) =>
    startedStore(bridge.on("get_app_state", () => appState({ downloads: queue })));
  const statuses = (list: DownloadItem[]) => list.map((x) => `${x.id}:${x.status}`);

  it("puts the entry that waited longest first in line, and waiting ones are selectable", async () => {
    const { store, bridge, state } = await withQueue();
    const derived = derive(state());
    expect([...derived.queuePositions]).toEqual([
      ["q1", 1],
      ["q2", 2],
      ["q3", 3],
    ]);
    expect(derived).toMatchObject({
      runningIds: ["r1"],
      queuedIds: ["q3", "q2", "q1"],
      pausedIds: ["p1", "p2"],
      failedIds: ["f1", "f2"],
    });
    store.toggleSelectAll();
    expect([...state().selectedIds]).toContain("q2");

    // The first in line starts: the others move up.
    bridge.emit("download-updated", { ...queue[5]!, status: "downloading" });
    expect([...derive(state()).queuePositions]).toEqual([
      ["q2", 1],
      ["q3", 2],
    ]);
  });

  it("pauses all: waiting ones first, then running ones, and takes the changed records", async () => {
    const bridge = new FakeBridge().on("pause_downloads", (args) =>
      (args?.ids as string[]).map((id) => item({ id, status: "paused" })),
    );
    const { store, state } = await withQueue(bridge);
    store.toggleSelected("q2");
    await store.pauseAll();
    expect(bridge.callsOf("pause_downloads")).toEqual([{ ids: ["q3", "q2", "q1", "r1"] }]);
    expect(statuses(state().downloadList)).toEqual([
      "q3:paused",
      "r1:paused",
      "q2:paused",
      "p1:paused",
      "f1:failed",
      "q1:paused",
      "p2:paused",
      "f2:failed",
      "d:complete",
    ]);
    expect([...state().selectedIds]).toEqual(["q2"]);
  });

  it.each([
    ["resumeAll", (s: PageStore) => s.resumeAll(), ["p2", "p1"]],
    ["retryFailed", (s: PageStore) => s.retryFailed(), ["f2", "f1"]],
  ])("%s resumes oldest first, unticks them and shows queued answers", async (_name, run, ids) => {
    // One slot was free: the first starts, the rest wait.
    const bridge = new FakeBridge().on("resume_downloads", (args) =>
      (args?.ids as string[]).map((id, index) =>
        item({ id, status: index === 0 ? "downloading" : "queued" }),
      ),
    );
    const { store, state } = await withQueue(bridge);
    store.toggleSelectAll();
    store.toggleErrorText(ids[1]!);
    await run(store);
    expect(bridge.callsOf("resume_downloads")).toEqual([{ ids }]);
    const after = new Map(state().downloadList.map((x) => [x.id, x.status]));
    expect([after.get(ids[0]!), after.get(ids[1]!)]).toEqual(["downloading", "queued"]);
    expect(state().downloadList).toHaveLength(queue.length);
    expect(ids.some((id) => state().selectedIds.has(id))).toBe(false);
    expect(state().openErrorIds.size).toBe(0);
  });

  it.each([
    ["pause_downloads", (s: PageStore) => s.pauseAll(), "Could not pause the downloads: "],
    ["resume_downloads", (s: PageStore) => s.resumeAll(), "Could not resume the downloads: "],
    [
      "resume_downloads",
      (s: PageStore) => s.retryFailed(),
      "Could not retry the failed downloads: ",
    ],
  ])("a failed %s reads %s and the error, and changes no card", async (call, run, prefix) => {
    const { store, state } = await withQueue(
      new FakeBridge().fail(call, "Download controls are unavailable"),
    );
    await run(store);
    expect(state().noticeText).toBe(`${prefix}Download controls are unavailable`);
    expect(state().noticeKind).toBe("error");
    expect(state().downloadList).toEqual(queue);
  });

  it("sends no batch with nothing to act on", async () => {
    const { store, bridge } = await startedStore(
      new FakeBridge().on("get_app_state", () => appState({ downloads: [done] })),
    );
    await store.pauseAll();
    await store.resumeAll();
    await store.retryFailed();
    expect(bridge.callsOf("pause_downloads")).toEqual([]);
    expect(bridge.callsOf("resume_downloads")).toEqual([]);
  });

  it("starts a batch top to bottom, and its marks say so, also after a restart", async () => {
    const batch = ["b1", "b2", "b3", "b4", "b5"];
    // Two slots free: the first two run, the rest wait in the order sent.
    const bridge = new FakeBridge().on("start_downloads", (args) =>
      (args?.items as Array<{ url: string }>).map((entry, index) =>
        item({
          id: batch[index]!,
          url: entry.url,
          status: index < 2 ? "downloading" : "queued",
          downloadedAt: 1700001000,
        }),
      ),
    );
    const { store, state } = await withQueue(bridge);
    store.setUrlText(batch.map((id) => `https://example.com/${id}`).join("\n"));
    await store.submitDownload();
    expect(bridge.callsOf("start_downloads")[0]?.items).toEqual(
      batch.map((id) => ({ url: `https://example.com/${id}` })),
    );
    expect(
      state()
        .downloadList.slice(0, 5)
        .map((x) => x.id),
    ).toEqual(batch);
    // Those that waited before come first, then the batch from its top.
    expect([...derive(state()).queuePositions]).toEqual([
      ["q1", 1],
      ["q2", 2],
      ["q3", 3],
      ["b3", 4],
      ["b4", 5],
      ["b5", 6],
    ]);

    // After a restart the backend starts one time's entries from the top too.
    const reloaded = await startedStore(
      new FakeBridge().on("get_app_state", () =>
        appState({ downloads: [...state().downloadList] }),
      ),
    );
    expect([...derive(reloaded.state()).queuePositions]).toEqual([
      ["q1", 1],
      ["q2", 2],
      ["q3", 3],
      ["b3", 4],
      ["b4", 5],
      ["b5", 6],
    ]);
  });

  it("a single resume may answer queued, and a waiting entry can be paused and removed", async () => {
    const bridge = new FakeBridge().on("resume_download", (args) =>
      item({ id: String(args?.id), status: "queued" }),
    );
    const { store, state } = await withQueue(bridge);
    await store.resumeItem(queue[3]!);
    expect(state().downloadList[3]?.status).toBe("queued");
    // It began to wait last, so it starts after those that waited before it.
    expect(derive(state()).queuePositions.get("p1")).toBe(4);

    await store.pauseItem(queue[0]!);
    expect(bridge.callsOf("pause_download")).toEqual([{ id: "q3" }]);
    await store.removeItem(queue[2]!);
    expect(bridge.callsOf("delete_downloads")).toEqual([{ ids: ["q2"] }]);
  });
});

describe("download settings", () => {
  it("stores the limit in KiB/s and keeps the chosen unit", async () => {
    const { store, bridge, state } = await startedStore();
    await store.chooseSpeedUnit("MB/s");
    await store.setSpeedLimit(2.5, "MB/s");
    // Another unit shows the same limit; it saves nothing.
    await store.chooseSpeedUnit("KB/s");
    await store.setSpeedLimit(300, "KB/s");
    await store.chooseSpeedUnit(null);
    await store.chooseSpeedUnit("KB/s");
    expect(
      bridge
        .callsOf("save_settings")
        .map((args) => (args?.settings as { speedLimitKiB: number }).speedLimitKiB),
    ).toEqual([1024, 2560, 300, 0, 500]);
    expect(state().speedLimitUnit).toBe("KB/s");
    await store.changeSetting("maxConcurrentDownloads", 7);
    expect(bridge.callsOf("save_settings").at(-1)).toEqual({
      settings: settings({ maxConcurrentDownloads: 7, speedLimitKiB: 500 }),
    });
  });

  it.each([
    [
      "Choose from 1 to 10 downloads at once",
      (s: PageStore) => s.changeSetting("maxConcurrentDownloads", 11),
    ],
    [
      "Enter a speed limit from 0 to 1000000 KiB/s",
      (s: PageStore) => s.setSpeedLimit(2000, "MB/s"),
    ],
  ])("shows the refusal %j and keeps the value", async (text, change) => {
    const { store, state } = await startedStore(new FakeBridge().fail("save_settings", text));
    await change(store);
    expect(state()).toMatchObject({ noticeText: text, noticeKind: "error" });
    expect(state().currentSettings).not.toEqual(settings());
  });
});
