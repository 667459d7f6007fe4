// SPDX-License-Identifier: GPL-3.0-or-later
import { t } from "ttag";
import { useRef } from "preact/hooks";
import { formatNumber, queueSummary } from "../format";
import type { Derived, PageStore } from "../store";
import "./QueueBar.css";

export const retryLabel = (count: string) =>
  // Translators: a button that starts every failed download again; ${ count } is how many failed.
  t`Retry failed (${count})`;

/**
 * What runs and waits, with the actions on all of them. The three buttons
 * keep their order and places, each disabled while it has nothing to act
 * on, and the bar stays while the pointer is over the list (`held`).
 */
export function QueueBar({
  derived,
  store,
  held,
}: {
  derived: Derived;
  store: PageStore;
  held: boolean;
}) {
  const { runningIds, queuedIds, pausedIds, failedIds } = derived;
  const active = runningIds.length + queuedIds.length;
  const shown = useRef(false);
  const wanted = active + pausedIds.length + failedIds.length > 0;
  shown.current = wanted || (held && shown.current);
  if (!shown.current) return null;
  const summary = queueSummary(runningIds.length, queuedIds.length, pausedIds.length);
  return (
    <div class="queue-bar">
      <div class="queue-actions">
        <button type="button" disabled={active === 0} onClick={() => void store.pauseAll()}>
          {t`Pause all`}
        </button>
        <button
          type="button"
          disabled={pausedIds.length === 0}
          onClick={() => void store.resumeAll()}
        >
          {t`Resume all`}
        </button>
        <button
          type="button"
          disabled={failedIds.length === 0}
          onClick={() => void store.retryFailed()}
        >
          {retryLabel(formatNumber(failedIds.length))}
        </button>
      </div>
      <span class="queue-summary" title={summary}>
        {summary}
      </span>
    </div>
  );
}
