// SPDX-License-Identifier: GPL-3.0-or-later
// The settings card for lists: a text file of addresses in, the history out.
import { t } from "ttag";
import type { PageStore } from "../store";
import "./ListSettings.css";

export function ListSettings({ store }: { store: PageStore }) {
  return (
    <div class="setting-card list-card">
      <div class="setting-row">
        <div>
          <h3>{t`Lists`}</h3>
          <p>{t`Addresses from a text file, one a line; the history as a spreadsheet or JSON.`}</p>
        </div>
      </div>
      <div class="list-actions">
        <button
          type="button"
          class="install-guide-button"
          onClick={() => void store.importAddressList()}
        >
          {t`Import addresses…`}
        </button>
        <button
          type="button"
          class="install-guide-button"
          onClick={() => void store.exportHistory("csv")}
        >
          {t`Export history as CSV…`}
        </button>
        <button
          type="button"
          class="install-guide-button"
          onClick={() => void store.exportHistory("json")}
        >
          {t`Export history as JSON…`}
        </button>
      </div>
    </div>
  );
}
