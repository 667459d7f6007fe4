// The page state, its derived values and every page action. Components read
// the state and call the actions; only this module calls the backend.
import { errorText, type Backend } from "./bridge";
import { copyToClipboard } from "./clipboard";
import { isHttpUrl } from "./format";
import { isYouTubeUrl, youtubeHint } from "./jsRuntime";
import type {
  AppSettings,
  DependencyStatus,
  DownloadItem,
  DownloadOptions,
  JsRuntimeStatus,
  ManagedTool,
  VideoPreview,
} from "./types";

export type Screen = "downloads" | "settings";
export type NoticeKind = "error" | "success";

export interface PageState {
  screen: Screen;
  urlText: string;
  selectedOptions: DownloadOptions;
  preview: VideoPreview | null;
  previewError: string;
  previewLoading: boolean;
  downloadList: DownloadItem[];
  currentSettings: AppSettings | null;
  ytDlpVersionText: string;
  ffmpegStatus: DependencyStatus | null;
  ffmpegChecking: boolean;
  installGuideOpen: boolean;
  jsRuntimeStatus: JsRuntimeStatus | null;
  jsRuntimeChecking: boolean;
  jsRuntimeFetching: boolean;
  jsRuntimeError: string;
  youtubeHintText: string;
  youtubeHintShown: boolean;
  submitting: boolean;
  ytDlpBusy: boolean;
  // While a managed tool is fetched: its whole percent, when the size is known.
  toolPercent: Partial<Record<ManagedTool, number>>;
  // Why a managed copy was not run, for the tools card.
  toolRefusal: Partial<Record<ManagedTool, string>>;
  noticeText: string;
  noticeKind: NoticeKind;
  // The notice is a failed yt-dlp check that "Try again" repeats.
  noticeRetry: boolean;
  initialLoadDone: boolean;
  selectedIds: ReadonlySet<string>;
}

export const initialState: PageState = {
  screen: "downloads",
  urlText: "",
  selectedOptions: { quality: "best", format: "mp4" },
  preview: null,
  previewError: "",
  previewLoading: false,
  downloadList: [],
  currentSettings: null,
  ytDlpVersionText: "Checking…",
  ffmpegStatus: null,
  ffmpegChecking: false,
  installGuideOpen: false,
  jsRuntimeStatus: null,
  jsRuntimeChecking: false,
  jsRuntimeFetching: false,
  jsRuntimeError: "",
  youtubeHintText: "",
  youtubeHintShown: false,
  submitting: false,
  ytDlpBusy: false,
  toolPercent: {},
  toolRefusal: {},
  noticeText: "",
  noticeKind: "error",
  noticeRetry: false,
  initialLoadDone: false,
  selectedIds: new Set(),
};

export const PROBE_DELAY_MS = 650;
// A success notice is read at a glance; errors stay until the next action.
export const SUCCESS_NOTICE_MS = 4000;

const notice = (
  noticeText: string,
  noticeKind: NoticeKind = "error",
  noticeRetry = false,
): Pick<PageState, "noticeText" | "noticeKind" | "noticeRetry"> => ({
  noticeText,
  noticeKind,
  noticeRetry,
});
const noNotice = notice("");

export interface Derived {
  completeCount: number;
  selectableItems: DownloadItem[];
  selectedCount: number;
  allSelected: boolean;
  /** An address is typed but its preview waits for yt-dlp to be ready. */
  previewWaiting: boolean;
}

// The last answer, reused while the list and the selection are the same
// objects: every render asks, and a long history makes each count a full pass.
let lastDerived: {
  list: DownloadItem[];
  ids: ReadonlySet<string>;
  counts: Omit<Derived, "previewWaiting">;
} | null = null;

export function derive(state: PageState): Derived {
  const { downloadList: list, selectedIds: ids } = state;
  // The list-wide counts walk the whole history: only a new list or
  // selection computes them again.
  if (lastDerived?.list !== list || lastDerived.ids !== ids)
    lastDerived = { list, ids, counts: listCounts(state) };
  return {
    ...lastDerived.counts,
    previewWaiting: state.ytDlpBusy && isHttpUrl(state.urlText.trim()),
  };
}

function listCounts(state: PageState): Omit<Derived, "previewWaiting"> {
  const selectableItems = state.downloadList.filter((item) => item.status !== "downloading");
  const selectedCount = selectableItems.filter((item) => state.selectedIds.has(item.id)).length;
  return {
    completeCount: state.downloadList.filter((item) => item.status === "complete").length,
    selectableItems,
    selectedCount,
    allSelected: selectableItems.length > 0 && selectedCount === selectableItems.length,
  };
}

/** Keeps the chosen quality and format when the new video offers them. */
export function reconcileOptions(options: DownloadOptions, preview: VideoPreview): DownloadOptions {
  const pick = (current: string, offered: string[], fallback: string) =>
    offered.includes(current) ? current : (offered[0] ?? fallback);
  return {
    quality: pick(options.quality, preview.supportedQualities, "best"),
    format: pick(options.format, preview.supportedFormats, "mp4"),
  };
}

/** Replaces every item with the payload's id in place, or puts the payload first. */
export function mergeItem(list: DownloadItem[], item: DownloadItem): DownloadItem[] {
  return list.some((existing) => existing.id === item.id)
    ? list.map((existing) => (existing.id === item.id ? item : existing))
    : [item, ...list];
}

const without = (ids: ReadonlySet<string>, remove: Iterable<string>): ReadonlySet<string> => {
  const next = new Set(ids);
  for (const id of remove) next.delete(id);
  return next;
};

const hasFile = (item: DownloadItem): item is DownloadItem & { filePath: string } =>
  item.status === "complete" && !!item.filePath;

type Patch = Partial<PageState> | ((state: PageState) => Partial<PageState>);

export class PageStore {
  private state: PageState = initialState;
  private readonly listeners = new Set<() => void>();
  private disposed = false;
  private probeGeneration = 0;
  private probeTimer: ReturnType<typeof setTimeout> | undefined;
  private unlisten: (() => void) | undefined;
  private noticeTimer: ReturnType<typeof setTimeout> | undefined;
  // What the last yt-dlp check asked for, so that "Try again" repeats it.
  private lastYtDlpCheck: { checkForUpdate: boolean; successNotice?: string } = {
    checkForUpdate: false,
  };

  constructor(private readonly backend: Backend) {
    this.state = this.restartProbe(initialState);
  }

  getState(): PageState {
    return this.state;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Start-up: the three requests go out together. */
  start(): void {
    void this.loadAppState();
    this.backend.getFfmpegStatus().then(
      (ffmpegStatus) => this.set({ ffmpegStatus }),
      () => this.set({ ffmpegStatus: null }),
    );
    const stops = [
      this.backend.onDownloadUpdated((item) =>
        this.set((s) => ({ downloadList: mergeItem(s.downloadList, item) })),
      ),
      this.backend.onToolProgress(({ tool, percent }) =>
        this.set((s) => ({ toolPercent: { ...s.toolPercent, [tool]: percent } })),
      ),
      this.backend.onToolRefused(({ tool, text }) =>
        this.set((s) => ({ toolRefusal: { ...s.toolRefusal, [tool]: text } })),
      ),
    ];
    const unlisten = () => stops.forEach((stop) => stop());
    if (this.disposed) unlisten();
    else this.unlisten = unlisten;
  }

  /** Late answers are ignored from here on. */
  dispose(): void {
    this.disposed = true;
    clearTimeout(this.probeTimer);
    this.probeTimer = undefined;
    clearTimeout(this.noticeTimer);
    this.noticeTimer = undefined;
    this.unlisten?.();
    this.unlisten = undefined;
    this.listeners.clear();
  }

  // Plain state changes.
  showSettings = () => this.showScreen("settings");
  showDownloads = () => this.showScreen("downloads");
  setUrlText = (urlText: string) => this.set({ urlText });
  setQuality = (quality: string) =>
    this.set((s) => ({ selectedOptions: { ...s.selectedOptions, quality } }));
  setFormat = (format: string) =>
    this.set((s) => ({ selectedOptions: { ...s.selectedOptions, format } }));
  toggleInstallGuide = () => this.set((s) => ({ installGuideOpen: !s.installGuideOpen }));

  /** A link or address dropped on the window is taken as if it had been typed. */
  dropAddress = (text: string) => {
    const address = text.trim();
    if (address) this.set({ screen: "downloads", urlText: address });
  };

  /** Copies a text the user needs (an error) and says whether that worked. */
  copyText = async (text: string): Promise<void> => {
    try {
      await copyToClipboard(text);
      this.set(notice("Copied the error text", "success"));
    } catch (error) {
      this.set(notice(`Could not copy the error text: ${errorText(error)}`));
    }
  };

  retryYtDlp = async (): Promise<void> => {
    this.set({ ytDlpBusy: true, ...noNotice });
    const { checkForUpdate, successNotice } = this.lastYtDlpCheck;
    await this.runYtDlpCheck(checkForUpdate, successNotice);
  };

  // A failed window operation has nowhere to be reported and changes nothing.
  closeWindow = () => void this.backend.closeWindow().catch(() => {});
  minimizeWindow = () => void this.backend.minimizeWindow().catch(() => {});
  toggleMaximizeWindow = () => void this.backend.toggleMaximizeWindow().catch(() => {});

  submitDownload = async (): Promise<void> => {
    const { urlText, submitting, selectedOptions, preview } = this.state;
    const url = urlText.trim();
    if (!url || submitting) return;
    this.set({ ...noNotice, submitting: true });
    try {
      const item = await this.backend.startDownload(url, selectedOptions, preview);
      this.set((s) => ({ downloadList: [item, ...s.downloadList], urlText: "", preview: null }));
    } catch (error) {
      this.set(notice(errorText(error)));
    } finally {
      this.set({ submitting: false });
    }
  };

  applySettings = async (settings: AppSettings): Promise<void> => {
    this.set({ currentSettings: settings });
    try {
      await this.backend.saveSettings(settings);
      this.set(notice("Settings saved", "success"));
    } catch (error) {
      this.set(notice(errorText(error)));
    }
  };

  /** Builds the whole record from the current settings with one field changed. */
  changeSetting = <K extends keyof AppSettings>(key: K, value: AppSettings[K]): Promise<void> => {
    const current = this.state.currentSettings;
    if (!current) return Promise.resolve();
    return this.applySettings({ ...current, [key]: value });
  };

  chooseSaveFolder = async (): Promise<void> => {
    if (!this.state.currentSettings) return;
    let folder: string | null;
    try {
      folder = await this.backend.chooseDownloadDirectory();
    } catch {
      return;
    }
    if (folder && !this.disposed) await this.changeSetting("saveDirectory", folder);
  };

  checkYtDlpNow = async (): Promise<void> => {
    this.set({ ytDlpBusy: true, ...noNotice });
    await this.runYtDlpCheck(true, "yt-dlp is up to date");
  };

  recheckFfmpeg = async (): Promise<void> => {
    this.set({ ffmpegChecking: true });
    try {
      const ffmpegStatus = await this.backend.getFfmpegStatus();
      this.set({ ffmpegStatus });
    } catch (error) {
      this.set(notice(`Could not check FFmpeg: ${errorText(error)}`));
    } finally {
      this.set({ ffmpegChecking: false });
    }
  };

  recheckJsRuntime = async (quietly = false): Promise<void> => {
    this.set({ jsRuntimeChecking: true });
    try {
      const jsRuntimeStatus = await this.backend.getJsRuntimeStatus();
      this.set({ jsRuntimeStatus });
    } catch (error) {
      if (!quietly) {
        this.set({ noticeText: `Could not check the JavaScript runtime: ${errorText(error)}` });
      }
    } finally {
      this.set({ jsRuntimeChecking: false });
    }
  };

  /** Fetches Deno in the background when no runtime is usable; the backend decides. */
  provideJsRuntime = async (): Promise<void> => {
    if (this.state.jsRuntimeFetching || this.state.jsRuntimeStatus?.usable) return;
    this.set({ jsRuntimeFetching: true, jsRuntimeError: "" });
    try {
      const jsRuntimeStatus = await this.backend.provideJsRuntime();
      this.set({ jsRuntimeStatus });
    } catch (error) {
      this.set({ jsRuntimeError: errorText(error) });
      if (!this.state.jsRuntimeStatus) void this.recheckJsRuntime(true);
    } finally {
      this.set((s) => ({
        jsRuntimeFetching: false,
        toolPercent: { ...s.toolPercent, deno: undefined },
      }));
    }
  };

  playItem = async (item: DownloadItem): Promise<void> => {
    if (!hasFile(item)) return;
    await this.attempt("Could not open the video: ", () => this.backend.openPath(item.filePath));
  };

  revealItem = async (item: DownloadItem): Promise<void> => {
    if (!hasFile(item)) return;
    await this.attempt("Could not open the video's folder: ", () =>
      this.backend.revealItem(item.filePath),
    );
  };

  removeItem = async (item: DownloadItem): Promise<void> => {
    if (item.status === "downloading") return;
    await this.attempt(
      "Could not remove this download: ",
      () => this.backend.deleteDownload(item.id),
      () => this.forget([item.id]),
    );
  };

  pauseItem = async (item: DownloadItem): Promise<void> => {
    await this.attempt("Could not pause this download: ", () =>
      this.backend.pauseDownload(item.id),
    );
  };

  resumeItem = async (item: DownloadItem): Promise<void> => {
    await this.attempt(
      "Could not resume this download: ",
      () => this.backend.resumeDownload(item.id),
      (resumed) =>
        this.set((s) => ({
          downloadList: s.downloadList.map((existing) =>
            existing.id === resumed.id ? resumed : existing,
          ),
          selectedIds: without(s.selectedIds, [resumed.id]),
        })),
    );
  };

  toggleSelected = (id: string) =>
    this.set((s) => {
      const selectedIds = new Set(s.selectedIds);
      if (!selectedIds.delete(id)) selectedIds.add(id);
      return { selectedIds };
    });

  toggleSelectAll = () =>
    this.set((s) => {
      const { allSelected, selectableItems } = derive(s);
      return { selectedIds: new Set(allSelected ? [] : selectableItems.map((item) => item.id)) };
    });

  removeSelected = async (): Promise<void> => {
    const ids = derive(this.state)
      .selectableItems.filter((item) => this.state.selectedIds.has(item.id))
      .map((item) => item.id);
    if (ids.length === 0) return;
    await this.attempt(
      "Could not remove the selected downloads: ",
      () => Promise.all(ids.map((id) => this.backend.deleteDownload(id))),
      () => this.forget(ids, true),
    );
  };

  private async loadAppState(): Promise<void> {
    let loaded;
    try {
      loaded = await this.backend.getAppState();
    } catch (error) {
      this.set({ ...notice(errorText(error)), initialLoadDone: true });
      return;
    }
    this.set({
      downloadList: loaded.downloads,
      currentSettings: loaded.settings,
      ytDlpVersionText: loaded.ytDlpVersion ?? "Not installed",
      initialLoadDone: true,
      ytDlpBusy: true,
    });
    await this.runYtDlpCheck(loaded.settings.alwaysCheckUpdates);
  }

  private async runYtDlpCheck(checkForUpdate: boolean, successNotice?: string): Promise<void> {
    this.lastYtDlpCheck = { checkForUpdate, successNotice };
    try {
      const ytDlpVersionText = await this.backend.initializeYtDlp(checkForUpdate);
      this.set(
        successNotice === undefined
          ? { ytDlpVersionText }
          : { ytDlpVersionText, ...notice(successNotice, "success") },
      );
    } catch (error) {
      this.set(notice(errorText(error), "error", true));
      if (!this.state.jsRuntimeStatus) void this.recheckJsRuntime(true);
      return;
    } finally {
      this.set((s) => ({
        ytDlpBusy: false,
        toolPercent: { ...s.toolPercent, "yt-dlp": undefined },
      }));
    }
    // yt-dlp is ready; the runtime (fetched first if none is usable) follows
    // without holding it up.
    void this.provideJsRuntime();
  }

  /** Empties the notice, runs the call and shows `prefix` + its error text if it fails. */
  private async attempt<T>(prefix: string, call: () => Promise<T>, onSuccess?: (value: T) => void) {
    this.set(noNotice);
    let value: T;
    try {
      value = await call();
    } catch (error) {
      this.set(notice(prefix + errorText(error)));
      return;
    }
    onSuccess?.(value);
  }

  private forget(ids: string[], clearSelection = false) {
    const gone = new Set(ids);
    this.set((s) => ({
      downloadList: s.downloadList.filter((item) => !gone.has(item.id)),
      selectedIds: clearSelection ? new Set<string>() : without(s.selectedIds, ids),
    }));
  }

  private set(patch: Patch): void {
    if (this.disposed) return;
    const previous = this.state;
    const changes = typeof patch === "function" ? patch(previous) : patch;
    let next = { ...previous, ...changes };
    if (next.urlText !== previous.urlText || next.ytDlpBusy !== previous.ytDlpBusy) {
      next = this.restartProbe(next);
    }
    this.state = next;
    if ("noticeText" in changes) this.scheduleNoticeClear();
    for (const listener of this.listeners) listener();
  }

  private showScreen(screen: Screen): void {
    // A success belongs to the screen it was reported on.
    this.set((s) => (s.noticeKind === "success" ? { screen, ...noNotice } : { screen }));
  }

  private scheduleNoticeClear(): void {
    clearTimeout(this.noticeTimer);
    this.noticeTimer = undefined;
    const { noticeText, noticeKind } = this.state;
    if (!noticeText || noticeKind !== "success") return;
    this.noticeTimer = setTimeout(() => {
      this.noticeTimer = undefined;
      this.set(noNotice);
    }, SUCCESS_NOTICE_MS);
  }

  /** Invalidates any earlier probe and schedules one for the current text. */
  private restartProbe(state: PageState): PageState {
    const generation = ++this.probeGeneration;
    clearTimeout(this.probeTimer);
    this.probeTimer = undefined;
    const url = state.urlText.trim();
    if (!state.ytDlpBusy && isHttpUrl(url)) {
      this.probeTimer = setTimeout(() => void this.probe(generation, url), PROBE_DELAY_MS);
    }
    return {
      ...state,
      preview: null,
      previewError: "",
      previewLoading: false,
      youtubeHintText: "",
    };
  }

  private async probe(generation: number, url: string): Promise<void> {
    this.probeTimer = undefined;
    this.set({ previewLoading: true });
    const current = () => generation === this.probeGeneration;
    try {
      const preview = await this.backend.getVideoPreview(url);
      if (current()) {
        this.set((s) => {
          const hint =
            !s.youtubeHintShown &&
            s.jsRuntimeStatus &&
            !s.jsRuntimeStatus.usable &&
            isYouTubeUrl(url)
              ? youtubeHint(s.jsRuntimeStatus)
              : "";
          return {
            preview,
            selectedOptions: reconcileOptions(s.selectedOptions, preview),
            ...(hint && { youtubeHintText: hint, youtubeHintShown: true }),
          };
        });
      }
    } catch (error) {
      if (current()) this.set({ previewError: errorText(error) });
    } finally {
      if (current()) this.set({ previewLoading: false });
    }
  }
}
