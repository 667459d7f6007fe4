// SPDX-License-Identifier: GPL-3.0-or-later
// The settings screen's word on the browser extension: how to add it, and
// which browsers here find Pellora's browser host.
import { useEffect } from "preact/hooks";
import { t } from "ttag";
import { browserChoices } from "../browsers";
import type { PageState, PageStore } from "../store";

// Where the Debian package puts the extension.
const PACKED = "/usr/share/pellora/pellora.xpi";
const UNPACKED = "/usr/share/pellora/browser-extension";

const browserName = (value: string) =>
  browserChoices.find(([choice]) => choice === value)?.[1] ?? value;

function hostsLine(hosts: string[] | null): string | null {
  if (hosts === null) return null;
  if (hosts.length === 0) return t`No browser with Pellora's browser host was found`;
  const names = hosts.map(browserName).join(", ");
  // Translators: ${ names } lists web browsers, as in "Firefox, Chromium".
  return t`Pellora's browser host is ready in ${names}`;
}

export function BrowserExtension({ state, store }: { state: PageState; store: PageStore }) {
  useEffect(() => void store.loadBrowserHosts(), [store]);
  const line = hostsLine(state.browserHosts);
  const file = PACKED;
  const folder = UNPACKED;
  return (
    <div class="settings-groups">
      <div class="setting-card">
        <div class="setting-row browser-extension-row">
          <div>
            <h3>{t`Browser extension`}</h3>
            <p>{t`“Download with Pellora” sends a page or a link from your browser in one click.`}</p>
            <p dir="auto">
              {
                /* Translators: ${ file } is a file's path; keep the browser's menu names as the browser shows them in your language. */ t`Firefox: Add-ons and themes › Install Add-on From File, then choose ${file}.`
              }
            </p>
            <p dir="auto">
              {
                /* Translators: ${ folder } is a folder's path; keep the browser's menu names as the browser shows them in your language. */ t`Chromium: Extensions › Developer mode › Load unpacked, then choose ${folder}.`
              }
            </p>
            {line && <p class="browser-hosts">{line}</p>}
          </div>
        </div>
      </div>
    </div>
  );
}
