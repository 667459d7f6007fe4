// SPDX-License-Identifier: GPL-3.0-or-later
// The download formats: their names, labels and groups, in one place.

export const videoFormats = ["mp4", "webm", "mkv"] as const;
export const audioFormats = ["mp3", "m4a", "opus", "flac"] as const;
/** Every format, in the order they are offered. */
export const downloadFormats: readonly string[] = [...videoFormats, ...audioFormats];

const labels: Record<string, string> = {
  mp4: "MP4",
  webm: "WebM",
  mkv: "MKV",
  mp3: "MP3",
  m4a: "M4A",
  opus: "Opus",
  flac: "FLAC",
};

export function formatLabel(format: string): string {
  return labels[format] ?? format.toUpperCase();
}

/** Audio only: the quality plays no part. */
export function isAudioFormat(format: string): boolean {
  return (audioFormats as readonly string[]).includes(format);
}

/** Offered formats in their given order, the audio ones apart. */
export function formatGroups(formats: readonly string[]): { video: string[]; audio: string[] } {
  return {
    video: formats.filter((format) => !isAudioFormat(format)),
    audio: formats.filter(isAudioFormat),
  };
}
