// SPDX-License-Identifier: GPL-3.0-or-later
// JSON forms of the records exchanged with the backend.

export interface AppSettings {
  alwaysCheckUpdates: boolean;
  saveDirectory: string;
  useBrowserCookies: boolean;
  cookieBrowser: string;
  // 1 to 10; more downloads wait as "queued".
  maxConcurrentDownloads: number;
  // KiB per second for each download; 0 for no limit.
  speedLimitKiB: number;
  // yt-dlp's --sub-langs for video downloads; "" for none.
  subtitleLanguages: string;
  embedMetadata: boolean;
  embedThumbnail: boolean;
  embedChapters: boolean;
  // A yt-dlp output template inside the save folder.
  fileNameTemplate: string;
  // A code of po/LINGUAS; "" (or left out by an older backend) for the desktop's language.
  language?: string;
  // Where the managed yt-dlp comes from and updates to; left out by an older backend.
  ytDlpChannel?: "stable" | "nightly";
  // "best" or kbit/s ("320", "256", "192", "128") for MP3, M4A and Opus.
  audioQuality: AudioQuality;
  sponsorBlock: SponsorBlockMode;
  // yt-dlp's SponsorBlock categories to mark or remove.
  sponsorBlockCategories: string[];
  // The cover of audio files cropped to a centred square.
  squareAudioCover: boolean;
  // scheme://[user:password@]host:port for every yt-dlp run and fetch; "" for none.
  proxy?: string;
  // More yt-dlp options, split as a shell splits them (never run by one).
  extraArguments?: string;
  // yt-dlp's --windows-filenames.
  windowsFileNames?: boolean;
  // When downloads may start, as local 24-hour times; null (or left out) for any time.
  downloadHours?: DownloadHours | null;
}

export type ExportFormat = "json" | "csv";

/** What happens once the queue is done; "nothing" at every start. */
export type WhenDoneAction = "nothing" | "quit" | "suspend" | "poweroff";

/** The "when-done" event: the choice, the countdown's seconds while it runs, a refusal. */
export interface WhenDoneEvent {
  action: WhenDoneAction;
  seconds: number | null;
  error: string | null;
}

export interface ImportedAddresses {
  addresses: string[];
  skipped: number;
}

export type AudioQuality = "best" | "320" | "256" | "192" | "128";
export type SponsorBlockMode = "off" | "mark" | "remove";

/** A part of a video, in seconds from its start. */
export interface Clip {
  start: number;
  end: number;
}

/** "01:00" to "07:00"; `to` may come before `from`, for hours across midnight. */
export interface DownloadHours {
  from: string;
  to: string;
}

/** A playlist or channel whose new videos are downloaded by themselves. */
export interface Watch {
  id: string;
  url: string;
  title: string;
  folder: string;
  // 1 to 168.
  everyHours: number;
  // Unix seconds; null before the first check.
  lastCheckedAt: number | null;
  lastError: string | null;
  seenCount: number;
  // What the last check that worked queued.
  newCount?: number;
}

export interface DownloadOptions {
  quality: string;
  format: string;
  // Left out (or null) for the whole video.
  clip?: Clip | null;
}

export interface Chapter {
  title: string;
  start: number;
  end: number;
}

/** One video of a playlist; as an item of `start_downloads` all but `url` may be left out. */
export interface PlaylistEntry {
  url: string;
  title?: string | null;
  duration?: number | null;
  thumbnailUrl?: string | null;
}

export interface VideoPreview {
  title: string;
  thumbnailUrl: string | null;
  duration: number | null;
  supportedQualities: string[];
  supportedFormats: string[];
  // Null (or left out by an older backend) for one video.
  playlist?: { entries: PlaylistEntry[] } | null;
  // What a sample file name is made of; null when yt-dlp did not say.
  videoId?: string | null;
  channel?: string | null;
  uploadDate?: string | null;
  // Null (or left out by an older backend) when the video names none.
  chapters?: Chapter[] | null;
}

export type DownloadStatus = "downloading" | "queued" | "paused" | "complete" | "failed";

export interface DownloadItem {
  id: string;
  url: string;
  title: string;
  filePath: string | null;
  // Unknown values are kept and drawn like "complete".
  status: DownloadStatus | (string & {});
  error: string | null;
  downloadedAt: number;
  thumbnailUrl: string | null;
  quality: string;
  format: string;
  progress: number | null;
  // The folder inside the save folder that its files go to, if any.
  subfolder?: string | null;
  // The output choices the download started with; null in older entries.
  fileNameTemplate?: string | null;
  subtitleLanguages?: string | null;
  embedMetadata?: boolean | null;
  embedThumbnail?: boolean | null;
  embedChapters?: boolean | null;
  // Why a failed download failed; null in every other status.
  errorKind?: ErrorKind | (string & {}) | null;
  // The part of the video the file holds; null for the whole video.
  clip?: Clip | null;
  // Sent only with events of a running download: bytes per second and
  // whole seconds left, null when yt-dlp does not know them.
  speed?: number | null;
  eta?: number | null;
  // Sent only with the event of a failure that is tried again by itself:
  // whole seconds until then.
  retryIn?: number | null;
  // The page's own: when that try comes, in milliseconds since the epoch.
  retryAt?: number;
  // Sent only with the event of a failure whose yt-dlp is being updated, to
  // be tried again with the new version.
  updating?: boolean;
}

export type ErrorKind = "outdated" | "sign-in" | "network" | "disk" | "ffmpeg" | "other";

export interface InitialAppState {
  settings: AppSettings;
  downloads: DownloadItem[];
  ytDlpVersion: string | null;
  // The po/LINGUAS code the desktop asks for; "" (or left out) for English.
  desktopLanguage?: string;
  // Left out by an older backend.
  watches?: Watch[];
}

export interface DependencyStatus {
  installed: boolean;
  version: string | null;
  installGuide: string;
}

/** The JavaScript runtime yt-dlp is handed: the usable one, else the one found too old. */
export interface JsRuntimeStatus {
  usable: boolean;
  name: string | null;
  version: string | null;
  managed: boolean;
  installGuide: string;
}

/** A copy the backend manages in its data folder. */
export type ManagedTool = "yt-dlp" | "deno";

/** "tool-progress": the whole percent of a managed tool's fetch. */
export interface ToolProgress {
  tool: ManagedTool;
  percent: number;
}

/** "tool-refused": a managed copy was not run, and why, in one line. */
export interface ToolRefusal {
  tool: ManagedTool;
  text: string;
}
