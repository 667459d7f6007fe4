// SPDX-License-Identifier: GPL-3.0-or-later
// The page's language: which catalogue ttag reads, the root's lang and dir,
// and the locale Intl formats numbers and dates in.
import { addLocale, useLocale } from "ttag";

/** A catalogue as the build compiles it from po/<code>.po. */
export type Catalogue = Extract<Parameters<typeof addLocale>[1], { translations: unknown }>;
export type CatalogueLoader = (code: string) => Promise<Catalogue | null>;

/** The languages of po/LINGUAS, each in its own name, which is never translated. */
export const languageChoices: ReadonlyArray<readonly [code: string, name: string]> = [
  ["de", "Deutsch"],
  ["fr", "Français"],
  ["es", "Español"],
  ["it", "Italiano"],
  ["pt_BR", "Português (Brasil)"],
  ["pl", "Polski"],
  ["ru", "Русский"],
  ["uk", "Українська"],
  ["tr", "Türkçe"],
  ["ja", "日本語"],
  ["zh_CN", "简体中文"],
  ["ar", "العربية"],
];

const rightToLeft = new Set(["ar"]);

/** The setting's choice, else the desktop's; "" is English. */
export function pageLanguage(setting: string | undefined, desktop: string | undefined): string {
  return setting || desktop || "";
}

/** "pt-BR" from "pt_BR"; "en" for English. */
export function languageTag(code: string): string {
  return code ? code.replace("_", "-") : "en";
}

let shown = "";

/**
 * The locale for Intl: none in English, so that sizes and dates keep the
 * form they always had there; the page's language otherwise.
 */
export function intlLocale(): string | undefined {
  return shown ? languageTag(shown) : undefined;
}

export function isRightToLeft(): boolean {
  return rightToLeft.has(shown);
}

/** Text that keeps its left-to-right order inside a right-to-left line. */
export function leftToRight(text: string): string {
  return isRightToLeft() ? `\u2066${text}\u2069` : text;
}

/** The catalogues sit beside the page, in locale/<code>.json. */
export const fetchCatalogue: CatalogueLoader = async (code) => {
  const response = await fetch(`locale/${code}.json`);
  return response.ok ? ((await response.json()) as Catalogue) : null;
};

/** Shows the page in `code`; English when it is "" or has no catalogue. */
export function applyLanguage(code: string, catalogue: Catalogue | null): string {
  if (code && catalogue) {
    addLocale(code, catalogue);
    useLocale(code);
    shown = code;
  } else {
    useLocale("en");
    shown = "";
  }
  const root = document.documentElement;
  root.lang = languageTag(shown);
  root.dir = isRightToLeft() ? "rtl" : "ltr";
  return shown;
}
