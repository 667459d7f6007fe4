// SPDX-License-Identifier: GPL-3.0-or-later
import { afterEach, describe, expect, it } from "vitest";
import { createBackend, errorText, windowBridge, type Backend } from "../src/bridge";
import { FakeBridge, item, preview, settings } from "./fakeBridge";

describe("createBackend", () => {
  const cases: Array<
    [
      string,
      (backend: Backend) => Promise<unknown>,
      string,
      string,
      Record<string, unknown> | undefined,
    ]
  > = [
    ["getAppState", (b) => b.getAppState(), "invoke", "get_app_state", undefined],
    [
      "initializeYtDlp",
      (b) => b.initializeYtDlp(true),
      "invoke",
      "initialize_yt_dlp",
      { checkForUpdate: true },
    ],
    ["getFfmpegStatus", (b) => b.getFfmpegStatus(), "invoke", "get_ffmpeg_status", undefined],
    [
      "getVideoPreview",
      (b) => b.getVideoPreview("https://v.test/1"),
      "invoke",
      "get_video_preview",
      { url: "https://v.test/1" },
    ],
    [
      "cancelVideoPreview",
      (b) => b.cancelVideoPreview("https://v.test/1"),
      "invoke",
      "cancel_video_preview",
      { url: "https://v.test/1" },
    ],
    [
      "startDownload",
      (b) => b.startDownload("https://v.test/1", { quality: "720", format: "webm" }, preview()),
      "invoke",
      "start_download",
      { url: "https://v.test/1", options: { quality: "720", format: "webm" }, preview: preview() },
    ],
    [
      "startDownload without preview",
      (b) => b.startDownload("https://v.test/1", { quality: "best", format: "mp4" }, null),
      "invoke",
      "start_download",
      { url: "https://v.test/1", options: { quality: "best", format: "mp4" }, preview: null },
    ],
    ["pauseDownload", (b) => b.pauseDownload("7-1"), "invoke", "pause_download", { id: "7-1" }],
    ["resumeDownload", (b) => b.resumeDownload("7-1"), "invoke", "resume_download", { id: "7-1" }],
    [
      "deleteDownloads",
      (b) => b.deleteDownloads(["7-1", "7-2"]),
      "invoke",
      "delete_downloads",
      { ids: ["7-1", "7-2"] },
    ],
    [
      "restoreDownloads",
      (b) => b.restoreDownloads(["7-2", "7-1"]),
      "invoke",
      "restore_downloads",
      { ids: ["7-2", "7-1"] },
    ],
    [
      "pauseDownloads",
      (b) => b.pauseDownloads(["7-1", "7-2"]),
      "invoke",
      "pause_downloads",
      { ids: ["7-1", "7-2"] },
    ],
    [
      "resumeDownloads",
      (b) => b.resumeDownloads(["7-2"]),
      "invoke",
      "resume_downloads",
      { ids: ["7-2"] },
    ],
    [
      "saveSettings",
      (b) => b.saveSettings(settings()),
      "invoke",
      "save_settings",
      { settings: settings() },
    ],
    [
      "chooseDownloadDirectory",
      (b) => b.chooseDownloadDirectory(),
      "invoke",
      "choose_download_directory",
      undefined,
    ],
    ["chooseImportFile", (b) => b.chooseImportFile(), "invoke", "choose_import_file", undefined],
    [
      "chooseExportFile",
      (b) => b.chooseExportFile("csv"),
      "invoke",
      "choose_export_file",
      { format: "csv" },
    ],
    [
      "importAddresses",
      (b) => b.importAddresses("/v/list.txt"),
      "invoke",
      "import_addresses",
      { path: "/v/list.txt" },
    ],
    [
      "exportHistory",
      (b) => b.exportHistory("/v/h.json", "json"),
      "invoke",
      "export_history",
      { path: "/v/h.json", format: "json" },
    ],
    ["closeWindow", (b) => b.closeWindow(), "shell", "window.close", undefined],
    ["minimizeWindow", (b) => b.minimizeWindow(), "shell", "window.minimize", undefined],
    [
      "toggleMaximizeWindow",
      (b) => b.toggleMaximizeWindow(),
      "shell",
      "window.toggleMaximize",
      undefined,
    ],
    [
      "openPath",
      (b) => b.openPath("/v/a b.mp4"),
      "shell",
      "opener.openPath",
      { path: "/v/a b.mp4" },
    ],
    [
      "revealItem",
      (b) => b.revealItem("/v/a b.mp4"),
      "shell",
      "opener.revealItem",
      { path: "/v/a b.mp4" },
    ],
  ];

  it.each(cases)("%s calls %s %s", async (_name, call, kind, name, args) => {
    const bridge = new FakeBridge();
    await call(createBackend(bridge));
    expect(bridge.calls).toEqual([{ kind, name, args }]);
  });

  it("passes the backend's error text through unchanged", async () => {
    const bridge = new FakeBridge().fail("delete_downloads", "Download history is unavailable");
    await expect(createBackend(bridge).deleteDownloads(["x"])).rejects.toThrow(
      /^Download history is unavailable$/,
    );
  });

  it("subscribes to download-updated and unsubscribes", () => {
    const bridge = new FakeBridge();
    const seen: unknown[] = [];
    const stop = createBackend(bridge).onDownloadUpdated((payload) => seen.push(payload));
    bridge.emit("download-updated", item({ id: "e" }));
    bridge.emit("other-event", item({ id: "o" }));
    stop();
    bridge.emit("download-updated", item({ id: "late" }));
    expect(seen).toEqual([item({ id: "e" })]);
  });
});

describe("errorText", () => {
  it.each([
    [new Error("Invalid URL"), "Invalid URL"],
    [new TypeError("Load failed"), "Load failed"],
    ["Command foo not found", "Command foo not found"],
    [{ message: "from a plain object" }, "from a plain object"],
    [42, "42"],
    [null, "null"],
  ])("%s reads %j", (error, text) => {
    expect(errorText(error)).toBe(text);
  });
});

describe("windowBridge", () => {
  afterEach(() => {
    delete window.pellora;
  });

  it("uses the injected bridge", () => {
    const bridge = new FakeBridge();
    window.pellora = bridge;
    expect(windowBridge()).toBe(bridge);
  });

  it("fails every call with one clear text outside the program", async () => {
    const backend = createBackend(windowBridge());
    await expect(backend.getAppState()).rejects.toThrow("Pellora's native bridge is not available");
    await expect(backend.closeWindow()).rejects.toThrow("Pellora's native bridge is not available");
    expect(() => backend.onDownloadUpdated(() => {})()).not.toThrow();
  });
});
