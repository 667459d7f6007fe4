// SPDX-License-Identifier: GPL-3.0-or-later
// A clip of the previewed video: the times as the user types them, the
// clip they make and what is wrong with it.
import { t } from "ttag";
import type { Chapter, Clip, VideoPreview } from "./types";

const number = /^\d+(?:\.\d+)?$/;
const whole = /^\d+$/;

/**
 * Seconds from the start of "1:02:03", "2:03" or "75" (each with a fraction
 * if wanted, "2:03.5"), or null for text that is no time. Minutes and
 * seconds after the first part stay below 60.
 */
export function parseClipTime(text: string): number | null {
  const parts = text.trim().split(":");
  if (parts.length > 3) return null;
  const seconds = parts.pop()!;
  if (!number.test(seconds) || (parts.length > 0 && Number(seconds) >= 60)) return null;
  let total = Number(seconds);
  let unit = 60;
  for (const part of parts.reverse()) {
    if (!whole.test(part) || (unit === 60 && parts.length === 2 && Number(part) >= 60)) return null;
    total += Number(part) * unit;
    unit *= 60;
  }
  return total;
}

/** "2:03", "1:02:03", with hundredths when there are any, as it is typed back. */
export function clipTimeText(seconds: number): string {
  const hundredths = Math.round(seconds * 100);
  const whole = Math.floor(hundredths / 100);
  const rest = hundredths % 100;
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const s = whole % 60;
  const two = (n: number) => String(n).padStart(2, "0");
  const clock = h > 0 ? `${h}:${two(m)}:${two(s)}` : `${m}:${two(s)}`;
  if (rest === 0) return clock;
  return `${clock}.${rest % 10 === 0 ? String(rest / 10) : two(rest)}`;
}

export type ClipCheck = { clip: Clip; error: "" } | { clip: null; error: string };

/** The clip the two fields give, or the line that says what is wrong. */
export function checkClip(from: string, to: string, duration: number | null): ClipCheck {
  const start = parseClipTime(from);
  const end = parseClipTime(to);
  if (start === null || end === null)
    return { clip: null, error: t`Enter times such as 1:02:03, 2:03 or 75` };
  if (start >= end) return { clip: null, error: t`The clip must start before it ends` };
  // The preview's duration is whole seconds.
  if (duration !== null && end > duration + 0.5)
    return { clip: null, error: t`The clip must end within the video` };
  return { clip: { start, end }, error: "" };
}

/** A chapter's name in the list, with its times. */
export function chapterLabel(chapter: Chapter, index: number): string {
  const number = index + 1;
  // Translators: ${ number } counts a video's chapters from 1.
  const title = chapter.title.trim() || t`Chapter ${number}`;
  const from = clipTimeText(chapter.start);
  const to = clipTimeText(chapter.end);
  // Translators: ${ title } is a chapter's name, ${ from } and ${ to } its times such as 2:03.
  return t`${title} (${from} to ${to})`;
}

/** Clips are for one video: not a playlist, nor several addresses. */
export function canClip(preview: VideoPreview | null): preview is VideoPreview {
  return !!preview && !preview.playlist;
}
