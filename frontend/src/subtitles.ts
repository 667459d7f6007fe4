// SPDX-License-Identifier: GPL-3.0-or-later
// The subtitle choices of the settings screen, as yt-dlp's --sub-langs values.
import { c } from "ttag";
import { intlLocale } from "./i18n";

/** "de" from "de-DE"; null for no language or for English, which has its own choice. */
export function desktopLanguageCode(tag: string | undefined): string | null {
  const code = tag?.split(/[-_]/)[0]?.toLowerCase();
  if (!code || !/^[a-z]{2,3}$/.test(code) || code === "en") return null;
  return code;
}

/** "German (de)": the language's name in the page's language, and its code. */
export function languageLabel(code: string): string {
  let name: string | undefined;
  try {
    name = new Intl.DisplayNames([intlLocale() ?? "en"], { type: "language" }).of(code);
  } catch {
    name = undefined;
  }
  return name && name !== code ? `${name} (${code})` : code;
}

/** Value and label of each fixed choice; any other value is a custom one. */
export function subtitleChoices(
  desktopTag: string | undefined,
): Array<readonly [value: string, label: string]> {
  const code = desktopLanguageCode(desktopTag);
  return [
    // Translators: subtitle choices: none, English ones, every language on offer.
    ["", c("subtitles").t`Off`],
    ...(code ? [[`${code}.*`, languageLabel(code)] as const] : []),
    ["en.*", c("subtitles").t`English`],
    ["all", c("subtitles").t`All`],
  ];
}

/** What a typed list becomes: spaces dropped, so "en, de" is "en,de". */
export function normalizeLanguages(text: string): string {
  return text.replace(/\s+/g, "");
}
