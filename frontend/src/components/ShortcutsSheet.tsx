// SPDX-License-Identifier: GPL-3.0-or-later
import { t } from "ttag";
import { shortcutSheet } from "../keyboard";
import type { PageStore } from "../store";
import { Dialog } from "./Dialog";

const rightToLeft = /[\p{Script=Arabic}\p{Script=Hebrew}]/u;

/**
 * A key combination as one reads it on the keyboard: each key name a
 * left-to-right run of its own ("Ctrl+," stays "Ctrl+,"), the words between
 * them ("or") in the page's direction. Isolates, not elements, so that the
 * combination stays one text.
 */
export function keyNames(combo: string): string {
  return combo
    .split(/(\s+)/)
    .map((part) => (!part.trim() || rightToLeft.test(part) ? part : `\u2066${part}\u2069`))
    .join("");
}

/** F1 or Ctrl+?: every keyboard shortcut, group by group. */
export function ShortcutsSheet({ store }: { store: PageStore }) {
  return (
    <Dialog label={t`Keyboard shortcuts`} class="shortcuts-sheet" onClose={store.closeShortcuts}>
      <h2>{t`Keyboard shortcuts`}</h2>
      {shortcutSheet().map(({ group, keys }) => (
        <section key={group}>
          <h3>{group}</h3>
          <dl>
            {keys.map(([combo, does]) => (
              <div key={`${combo} ${does}`} class="shortcut">
                <dt>
                  <kbd>{keyNames(combo)}</kbd>
                </dt>
                <dd>{does}</dd>
              </div>
            ))}
          </dl>
        </section>
      ))}
      <div class="dialog-actions">
        <button type="button" class="dialog-button" data-autofocus onClick={store.closeShortcuts}>
          {t`Close`}
        </button>
      </div>
    </Dialog>
  );
}
