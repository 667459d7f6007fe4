// SPDX-License-Identifier: GPL-3.0-or-later
// The page state and the shape of a change to it.
import { t } from "ttag";
import type { SpeedUnit } from "../format";
import type { StatusFilter } from "../search";
import type {
  AppSettings,
  DependencyStatus,
  DownloadItem,
  DownloadOptions,
  JsRuntimeStatus,
  ManagedTool,
  VideoPreview,
  WhenDoneAction,
  Watch,
} from "../types";

export type Screen = "downloads" | "settings";

/** The settings typed into a field of their own, whose refusal is shown there. */
export type FieldSetting = "subtitleLanguages" | "fileNameTemplate";
export type NoticeKind = "error" | "success";

/** A removed record, and where it stood, for Undo to put it back. */
export interface RemovedEntry {
  item: DownloadItem;
  index: number;
  nextId: string | null;
}

/** What a notice's button does besides closing it. */
/** The queue bar's actions on many entries at once. */
export type BatchAction = "pause" | "resume" | "retry";

export type NoticeOffer =
  | { kind: "undo"; entries: RemovedEntry[] }
  | { kind: "confirm-removal"; ids: string[] }
  | { kind: "confirm-batch"; action: BatchAction; ids: string[] }
  | { kind: "remove-missing"; item: DownloadItem };

export interface PageState {
  screen: Screen;
  urlText: string;
  selectedOptions: DownloadOptions;
  preview: VideoPreview | null;
  // A part of the one video previewed instead of the whole: the times as typed.
  clipOn: boolean;
  clipFrom: string;
  clipTo: string;
  previewError: string;
  previewLoading: boolean;
  previewErrorOpen: boolean;
  // The addresses of a text that holds more than one; empty otherwise.
  urlList: string[];
  // A playlist preview's entries left out, by index: all are in at first.
  playlistUnchecked: ReadonlySet<number>;
  playlistFolder: boolean;
  downloadList: DownloadItem[];
  // The order in which entries began to wait since the page started, as the
  // backend starts them: each one's ticket, the lowest first.
  queueTickets: ReadonlyMap<string, number>;
  currentSettings: AppSettings | null;
  // A field's text the backend refused, with its answer: the field keeps it
  // to be mended while the value in force stays in `currentSettings`.
  refusedSettings: Partial<Record<FieldSetting, { text: string; error: string }>>;
  // The unit the user last chose for the speed limit; none yet: the stored value decides.
  speedLimitUnit: SpeedUnit | null;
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
  // The last update check of yt-dlp found no network.
  ytDlpOffline: boolean;
  noticeText: string;
  noticeKind: NoticeKind;
  // The notice is a failed yt-dlp check that "Try again" repeats.
  noticeRetry: boolean;
  // Where the notice is shown: on the card with this id, or "" for the screen's own place.
  noticePlace: string;
  noticeOffer: NoticeOffer | null;
  // The browsers with a profile on this computer; null until known.
  browserProfiles: string[] | null;
  // The browsers that find Pellora's browser host; null until known.
  browserHosts: string[] | null;
  // Resumed cards that have not yet reported progress.
  resumingIds: ReadonlySet<string>;
  initialLoadDone: boolean;
  // The pointer is over the list: what is above it keeps its place.
  pointerOverList: boolean;
  selectedIds: ReadonlySet<string>;
  // Failed cards whose whole error text is open; kept here, as a card that
  // scrolls out of the window is no longer drawn.
  openErrorIds: ReadonlySet<string>;
  searchText: string;
  statusFilter: StatusFilter;
  // The search field stays shown once asked for, however short the history.
  searchOpen: boolean;
  // Raised each time the search field should take the focus.
  searchFocus: number;
  // The keyboard shortcuts sheet is shown.
  shortcutsOpen: boolean;
  // Entries whose removal waits for the user's confirmation; `selection`
  // when they are the ticked ones.
  removalAsked: { ids: string[]; selection: boolean } | null;
  // The window's close waits for the user: this many downloads run or wait
  // and would continue at the next start; 0 when nothing is asked.
  closeAsked: number;
  // A web address from the clipboard that the composer offers to paste.
  clipboardOffer: string;
  // What happens once the queue is done, and when its countdown ends (a
  // Date.now() time) while one runs.
  whenDone: WhenDoneAction;
  whenDoneEndsAt: number | null;
  // The language the page is shown in, "" for English, and the desktop's.
  language: string;
  desktopLanguage: string;
  // The watched playlists and channels, oldest first, and those being checked now.
  watches: Watch[];
  watchChecking: ReadonlySet<string>;
  // A playlist preview's "Keep this folder up to date", its interval and
  // whether the videos listed now are downloaded too.
  keepUpToDate: boolean;
  watchEveryHours: number;
  watchDownloadExisting: boolean;
}

export const initialState: PageState = {
  screen: "downloads",
  urlText: "",
  selectedOptions: { quality: "best", format: "mp4" },
  preview: null,
  clipOn: false,
  clipFrom: "",
  clipTo: "",
  previewError: "",
  previewLoading: false,
  previewErrorOpen: false,
  urlList: [],
  playlistUnchecked: new Set(),
  playlistFolder: true,
  downloadList: [],
  queueTickets: new Map(),
  currentSettings: null,
  refusedSettings: {},
  speedLimitUnit: null,
  ytDlpVersionText: t`Checking…`,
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
  ytDlpOffline: false,
  noticeText: "",
  noticeKind: "error",
  noticeRetry: false,
  noticePlace: "",
  noticeOffer: null,
  resumingIds: new Set(),
  browserProfiles: null,
  browserHosts: null,
  initialLoadDone: false,
  pointerOverList: false,
  selectedIds: new Set(),
  openErrorIds: new Set(),
  searchText: "",
  statusFilter: "all",
  searchOpen: false,
  searchFocus: 0,
  shortcutsOpen: false,
  removalAsked: null,
  closeAsked: 0,
  clipboardOffer: "",
  whenDone: "nothing",
  whenDoneEndsAt: null,
  language: "",
  desktopLanguage: "",
  watches: [],
  watchChecking: new Set(),
  keepUpToDate: false,
  watchEveryHours: 6,
  watchDownloadExisting: false,
};

type NoticeFields = Pick<
  PageState,
  "noticeText" | "noticeKind" | "noticeRetry" | "noticePlace" | "noticeOffer"
>;

// A notice always comes whole, so that a new text never keeps the kind of the last one.
export type Changes = Partial<Omit<PageState, keyof NoticeFields>> &
  (NoticeFields | { [K in keyof NoticeFields]?: never });

export type Patch = Changes | ((state: PageState) => Changes);

export const notice = (
  noticeText: string,
  noticeKind: NoticeKind = "error",
  noticeRetry = false,
): NoticeFields => ({ noticeText, noticeKind, noticeRetry, noticePlace: "", noticeOffer: null });

export const noNotice = notice("");

/** An action's failure, shown on the card it came from. */
export const cardNotice = (id: string, noticeText: string): NoticeFields => ({
  ...notice(noticeText),
  noticePlace: id,
});

/** A notice with a button of its own (Undo, Remove…). */
export const offerNotice = (
  noticeText: string,
  noticeOffer: NoticeOffer,
  noticeKind: NoticeKind = "success",
): NoticeFields => ({ ...notice(noticeText, noticeKind), noticeOffer });
