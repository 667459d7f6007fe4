// SPDX-License-Identifier: GPL-3.0-or-later
import { t } from "ttag";
import { Maximize2, Minus, Settings, X } from "lucide-preact";
import type { PageStore, Screen } from "../store";
import "./TitleBar.css";

const lights = () =>
  [
    ["close", t`Close window`, X, (store: PageStore) => store.closeWindow],
    ["minimize", t`Minimize window`, Minus, (store: PageStore) => store.minimizeWindow],
    ["maximize", t`Zoom window`, Maximize2, (store: PageStore) => store.toggleMaximizeWindow],
  ] as const;

export function TitleBar({ screen, store }: { screen: Screen; store: PageStore }) {
  return (
    <header class="titlebar" data-drag-region>
      <div class="titlebar-leading" data-drag-region>
        <div class="traffic-lights" role="group" aria-label={t`Window controls`} data-drag-region>
          {lights().map(([kind, label, Glyph, press]) => (
            <button
              key={kind}
              type="button"
              class={`traffic-light traffic-light-${kind}`}
              aria-label={label}
              onClick={press(store)}
            >
              <Glyph size={8} strokeWidth={2.8} />
            </button>
          ))}
        </div>
        {screen !== "settings" && (
          <div class="brand" data-drag-region>
            <span>Pellora</span>
          </div>
        )}
      </div>
      {screen === "downloads" && (
        <button
          type="button"
          class="icon-button"
          aria-label={t`Open settings`}
          onClick={store.showSettings}
        >
          <Settings size={18} strokeWidth={1.9} />
        </button>
      )}
    </header>
  );
}
