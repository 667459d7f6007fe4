// SPDX-License-Identifier: GPL-3.0-or-later
import { t } from "ttag";
import { queueSummary, waitingUntil, withinHours } from "../format";
import type { DownloadHours } from "../types";
import type { Derived, PageStore } from "../store";
import "./QueueBar.css";

// Translators: a button that starts every failed download again; ${ count } is how many failed.
const retryLabel = (count: number) => t`Retry failed (${count})`;

/** What runs and waits, with the actions on all of them. */
export function QueueBar({
  derived,
  store,
  hours,
}: {
  derived: Derived;
  store: PageStore;
  hours?: DownloadHours | null;
}) {
  const { runningIds, queuedIds, pausedIds, failedIds } = derived;
  const held = queuedIds.length > 0 && hours && !withinHours(hours);
  const active = runningIds.length + queuedIds.length;
  if (active + pausedIds.length + failedIds.length === 0) return null;
  return (
    <div class="queue-bar">
      <span class="queue-summary">
        {queueSummary(runningIds.length, queuedIds.length, pausedIds.length)}
        {held && ` · ${waitingUntil(hours.from)}`}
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
          <button type="button" onClick={() => void store.retryFailed()}>
            {retryLabel(failedIds.length)}
          </button>
        )}
      </div>
    </div>
  );
}
