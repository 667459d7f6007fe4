// SPDX-License-Identifier: GPL-3.0-or-later
// The browsers whose cookies yt-dlp can read: the settings value and the
// browser's own name, which is not translated.
export const browserChoices: ReadonlyArray<readonly [value: string, label: string]> = [
  ["chrome", "Google Chrome"],
  ["firefox", "Firefox"],
  ["safari", "Safari"],
  ["edge", "Microsoft Edge"],
  ["brave", "Brave"],
  ["chromium", "Chromium"],
  ["opera", "Opera"],
  ["vivaldi", "Vivaldi"],
];
