// SPDX-License-Identifier: GPL-3.0-or-later
// Following the language setting: the catalogue is loaded first, then the
// whole page is drawn again in the new language at once.
import { applyLanguage, pageLanguage, type CatalogueLoader } from "../i18n";
import type { StoreCore } from "./core";

export function languageActions(core: StoreCore, loadCatalogue: CatalogueLoader) {
  let wanted = "";
  let asked = 0;

  /** Runs to its end at once when the page is to be in English. */
  const followLanguage = async (): Promise<void> => {
    const code = pageLanguage(core.state.currentSettings?.language, core.state.desktopLanguage);
    if (code === wanted) return;
    wanted = code;
    const ticket = ++asked;
    let catalogue = null;
    if (code) {
      try {
        catalogue = await loadCatalogue(code);
      } catch {
        // A language without a catalogue is shown in English.
      }
    }
    // A later choice has been made meanwhile: its own call shows it.
    if (ticket !== asked || core.disposed) return;
    core.set({ language: applyLanguage(code, catalogue) });
  };

  // The next page starts in English, as the page does on its own.
  core.onDispose(() => {
    if (wanted) applyLanguage("", null);
  });

  return { followLanguage };
}
