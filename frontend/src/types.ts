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
}

export interface DownloadOptions {
  quality: string;
  format: string;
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
