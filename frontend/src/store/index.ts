// SPDX-License-Identifier: GPL-3.0-or-later
// The page state, its derived values and every page action. Components read
// the state and call the actions; only the store calls the backend. Each
// concern keeps its actions in its own module; the store gathers them.
import { t } from "ttag";
import { errorText, type Backend } from "../bridge";
import { fetchCatalogue, pageLanguage, type CatalogueLoader } from "../i18n";
import { batchActions } from "./batch";
import { defaultFileNameTemplate } from "../fileNames";
import type { DownloadItem } from "../types";
import { addressActions } from "./addresses";
import { composerActions } from "./composer";
import { StoreCore } from "./core";
import { downloadActions } from "./downloads";
import { languageActions } from "./language";
import { settingsActions } from "./settings";
import { shortcutActions } from "./shortcuts";
import { notice, type PageState } from "./state";
import { toolActions } from "./tools";
import { viewActions } from "./view";
import type { AppSettings, AudioQuality, SponsorBlockMode } from "../types";
import { watchActions } from "./watches";

export { HELD_CHANGE_MS, SUCCESS_NOTICE_MS, UNDO_NOTICE_MS } from "./core";
export { batchCount, isBatch } from "./batch";
export { PROBE_DELAY_MS, reconcileOptions } from "./composer";
export { derive, type Derived } from "./derive";
export { hasFile, mergeItem, putBack } from "./downloads";
export { mergeWatch, WATCH_INTERVALS } from "./watches";
export {
  initialState,
  type NoticeKind,
  type NoticeOffer,
  type PageState,
  type Screen,
} from "./state";

// What a backend that does not send a newer setting means by its absence.
const settingDefaults = {
  maxConcurrentDownloads: 3,
  speedLimitKiB: 0,
  subtitleLanguages: "",
  embedMetadata: true,
  embedThumbnail: true,
  embedChapters: true,
  fileNameTemplate: defaultFileNameTemplate,
  ytDlpChannel: "stable" as const,
  audioQuality: "best" as AudioQuality,
  sponsorBlock: "off" as SponsorBlockMode,
  sponsorBlockCategories: ["sponsor", "selfpromo", "interaction"],
  squareAudioCover: true,
} satisfies Partial<AppSettings>;

type Actions<F extends (core: StoreCore, ...rest: never[]) => object> = ReturnType<F>;
type ToolActions = Omit<Actions<typeof toolActions>, "runYtDlpCheck">;
type DownloadActions = Omit<Actions<typeof downloadActions>, "listen">;
type AddressActions = Omit<Actions<typeof addressActions>, "listen">;
type WatchActions = Omit<Actions<typeof watchActions>, "listen">;

export interface PageStore
  extends
    Actions<typeof viewActions>,
    Actions<typeof composerActions>,
    Actions<typeof batchActions>,
    DownloadActions,
    Actions<typeof settingsActions>,
    ToolActions,
    Actions<typeof shortcutActions>,
    AddressActions,
    WatchActions {
  /** A failure as outdated, with updates off: update yt-dlp, then try again. */
  updateAndRetry(item: DownloadItem): Promise<void>;
}

export class PageStore {
  private readonly core: StoreCore;
  private readonly listenForUpdates: () => void;
  private readonly listenForAddresses: () => void;
  private readonly listenForWatches: () => void;
  private readonly runYtDlpCheck: (checkForUpdate: boolean) => Promise<void>;
  private readonly followLanguage: () => Promise<void>;

  constructor(backend: Backend, loadCatalogue: CatalogueLoader = fetchCatalogue) {
    const core = (this.core = new StoreCore(backend));
    const { followLanguage } = languageActions(core, loadCatalogue);
    this.followLanguage = followLanguage;
    const { listen, ...downloads } = downloadActions(core);
    const { runYtDlpCheck, ...tools } = toolActions(core);
    const { listen: listenForAddresses, ...addresses } = addressActions(core);
    const { listen: listenForWatches, ...watches } = watchActions(core);
    this.listenForWatches = listenForWatches;
    this.listenForUpdates = listen;
    this.listenForAddresses = listenForAddresses;
    this.runYtDlpCheck = runYtDlpCheck;
    Object.assign(
      this,
      viewActions(core),
      composerActions(core),
      batchActions(core),
      downloads,
      settingsActions(core, followLanguage),
      tools,
      shortcutActions(core, downloads),
      addresses,
      watches,
      {
        updateAndRetry: async (item: DownloadItem) => {
          await tools.checkYtDlpNow();
          await downloads.resumeItem(item);
        },
      },
    );
  }

  getState(): PageState {
    return this.core.state;
  }

  subscribe(listener: () => void): () => void {
    return this.core.subscribe(listener);
  }

  /** Start-up: the three requests go out together. */
  start(): void {
    void this.loadAppState();
    this.core.backend.getFfmpegStatus().then(
      (ffmpegStatus) => this.core.set({ ffmpegStatus }),
      () => this.core.set({ ffmpegStatus: null }),
    );
    this.listenForUpdates();
    this.listenForAddresses();
    this.listenForWatches();
    // The desktop's close asks as the page's own close button does.
    this.core.onDispose(this.core.backend.onCloseRequested(() => this.closeWindow()));
    // An update check that found no network runs again once it is back.
    const online = () => {
      const { ytDlpOffline, ytDlpBusy } = this.core.state;
      if (!ytDlpOffline || ytDlpBusy) return;
      this.core.set({ ytDlpBusy: true });
      void this.runYtDlpCheck(true);
    };
    window.addEventListener("online", online);
    this.core.onDispose(() => window.removeEventListener("online", online));
  }

  /** Late answers are ignored from here on. */
  dispose(): void {
    this.core.dispose();
  }

  private async loadAppState(): Promise<void> {
    const { core } = this;
    let loaded;
    try {
      loaded = await core.backend.getAppState();
    } catch (error) {
      core.set({ ...notice(errorText(error)), initialLoadDone: true });
      return;
    }
    const currentSettings = { ...settingDefaults, ...loaded.settings };
    const desktopLanguage = loaded.desktopLanguage ?? "";
    core.set({ currentSettings, desktopLanguage });
    // The first screen comes in the user's language, not English first.
    const switching = this.followLanguage();
    if (pageLanguage(currentSettings.language, desktopLanguage)) await switching;
    core.set({
      downloadList: loaded.downloads,
      watches: loaded.watches ?? [],
      ytDlpVersionText: loaded.ytDlpVersion ?? t`Not installed`,
      initialLoadDone: true,
      ytDlpBusy: true,
    });
    await this.runYtDlpCheck(loaded.settings.alwaysCheckUpdates);
  }
}
