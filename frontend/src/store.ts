// The page state, its derived values and every page action. Components read
// the state and call the actions; only this module calls the backend.
import { errorText, type Backend } from "./bridge";
import { isHttpUrl } from "./format";
import type {
  AppSettings,
  DependencyStatus,
  DownloadItem,
  DownloadOptions,
  VideoPreview,
} from "./types";

export type Screen = "downloads" | "settings";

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
  submitting: boolean;
  ytDlpBusy: boolean;
  noticeText: string;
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
  submitting: false,
  ytDlpBusy: false,
  noticeText: "",
  initialLoadDone: false,
  selectedIds: new Set(),
};

export const PROBE_DELAY_MS = 650;

export interface Derived {
  completeCount: number;
  selectableItems: DownloadItem[];
  selectedCount: number;
  allSelected: boolean;
}

// The last answer, reused while the list and the selection are the same
// objects: every render asks, and a long history makes each count a full pass.
let lastDerived: { list: DownloadItem[]; ids: ReadonlySet<string>; derived: Derived } | null = null;

export function derive(state: PageState): Derived {
  const { downloadList: list, selectedIds: ids } = state;
  if (lastDerived?.list === list && lastDerived.ids === ids) return lastDerived.derived;
  const derived = computeDerived(state);
  lastDerived = { list, ids, derived };
  return derived;
}

function computeDerived(state: PageState): Derived {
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
    const unlisten = this.backend.onDownloadUpdated((item) =>
      this.set((s) => ({ downloadList: mergeItem(s.downloadList, item) })),
    );
    if (this.disposed) unlisten();
    else this.unlisten = unlisten;
  }

  /** Late answers are ignored from here on. */
  dispose(): void {
    this.disposed = true;
    clearTimeout(this.probeTimer);
    this.probeTimer = undefined;
    this.unlisten?.();
    this.unlisten = undefined;
    this.listeners.clear();
  }

  // Plain state changes.
  showSettings = () => this.set({ screen: "settings" });
  showDownloads = () => this.set({ screen: "downloads" });
  setUrlText = (urlText: string) => this.set({ urlText });
  setQuality = (quality: string) =>
    this.set((s) => ({ selectedOptions: { ...s.selectedOptions, quality } }));
  setFormat = (format: string) =>
    this.set((s) => ({ selectedOptions: { ...s.selectedOptions, format } }));
  toggleInstallGuide = () => this.set((s) => ({ installGuideOpen: !s.installGuideOpen }));

  // A failed window operation has nowhere to be reported and changes nothing.
  closeWindow = () => void this.backend.closeWindow().catch(() => {});
  minimizeWindow = () => void this.backend.minimizeWindow().catch(() => {});
  toggleMaximizeWindow = () => void this.backend.toggleMaximizeWindow().catch(() => {});

  submitDownload = async (): Promise<void> => {
    const { urlText, submitting, selectedOptions, preview } = this.state;
    const url = urlText.trim();
    if (!url || submitting) return;
    this.set({ noticeText: "", submitting: true });
    try {
      const item = await this.backend.startDownload(url, selectedOptions, preview);
      this.set((s) => ({ downloadList: [item, ...s.downloadList], urlText: "", preview: null }));
    } catch (error) {
      this.set({ noticeText: errorText(error) });
    } finally {
      this.set({ submitting: false });
    }
  };

  applySettings = async (settings: AppSettings): Promise<void> => {
    this.set({ currentSettings: settings });
    try {
      await this.backend.saveSettings(settings);
      this.set({ noticeText: "Settings saved" });
    } catch (error) {
      this.set({ noticeText: errorText(error) });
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
    this.set({ ytDlpBusy: true, noticeText: "" });
    await this.runYtDlpCheck(true, "yt-dlp is up to date");
  };

  recheckFfmpeg = async (): Promise<void> => {
    this.set({ ffmpegChecking: true });
    try {
      const ffmpegStatus = await this.backend.getFfmpegStatus();
      this.set({ ffmpegStatus });
    } catch (error) {
      this.set({ noticeText: `Could not check FFmpeg: ${errorText(error)}` });
    } finally {
      this.set({ ffmpegChecking: false });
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
      this.set({ noticeText: errorText(error), initialLoadDone: true });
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
    try {
      const ytDlpVersionText = await this.backend.initializeYtDlp(checkForUpdate);
      this.set(
        successNotice === undefined
          ? { ytDlpVersionText }
          : { ytDlpVersionText, noticeText: successNotice },
      );
    } catch (error) {
      this.set({ noticeText: errorText(error) });
    } finally {
      this.set({ ytDlpBusy: false });
    }
  }

  /** Empties the notice, runs the call and shows `prefix` + its error text if it fails. */
  private async attempt<T>(prefix: string, call: () => Promise<T>, onSuccess?: (value: T) => void) {
    this.set({ noticeText: "" });
    let value: T;
    try {
      value = await call();
    } catch (error) {
      this.set({ noticeText: prefix + errorText(error) });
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
    let next = { ...previous, ...(typeof patch === "function" ? patch(previous) : patch) };
    if (next.urlText !== previous.urlText || next.ytDlpBusy !== previous.ytDlpBusy) {
      next = this.restartProbe(next);
    }
    this.state = next;
    for (const listener of this.listeners) listener();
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
    return { ...state, preview: null, previewError: "", previewLoading: false };
  }

  private async probe(generation: number, url: string): Promise<void> {
    this.probeTimer = undefined;
    this.set({ previewLoading: true });
    const current = () => generation === this.probeGeneration;
    try {
      const preview = await this.backend.getVideoPreview(url);
      if (current()) {
        this.set((s) => ({
          preview,
          selectedOptions: reconcileOptions(s.selectedOptions, preview),
        }));
      }
    } catch (error) {
      if (current()) this.set({ previewError: errorText(error) });
    } finally {
      if (current()) this.set({ previewLoading: false });
    }
  }
}
