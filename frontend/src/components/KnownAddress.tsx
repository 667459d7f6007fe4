// SPDX-License-Identifier: GPL-3.0-or-later
import { t } from "ttag";
import { History } from "lucide-preact";
import { formatDay } from "../format";
import { hasFile, type PageState, type PageStore } from "../store";
import "./KnownAddress.css";

/** The address was downloaded before: when, and where the file is. Download still works. */
export function KnownAddress({ state, store }: { state: PageState; store: PageStore }) {
  const url = state.urlText.trim();
  if (!state.preview || !url) return null;
  const known = state.downloadList.find((item) => item.url === url && item.status === "complete");
  if (!known) return null;
  const day = formatDay(known.downloadedAt);
  return (
    <p class="known-address">
      <History size={12} strokeWidth={2} aria-hidden="true" />
      <span>
        {
          /* Translators: the address was downloaded before, on ${ day }, as in "Dec 17". */ t`Downloaded ${day}`
        }
        {hasFile(known) && " · "}
        {hasFile(known) && (
          <button type="button" class="link-button" onClick={() => void store.revealItem(known)}>
            {t`Show in folder`}
          </button>
        )}
      </span>
    </p>
  );
}
