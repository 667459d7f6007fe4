// SPDX-License-Identifier: GPL-3.0-or-later
import { c, msgid, ngettext, t } from "ttag";
import { formatLabel } from "./formats";
import { intlLocale, leftToRight } from "./i18n";

/**
 * Latin digits in every language: the default digits of a language differ
 * between ICU releases (Arabic reads ٣ in some, 3 in others), and the page
 * reads the same in any web view.
 */
const latinDigits = { numberingSystem: "latn" } as const;

const clockFormats = new Map<string, Intl.NumberFormat>();

/** One part of a clock reading, at least `width` digits. */
function clockPart(n: number, width: number, locale: string | undefined): string {
  if (!locale) return String(n).padStart(width, "0");
  const key = `${locale} ${width}`;
  let format = clockFormats.get(key);
  if (!format) {
    format = new Intl.NumberFormat(locale, {
      ...latinDigits,
      minimumIntegerDigits: width,
      useGrouping: false,
    });
    clockFormats.set(key, format);
  }
  return format.format(n);
}

/** "1:02:05" or "4:09". */
export function formatDuration(seconds: number | null | undefined): string {
  if (seconds == null) return "";
  const locale = intlLocale();
  const h = Math.floor(seconds / 3600);
  const m = clockPart(Math.floor((seconds % 3600) / 60), h > 0 ? 2 : 1, locale);
  const s = clockPart(Math.floor(seconds % 60), 2, locale);
  return h > 0 ? `${clockPart(h, 1, locale)}:${m}:${s}` : `${m}:${s}`;
}

const downloadedAtOptions: Intl.DateTimeFormatOptions = {
  month: "short",
  day: "numeric",
  hour: "numeric",
  minute: "2-digit",
};
/**
 * A date format made at first use in each language, so that it takes the
 * page's language (the web view's locale in English) and time zone.
 */
function dateFormat(fields: Intl.DateTimeFormatOptions) {
  const options = { ...fields, ...latinDigits };
  const made = new Map<string | undefined, Intl.DateTimeFormat>();
  return (locale: string | undefined, timeZone: string | undefined): Intl.DateTimeFormat => {
    if (timeZone) return new Intl.DateTimeFormat(locale, { ...options, timeZone });
    let format = made.get(locale);
    if (!format) made.set(locale, (format = new Intl.DateTimeFormat(locale, options)));
    return format;
  };
}

const downloadedAtFormat = dateFormat(downloadedAtOptions);

/** Locale and time zone default to the page's own; tests pass them. */
export function formatDownloadedAt(
  unixSeconds: number | null | undefined,
  locale = intlLocale(),
  timeZone?: string,
): string {
  if (!unixSeconds) {
    // Translators: the date line of a finished download whose date is not known.
    return t`Downloaded`;
  }
  return downloadedAtFormat(locale, timeZone).format(new Date(unixSeconds * 1000));
}

const dayFormat = dateFormat({ month: "short", day: "numeric" });

/** "Dec 17": the day alone, in the page's locale and time zone unless given. */
export function formatDay(unixSeconds: number, locale = intlLocale(), timeZone?: string): string {
  return dayFormat(locale, timeZone).format(new Date(unixSeconds * 1000));
}

const numberFormats = new Map<string, Intl.NumberFormat>();

/** A number with `digits` decimals in the page's language: "2.1" in English, "2,1" in German. */
export function formatNumber(value: number, digits = 0): string {
  const locale = intlLocale();
  // English keeps the plain form it always had.
  if (!locale) return digits > 0 ? value.toFixed(digits) : String(Math.round(value));
  const key = `${locale} ${digits}`;
  let format = numberFormats.get(key);
  if (!format) {
    format = new Intl.NumberFormat(locale, {
      ...latinDigits,
      minimumFractionDigits: digits,
      maximumFractionDigits: digits,
    });
    numberFormats.set(key, format);
  }
  return format.format(value);
}

/** "43%" in English, "43 %" in German, "%43" in Turkish. */
export function formatPercent(percent: number): string {
  const locale = intlLocale();
  const whole = Math.round(percent);
  if (!locale) return `${whole}%`;
  return new Intl.NumberFormat(locale, { ...latinDigits, style: "percent" }).format(whole / 100);
}

export function formatProgress(percent: number | null | undefined): string {
  const rounded = Math.round(percent ?? 0);
  return t`${rounded}% downloaded`;
}

// Translators: a download's speed in decimal units, as in "2.1 MB/s".
const speedUnits: ReadonlyArray<(amount: string) => string> = [
  (amount) => t`${amount} B/s`,
  (amount) => t`${amount} kB/s`,
  (amount) => t`${amount} MB/s`,
  (amount) => t`${amount} GB/s`,
  (amount) => t`${amount} TB/s`,
];

/** Decimal units: 2_100_000 reads "2.1 MB/s". */
export function formatSpeed(bytesPerSecond: number): string {
  let value = Math.max(0, bytesPerSecond);
  let unit = 0;
  while (unit < speedUnits.length - 1 && Math.round(value) >= 1000) {
    value /= 1000;
    unit += 1;
  }
  const text = formatNumber(value, unit > 0 && value < 100 ? 1 : 0);
  return leftToRight(speedUnits[unit]!(text));
}

/** "43% · 2.1 MB/s · 1:20 left"; parts that are not known are left out. */
export function formatRunning(item: {
  progress: number | null;
  speed?: number | null;
  eta?: number | null;
}): string {
  if (item.speed == null && item.eta == null) return formatProgress(item.progress);
  const parts: string[] = [];
  if (item.progress != null) {
    // A bare number with its sign: the language's percent form is Intl's to give.
    parts.push(leftToRight(formatPercent(item.progress)));
  }
  if (item.speed != null) parts.push(formatSpeed(item.speed));
  if (item.eta != null) {
    const duration = leftToRight(formatDuration(item.eta));
    // Translators: the time a running download still needs, such as "1:20 left".
    parts.push(t`${duration} left`);
  }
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
export function qualityLabel(quality: string, best = t`Best available`): string {
  return quality === "best" ? best : `${quality}p`;
}

export { formatLabel } from "./formats";

const ordinalRule = new Intl.PluralRules("en", { type: "ordinal" });
const ordinalSuffix: Partial<Record<Intl.LDMLPluralRule, string>> = {
  one: "st",
  two: "nd",
  few: "rd",
};

/** 1st, 2nd, 3rd, 4th, 11th, 22nd… in English, whatever the page's language. */
export function ordinal(n: number): string {
  return `${n}${ordinalSuffix[ordinalRule.select(n)] ?? "th"}`;
}

/**
 * "Waiting · 3rd in line": one message per English ordinal category, so that
 * English keeps 1st, 2nd, 3rd, 4th, 11th, 22nd… and other languages write
 * each the same way.
 */
export function waitingInLine(position: number): string {
  switch (ordinalRule.select(position)) {
    case "one":
      // Translators: a waiting download's place in the queue. English writes 1st, 21st, 31st…; translate each "… in line" message alike, with ${ position } as the number.
      return c("ordinal 1st").t`Waiting · ${position}st in line`;
    case "two":
      // Translators: as "Waiting · ${ position }st in line", for 2nd, 22nd, 32nd…
      return c("ordinal 2nd").t`Waiting · ${position}nd in line`;
    case "few":
      // Translators: as "Waiting · ${ position }st in line", for 3rd, 23rd, 33rd…
      return c("ordinal 3rd").t`Waiting · ${position}rd in line`;
    default:
      // Translators: as "Waiting · ${ position }st in line", for 4th, 11th, 12th, 13th, 20th…
      return c("ordinal 4th").t`Waiting · ${position}th in line`;
  }
}

/** "2 downloading · 5 waiting"; with neither, how many are paused, or nothing. */
export function queueSummary(
  runningCount: number,
  waitingCount: number,
  pausedCount: number,
): string {
  const parts: string[] = [];
  const running = formatNumber(runningCount);
  const waiting = formatNumber(waitingCount);
  const paused = formatNumber(pausedCount);
  // Translators: the queue bar's counts, joined by " · ", as in "2 downloading · 5 waiting".
  if (runningCount > 0)
    parts.push(ngettext(msgid`${running} downloading`, `${running} downloading`, runningCount));
  if (waitingCount > 0)
    parts.push(ngettext(msgid`${waiting} waiting`, `${waiting} waiting`, waitingCount));
  if (parts.length === 0 && pausedCount > 0) {
    parts.push(ngettext(msgid`${paused} paused`, `${paused} paused`, pausedCount));
  }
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
      return resuming && item.progress == null ? t`Resuming…` : formatRunning(item);
    case "queued":
      // Translators: the status of a download that waits for a free place.
      return queuePosition ? waitingInLine(queuePosition) : c("status").t`Waiting`;
    case "paused": {
      if (item.progress == null) return c("status").t`Paused`;
      const percent = Math.round(item.progress);
      return t`Paused · ${percent}%`;
    }
    case "failed":
      return item.error ?? t`Download failed`;
    default: {
      const date = formatDownloadedAt(item.downloadedAt);
      if (!item.quality || !item.format) return date;
      // Translators: the quality of a finished download that took the best on offer.
      const quality = qualityLabel(item.quality, c("quality").t`Best`);
      const format = formatLabel(item.format);
      // Translators: a finished download's line, as in "1080p · MP4 · Dec 17, 14:05".
      return t`${quality} · ${format} · ${date}`;
    }
  }
}

const minuteOf = (time: string): number | null => {
  const match = /^([01]\d|2[0-3]):([0-5]\d)$/.exec(time);
  return match ? Number(match[1]) * 60 + Number(match[2]) : null;
};

/**
 * Whether downloads may start at `now` (local time): from `from` up to, not
 * including, `to`, across midnight when `to` comes first; always without hours.
 */
export function withinHours(
  hours: { from: string; to: string } | null | undefined,
  now: Date = new Date(),
): boolean {
  if (!hours) return true;
  const from = minuteOf(hours.from);
  const to = minuteOf(hours.to);
  if (from === null || to === null || from === to) return true;
  const minute = now.getHours() * 60 + now.getMinutes();
  return from < to ? minute >= from && minute < to : minute >= from || minute < to;
}

/** The queue bar's word while the download hours keep the queue waiting. */
export const waitingUntil = (from: string) =>
  // Translators: ${ from } is the time the download hours begin, as in "Waiting until 01:00".
  t`Waiting until ${from}`;
