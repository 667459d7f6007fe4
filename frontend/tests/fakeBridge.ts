// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for window.pellora: records every call and answers from
// per-command responders that a test may replace.
import type { PelloraBridge } from "../src/bridge";
import type {
  AppSettings,
  DependencyStatus,
  DownloadItem,
  InitialAppState,
  JsRuntimeStatus,
  VideoPreview,
  Watch,
} from "../src/types";

export interface Call {
  kind: "invoke" | "shell";
  name: string;
  args: Record<string, unknown> | undefined;
}

type Responder = (args: Record<string, unknown> | undefined) => unknown;

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(error: unknown): void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export const settings = (overrides: Partial<AppSettings> = {}): AppSettings => ({
  alwaysCheckUpdates: true,
  saveDirectory: "/home/ada/Downloads",
  useBrowserCookies: false,
  cookieBrowser: "chrome",
  maxConcurrentDownloads: 3,
  speedLimitKiB: 0,
  subtitleLanguages: "",
  embedMetadata: true,
  embedThumbnail: true,
  embedChapters: true,
  fileNameTemplate: "%(title).180B [%(id)s].%(ext)s",
  ytDlpChannel: "stable",
  audioQuality: "best",
  sponsorBlock: "off",
  sponsorBlockCategories: ["sponsor", "selfpromo", "interaction"],
  squareAudioCover: true,
  ...overrides,
});

export const item = (overrides: Partial<DownloadItem> = {}): DownloadItem => ({
  id: "1700000000-1",
  url: "https://videos.test/watch/1",
  title: "A clip",
  filePath: null,
  status: "complete",
  error: null,
  downloadedAt: 1700000000,
  thumbnailUrl: null,
  quality: "1080",
  format: "mp4",
  progress: null,
  ...overrides,
});

/** The page tests' history: one entry of each state, newest first. */
export const running = item({
  id: "a",
  title: "Running clip",
  status: "downloading",
  progress: 42.5,
});
export const waiting = item({ id: "q", title: "Waiting clip", status: "queued" });
export const paused = item({
  id: "b",
  title: "Paused clip",
  status: "paused",
  progress: 42.6,
  url: "https://videos.test/watch/2",
});
export const failed = item({
  id: "c",
  title: "Failed clip",
  status: "failed",
  error: "HTTP Error 403: Forbidden",
});
export const done = item({
  id: "d",
  title: "Done clip",
  url: "https://videos.test/watch?v=d",
  filePath: "/home/ada/Videos/Done clip.mp4",
  thumbnailUrl: "https://img.test/d.jpg",
});
export const history = [running, paused, failed, done];

export const preview = (overrides: Partial<VideoPreview> = {}): VideoPreview => ({
  title: "Sunset timelapse",
  thumbnailUrl: null,
  duration: 75,
  supportedQualities: ["best", "1080", "720"],
  supportedFormats: ["mp4", "webm", "mp3"],
  ...overrides,
});

export const ffmpeg = (overrides: Partial<DependencyStatus> = {}): DependencyStatus => ({
  installed: true,
  version: "ffmpeg version 5.1.6",
  installGuide: "sudo apt install ffmpeg",
  ...overrides,
});

export const jsRuntime = (overrides: Partial<JsRuntimeStatus> = {}): JsRuntimeStatus => ({
  usable: true,
  name: "Deno",
  version: "2.9.6",
  managed: true,
  installGuide: "Install Deno and check again.",
  ...overrides,
});

export const appState = (overrides: Partial<InitialAppState> = {}): InitialAppState => ({
  settings: settings(),
  downloads: [],
  ytDlpVersion: "2025.01.15",
  ...overrides,
});

export const watch = (overrides: Partial<Watch> = {}): Watch => ({
  id: "1800000000-5",
  url: "https://videos.test/feed",
  title: "Harbour feed",
  folder: "Harbour feed",
  everyHours: 6,
  lastCheckedAt: 1800000000,
  lastError: null,
  seenCount: 12,
  newCount: 0,
  ...overrides,
});

export class FakeBridge implements PelloraBridge {
  readonly calls: Call[] = [];
  readonly listeners = new Map<string, Set<(payload: unknown) => void>>();
  private readonly responders = new Map<string, Responder>([
    ["get_app_state", () => appState()],
    ["initialize_yt_dlp", () => "2025.02.01"],
    ["get_ffmpeg_status", () => ffmpeg()],
    ["get_js_runtime_status", () => jsRuntime()],
    ["provide_js_runtime", () => jsRuntime()],
    ["get_video_preview", () => preview()],
    ["cancel_video_preview", () => null],
    [
      "start_download",
      (args) => item({ id: "1800000000-7", status: "downloading", url: String(args?.url) }),
    ],
    [
      "start_downloads",
      (args) =>
        (args?.items as Array<{ url: string; title?: string | null }>).map((entry, index) =>
          item({
            id: `1800000000-${index + 100}`,
            status: index < 3 ? "downloading" : "queued",
            url: entry.url,
            title: entry.title ?? "videos.test",
          }),
        ),
    ],
    [
      "add_watch",
      (args) =>
        watch({ url: String(args?.url), everyHours: Number(args?.everyHours), seenCount: 2 }),
    ],
    ["remove_watch", () => null],
    ["check_watch", () => 0],
    ["pause_download", () => null],
    ["resume_download", (args) => item({ id: String(args?.id), status: "downloading" })],
    ["pause_downloads", () => []],
    ["resume_downloads", () => []],
    ["delete_downloads", () => null],
    ["restore_downloads", () => null],
    ["save_settings", () => null],
    ["choose_download_directory", () => null],
    ["choose_import_file", () => null],
    ["choose_export_file", () => null],
    ["import_addresses", () => ({ addresses: [], skipped: 0 })],
    ["export_history", () => null],
    ["set_when_done", () => null],
    ["get_browser_profiles", () => ["chrome", "firefox"]],
    ["get_browser_hosts", () => ["firefox", "chromium"]],
    ["window.close", () => null],
    ["window.minimize", () => null],
    ["window.toggleMaximize", () => null],
    ["opener.openPath", () => null],
    ["opener.revealItem", () => null],
    ["opener.openPage", () => null],
  ]);

  /** Replaces the answer of a command or shell operation; a thrown error rejects the call. */
  on(name: string, responder: Responder): this {
    this.responders.set(name, responder);
    return this;
  }

  /** Makes a command fail with the given backend text. */
  fail(name: string, message: string): this {
    return this.on(name, () => {
      throw new Error(message);
    });
  }

  invoke(command: string, args?: Record<string, unknown>): Promise<unknown> {
    return this.answer("invoke", command, args);
  }

  shell(operation: string, args?: Record<string, unknown>): Promise<unknown> {
    return this.answer("shell", operation, args);
  }

  listen(event: string, handler: (payload: unknown) => void): () => void {
    const set = this.listeners.get(event) ?? new Set();
    set.add(handler);
    this.listeners.set(event, set);
    return () => set.delete(handler);
  }

  emit(event: string, payload: unknown): void {
    for (const handler of this.listeners.get(event) ?? []) handler(payload);
  }

  callsOf(name: string): Array<Record<string, unknown> | undefined> {
    return this.calls.filter((call) => call.name === name).map((call) => call.args);
  }

  private async answer(
    kind: Call["kind"],
    name: string,
    args?: Record<string, unknown>,
  ): Promise<unknown> {
    this.calls.push({ kind, name, args });
    const responder = this.responders.get(name);
    if (!responder) {
      throw new Error(
        kind === "shell" ? `Operation ${name} is not allowed` : `Command ${name} not found`,
      );
    }
    return responder(args);
  }
}

/** A fake backend whose history holds `downloads`. */
export const withHistory = (downloads: DownloadItem[] = history) =>
  new FakeBridge().on("get_app_state", () => appState({ downloads }));
