// SPDX-License-Identifier: GPL-3.0-or-later
import { msgid, ngettext, t } from "ttag";
import { queueSummary } from "../format";
import type { Derived, PageStore } from "../store";
import "./QueueBar.css";

// Translators: the tooltip of "Retry all failed"; ${ count } is how many failed.
const retryTip = (count: number) =>
  ngettext(
    msgid`Start the ${count} failed download again`,
    `Start the ${count} failed downloads again`,
    count,
  );

/** What runs and waits, with the actions on all of them. */
export function QueueBar({ derived, store }: { derived: Derived; store: PageStore }) {
  const { runningIds, queuedIds, pausedIds, failedIds } = derived;
  const active = runningIds.length + queuedIds.length;
  if (active + pausedIds.length + failedIds.length === 0) return null;
  return (
    <div class="queue-bar">
      <span class="queue-summary">
        {queueSummary(runningIds.length, queuedIds.length, pausedIds.length)}
      </span>
      <div class="queue-actions">
        {active > 0 && (
          <button type="button" onClick={() => void store.pauseAll()}>
            {t`Pause all`}
          </button>
        )}
        {pausedIds.length > 0 && (
          <button type="button" onClick={() => void store.resumeAll()}>
            {t`Resume all`}
          </button>
        )}
        {failedIds.length > 0 && (
          <button
            type="button"
            aria-keyshortcuts="Control+Shift+R"
            title={retryTip(failedIds.length)}
            onClick={() => void store.retryFailed()}
          >
            {t`Retry all failed`}
          </button>
        )}
      </div>
    </div>
  );
}
