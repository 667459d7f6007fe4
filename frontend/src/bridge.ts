// SPDX-License-Identifier: GPL-3.0-or-later
// The only module that reaches the native side. It wraps `window.pellora`
// (see docs/bridge.md) in one typed function per command and shell operation.
import type {
  AppSettings,
  DependencyStatus,
  DownloadItem,
  DownloadOptions,
  ExportFormat,
  ImportedAddresses,
  WhenDoneAction,
  WhenDoneEvent,
  InitialAppState,
  JsRuntimeStatus,
  ManagedTool,
  PlaylistEntry,
  ToolProgress,
  ToolRefusal,
  VideoPreview,
  Watch,
} from "./types";

export interface PelloraBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  shell(operation: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
}

declare global {
  interface Window {
    pellora?: PelloraBridge;
  }
}

export interface Backend {
  getAppState(): Promise<InitialAppState>;
  initializeYtDlp(checkForUpdate: boolean): Promise<string>;
  getFfmpegStatus(): Promise<DependencyStatus>;
  getJsRuntimeStatus(): Promise<JsRuntimeStatus>;
  provideJsRuntime(): Promise<JsRuntimeStatus>;
  getVideoPreview(url: string): Promise<VideoPreview>;
  /** Stops the running probes for the address; each then fails with "Preview cancelled". */
  cancelVideoPreview(url: string): Promise<void>;
  startDownload(
    url: string,
    options: DownloadOptions,
    preview: VideoPreview | null,
  ): Promise<DownloadItem>;
  /** One record per item, in order; `folder` names a subfolder of the save folder. */
  startDownloads(
    items: PlaylistEntry[],
    options: DownloadOptions,
    folder: string | null,
  ): Promise<DownloadItem[]>;
  pauseDownload(id: string): Promise<void>;
  resumeDownload(id: string): Promise<DownloadItem>;
  /** Each answers the records that changed; ids not in the history are skipped. */
  pauseDownloads(ids: string[]): Promise<DownloadItem[]>;
  resumeDownloads(ids: string[]): Promise<DownloadItem[]>;
  /** Removes the records in one history write; on an error none is removed. */
  deleteDownloads(ids: string[]): Promise<void>;
  /**
   * Puts records removed in the last few seconds back where they were, in one
   * history write; on an error none is restored.
   */
  restoreDownloads(ids: string[]): Promise<void>;
  saveSettings(settings: AppSettings): Promise<void>;
  chooseDownloadDirectory(): Promise<string | null>;
  /** The browser values whose profile folder exists on this computer. */
  getBrowserProfiles(): Promise<string[]>;
  /** The browsers installed here that find Pellora's browser host. */
  getBrowserHosts(): Promise<string[]>;
  /** The file chooser, at the save folder: a list to import, or null when closed. */
  chooseImportFile(): Promise<string | null>;
  /** Where to export the history to, or null when the chooser was closed. */
  chooseExportFile(format: ExportFormat): Promise<string | null>;
  /** The addresses of a text file, one a line, and how many lines held none. */
  importAddresses(path: string): Promise<ImportedAddresses>;
  exportHistory(path: string, format: ExportFormat): Promise<void>;
  setWhenDone(action: WhenDoneAction): Promise<void>;
  onWhenDone(handler: (event: WhenDoneEvent) => void): () => void;
  closeWindow(): Promise<void>;
  minimizeWindow(): Promise<void>;
  toggleMaximizeWindow(): Promise<void>;
  openPath(path: string): Promise<void>;
  revealItem(path: string): Promise<void>;
  /** A web page with the default browser; only http and https addresses are taken. */
  openPage(url: string): Promise<void>;
  /** Lists the source and watches it; with `downloadExisting` what it lists now is queued too. */
  addWatch(
    url: string,
    options: DownloadOptions,
    everyHours: number,
    downloadExisting: boolean,
  ): Promise<Watch>;
  removeWatch(id: string): Promise<void>;
  /** The number of new videos queued. */
  checkWatch(id: string): Promise<number>;
  onDownloadUpdated(handler: (item: DownloadItem) => void): () => void;
  onWatchUpdated(handler: (watch: Watch) => void): () => void;
  onToolProgress(handler: (progress: ToolProgress) => void): () => void;
  onToolRefused(handler: (refusal: ToolRefusal) => void): () => void;
  /** An update check of the tool found no network; the version at hand stands. */
  onToolOffline(handler: (tool: ManagedTool) => void): () => void;
  /** Addresses given to `pellora` on a command line, this start's or a later one's. */
  onAddressesOpened(handler: (urls: string[]) => void): () => void;
  /** The clipboard's one web address, read as the window gained focus. */
  onClipboardAddress(handler: (url: string) => void): () => void;
  /** What was typed in the window before the page listened for it, once. */
  onTypedEarly(handler: (text: string) => void): () => void;
  /** The desktop closes the window while downloads run or wait: ask first. */
  onCloseRequested(handler: () => void): () => void;
}

/** The text the page shows for a failed call: the backend's message unchanged. */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  if (
    error &&
    typeof error === "object" &&
    "message" in error &&
    typeof error.message === "string"
  ) {
    return error.message;
  }
  return String(error);
}

// Outside the program's window (a plain browser) every call fails with one clear text.
const missingBridge: PelloraBridge = {
  invoke: () => Promise.reject(new Error("Pellora's native bridge is not available")),
  shell: () => Promise.reject(new Error("Pellora's native bridge is not available")),
  listen: () => () => {},
};

export function windowBridge(): PelloraBridge {
  return window.pellora ?? missingBridge;
}

export function createBackend(bridge: PelloraBridge): Backend {
  const invoke = <T>(command: string, args?: Record<string, unknown>) =>
    bridge.invoke(command, args) as Promise<T>;
  const shell = async (operation: string, args?: Record<string, unknown>) => {
    await bridge.shell(operation, args);
  };
  return {
    getAppState: () => invoke<InitialAppState>("get_app_state"),
    initializeYtDlp: (checkForUpdate) => invoke<string>("initialize_yt_dlp", { checkForUpdate }),
    getFfmpegStatus: () => invoke<DependencyStatus>("get_ffmpeg_status"),
    getJsRuntimeStatus: () => invoke<JsRuntimeStatus>("get_js_runtime_status"),
    provideJsRuntime: () => invoke<JsRuntimeStatus>("provide_js_runtime"),
    getVideoPreview: (url) => invoke<VideoPreview>("get_video_preview", { url }),
    cancelVideoPreview: async (url) => {
      await invoke("cancel_video_preview", { url });
    },
    startDownload: (url, options, preview) =>
      invoke<DownloadItem>("start_download", { url, options, preview }),
    startDownloads: (items, options, folder) =>
      invoke<DownloadItem[]>("start_downloads", { items, options, folder }),
    pauseDownload: async (id) => {
      await invoke("pause_download", { id });
    },
    resumeDownload: (id) => invoke<DownloadItem>("resume_download", { id }),
    pauseDownloads: (ids) => invoke<DownloadItem[]>("pause_downloads", { ids }),
    resumeDownloads: (ids) => invoke<DownloadItem[]>("resume_downloads", { ids }),
    deleteDownloads: async (ids) => {
      await invoke("delete_downloads", { ids });
    },
    restoreDownloads: async (ids) => {
      await invoke("restore_downloads", { ids });
    },
    saveSettings: async (settings) => {
      await invoke("save_settings", { settings });
    },
    chooseDownloadDirectory: () => invoke<string | null>("choose_download_directory"),
    getBrowserProfiles: () => invoke<string[]>("get_browser_profiles"),
    getBrowserHosts: () => invoke<string[]>("get_browser_hosts"),
    chooseImportFile: () => invoke<string | null>("choose_import_file"),
    chooseExportFile: (format) => invoke<string | null>("choose_export_file", { format }),
    importAddresses: (path) => invoke<ImportedAddresses>("import_addresses", { path }),
    exportHistory: (path, format) => invoke<void>("export_history", { path, format }),
    setWhenDone: (action) => invoke<void>("set_when_done", { action }),
    closeWindow: () => shell("window.close"),
    minimizeWindow: () => shell("window.minimize"),
    toggleMaximizeWindow: () => shell("window.toggleMaximize"),
    openPath: (path) => shell("opener.openPath", { path }),
    revealItem: (path) => shell("opener.revealItem", { path }),
    openPage: (url) => shell("opener.openPage", { url }),
    addWatch: (url, options, everyHours, downloadExisting) =>
      invoke<Watch>("add_watch", { url, options, everyHours, downloadExisting }),
    removeWatch: async (id) => {
      await invoke("remove_watch", { id });
    },
    checkWatch: (id) => invoke<number>("check_watch", { id }),
    onWatchUpdated: (handler) =>
      bridge.listen("watch-updated", (payload) => handler(payload as Watch)),
    onDownloadUpdated: (handler) =>
      bridge.listen("download-updated", (payload) => handler(payload as DownloadItem)),
    onToolProgress: (handler) =>
      bridge.listen("tool-progress", (payload) => handler(payload as ToolProgress)),
    onToolRefused: (handler) =>
      bridge.listen("tool-refused", (payload) => handler(payload as ToolRefusal)),
    onToolOffline: (handler) =>
      bridge.listen("tool-offline", (payload) => handler((payload as { tool: ManagedTool }).tool)),
    onAddressesOpened: (handler) =>
      bridge.listen("addresses-opened", (payload) => handler((payload as { urls: string[] }).urls)),
    onWhenDone: (handler) =>
      bridge.listen("when-done", (payload) => handler(payload as WhenDoneEvent)),
    onClipboardAddress: (handler) =>
      bridge.listen("clipboard-address", (payload) => handler((payload as { url: string }).url)),
    onTypedEarly: (handler) =>
      bridge.listen("typed-early", (payload) => handler((payload as { text: string }).text)),
    onCloseRequested: (handler) => bridge.listen("close-requested", () => handler()),
  };
}
