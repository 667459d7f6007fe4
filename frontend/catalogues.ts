// SPDX-License-Identifier: GPL-3.0-or-later
// The page's translations: each po/<code>.po that po/LINGUAS names, compiled
// at build time into locale/<code>.json, the form ttag's addLocale takes, so
// that the page never reads a .po file.
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { po } from "gettext-parser";
import type { Plugin } from "vite";
import type { Catalogue } from "./src/i18n";

export function languageCodes(poDir: string): string[] {
  return readFileSync(join(poDir, "LINGUAS"), "utf8")
    .split("\n")
    .map((line) => line.replace(/#.*/, "").trim())
    .filter(Boolean);
}

/**
 * A .po text as ttag wants it: comments dropped, and fuzzy or untranslated
 * messages left out, so that the page shows the English text for them.
 */
export function compileCatalogue(text: string): Catalogue {
  const parsed = po.parse(text);
  const translations: Catalogue["translations"] = {};
  for (const [context, messages] of Object.entries(parsed.translations)) {
    const kept: Catalogue["translations"][string] = {};
    for (const [id, message] of Object.entries(messages)) {
      const fuzzy = /\bfuzzy\b/.test(message.comments?.flag ?? "");
      const header = context === "" && id === "";
      if (!header && (fuzzy || message.msgstr.every((form) => form === ""))) continue;
      kept[id] = { msgid: message.msgid, msgstr: message.msgstr };
    }
    translations[context] = kept;
  }
  return { charset: parsed.charset, headers: parsed.headers, translations };
}

/** Emits locale/<code>.json for each language whose .po is present. */
export function poCatalogues(poDir: string): Plugin {
  return {
    name: "pellora-po-catalogues",
    apply: "build",
    generateBundle() {
      for (const code of languageCodes(poDir)) {
        const file = join(poDir, `${code}.po`);
        if (!existsSync(file)) {
          this.warn(`po/LINGUAS names ${code}, but ${code}.po is missing: left out of the page`);
          continue;
        }
        this.emitFile({
          type: "asset",
          fileName: `locale/${code}.json`,
          source: JSON.stringify(compileCatalogue(readFileSync(file, "utf8"))),
        });
      }
    },
  };
}
