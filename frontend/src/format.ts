// SPDX-License-Identifier: GPL-3.0-or-later
import { formatLabel } from "./formats";
const pad2 = (n: number) => String(n).padStart(2, "0");

export function formatDuration(seconds: number | null | undefined): string {
  if (seconds == null) return "";
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  const s = Math.floor(seconds % 60);
  return h > 0 ? `${h}:${pad2(m)}:${pad2(s)}` : `${m}:${pad2(s)}`;
}

const downloadedAtOptions: Intl.DateTimeFormatOptions = {
  month: "short",
  day: "numeric",
  hour: "numeric",
  minute: "2-digit",
};
// Made at first use, so that it takes the web view's locale and time zone.
let defaultDownloadedAtFormat: Intl.DateTimeFormat | undefined;

/** Locale and time zone default to the web view's own; tests pass them. */
export function formatDownloadedAt(
  unixSeconds: number | null | undefined,
  locale?: string,
  timeZone?: string,
): string {
  if (!unixSeconds) return "Downloaded";
  const format =
    locale || timeZone
      ? new Intl.DateTimeFormat(locale, { ...downloadedAtOptions, timeZone })
      : (defaultDownloadedAtFormat ??= new Intl.DateTimeFormat(undefined, downloadedAtOptions));
  return format.format(new Date(unixSeconds * 1000));
}

const dayOptions: Intl.DateTimeFormatOptions = { month: "short", day: "numeric" };
let defaultDayFormat: Intl.DateTimeFormat | undefined;

/** "Dec 17": the day alone, in the web view's locale and time zone unless given. */
export function formatDay(unixSeconds: number, locale?: string, timeZone?: string): string {
  const format =
    locale || timeZone
      ? new Intl.DateTimeFormat(locale, { ...dayOptions, timeZone })
      : (defaultDayFormat ??= new Intl.DateTimeFormat(undefined, dayOptions));
  return format.format(new Date(unixSeconds * 1000));
}

export function formatProgress(percent: number | null | undefined): string {
  return `${Math.round(percent ?? 0)}% downloaded`;
}

const speedUnits = ["B/s", "kB/s", "MB/s", "GB/s", "TB/s"];

/** Decimal units: 2_100_000 reads "2.1 MB/s". */
export function formatSpeed(bytesPerSecond: number): string {
  let value = Math.max(0, bytesPerSecond);
  let unit = 0;
  while (unit < speedUnits.length - 1 && Math.round(value) >= 1000) {
    value /= 1000;
    unit += 1;
  }
  const text = unit > 0 && value < 100 ? value.toFixed(1) : String(Math.round(value));
  return `${text} ${speedUnits[unit]}`;
}

/** "43% · 2.1 MB/s · 1:20 left"; parts that are not known are left out. */
export function formatRunning(item: {
  progress: number | null;
  speed?: number | null;
  eta?: number | null;
}): string {
  if (item.speed == null && item.eta == null) return formatProgress(item.progress);
  const parts: string[] = [];
  if (item.progress != null) parts.push(`${Math.round(item.progress)}%`);
  if (item.speed != null) parts.push(formatSpeed(item.speed));
  if (item.eta != null) parts.push(`${formatDuration(item.eta)} left`);
  return parts.join(" · ");
}

export function isHttpUrl(text: string): boolean {
  try {
    const { protocol } = new URL(text);
    return protocol === "http:" || protocol === "https:";
  } catch {
    return false;
  }
}

/** "1080p"; "best" reads as `best` ("Best available" in the list, "Best" on a card). */
export function qualityLabel(quality: string, best = "Best available"): string {
  return quality === "best" ? best : `${quality}p`;
}

export { formatLabel } from "./formats";

const ordinalRule = new Intl.PluralRules("en", { type: "ordinal" });
const ordinalSuffix: Partial<Record<Intl.LDMLPluralRule, string>> = {
  one: "st",
  two: "nd",
  few: "rd",
};

/** 1st, 2nd, 3rd, 4th, 11th, 22nd… */
export function ordinal(n: number): string {
  return `${n}${ordinalSuffix[ordinalRule.select(n)] ?? "th"}`;
}

/** "2 downloading · 5 waiting"; with neither, how many are paused, or nothing. */
export function queueSummary(running: number, waiting: number, paused: number): string {
  const parts: string[] = [];
  if (running > 0) parts.push(`${running} downloading`);
  if (waiting > 0) parts.push(`${waiting} waiting`);
  if (parts.length === 0 && paused > 0) parts.push(`${paused} paused`);
  return parts.join(" · ");
}

export type SpeedUnit = "KB/s" | "MB/s";
const kibPer: Record<SpeedUnit, number> = { "KB/s": 1, "MB/s": 1024 };

/**
 * How a speed limit stored in KiB/s reads: null for none, else an amount in
 * the given unit, or in MB/s when it is a whole number of them.
 */
export function speedLimitParts(
  kib: number,
  unit?: SpeedUnit | null,
): { amount: number; unit: SpeedUnit } | null {
  if (kib <= 0) return null;
  const shown = unit ?? (kib % kibPer["MB/s"] === 0 ? "MB/s" : "KB/s");
  return { amount: Math.round((kib / kibPer[shown]) * 100) / 100, unit: shown };
}

export function speedLimitKiB(amount: number, unit: SpeedUnit): number {
  return Math.round(amount * kibPer[unit]);
}

/**
 * The status line of a download card; `queuePosition` is a waiting card's
 * place in line; `resuming`, a resumed card that has not reported progress yet.
 */
export function statusLine(
  item: {
    status: string;
    progress: number | null;
    speed?: number | null;
    eta?: number | null;
    error: string | null;
    quality: string;
    format: string;
    downloadedAt: number;
  },
  queuePosition?: number,
  resuming = false,
): string {
  switch (item.status) {
    case "downloading":
      return resuming && item.progress == null ? "Resuming…" : formatRunning(item);
    case "queued":
      return queuePosition ? `Waiting · ${ordinal(queuePosition)} in line` : "Waiting";
    case "paused":
      return item.progress == null ? "Paused" : `Paused · ${Math.round(item.progress)}%`;
    case "failed":
      return item.error ?? "Download failed";
    default: {
      const date = formatDownloadedAt(item.downloadedAt);
      if (!item.quality || !item.format) return date;
      return `${qualityLabel(item.quality, "Best")} · ${formatLabel(item.format)} · ${date}`;
    }
  }
}

/** "Fetching Deno… 45%" while a fetch reports its progress, else the line alone. */
export function percentLine(line: string, percent: number | undefined): string {
  return percent === undefined ? line : `${line} ${percent}%`;
}
