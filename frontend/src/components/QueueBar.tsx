// SPDX-License-Identifier: GPL-3.0-or-later
import { queueSummary } from "../format";
import type { Derived, PageStore } from "../store";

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
            Pause all
          </button>
        )}
        {pausedIds.length > 0 && (
          <button type="button" onClick={() => void store.resumeAll()}>
            Resume all
          </button>
        )}
        {failedIds.length > 0 && (
          <button type="button" onClick={() => void store.retryFailed()}>
            Retry failed ({failedIds.length})
          </button>
        )}
      </div>
    </div>
  );
}
