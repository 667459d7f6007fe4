// SPDX-License-Identifier: GPL-3.0-or-later
import { c, t } from "ttag";
import { useEffect, useState } from "preact/hooks";
import { formatDuration, queueSummary, waitingUntil, withinHours } from "../format";
import type { Derived, PageState, PageStore } from "../store";
import type { DownloadHours, WhenDoneAction } from "../types";
import "./QueueBar.css";

// Translators: a button that starts every failed download again; ${ count } is how many failed.
const retryLabel = (count: number) => t`Retry failed (${count})`;

const whenDoneChoices = (): ReadonlyArray<readonly [WhenDoneAction, string]> => [
  // Translators: what happens once the queue is done.
  ["nothing", c("when done").t`Do nothing`],
  ["quit", c("when done").t`Quit Pellora`],
  ["suspend", c("when done").t`Suspend`],
  ["poweroff", c("when done").t`Power off`],
];

function countdownText(action: WhenDoneAction, time: string): string {
  // Translators: ${ time } is the time left, as in "Suspending in 0:59".
  if (action === "suspend") return t`Suspending in ${time}`;
  if (action === "poweroff") return t`Powering off in ${time}`;
  return t`Quitting in ${time}`;
}

/** The time left until the choice is carried out, each second, with Cancel. */
function Countdown(props: { action: WhenDoneAction; endsAt: number; store: PageStore }) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  const left = Math.max(0, Math.ceil((props.endsAt - now) / 1000));
  return (
    <div class="when-done-countdown" role="status">
      <span>{countdownText(props.action, formatDuration(left))}</span>
      <button type="button" onClick={() => void props.store.chooseWhenDone("nothing")}>
        {t`Cancel`}
      </button>
    </div>
  );
}

/** What runs and waits, with the actions on all of them and what follows the last. */
export function QueueBar({
  derived,
  state,
  store,
  hours,
}: {
  derived: Derived;
  state: PageState;
  store: PageStore;
  hours?: DownloadHours | null;
}) {
  const { runningIds, queuedIds, pausedIds, failedIds } = derived;
  const held = queuedIds.length > 0 && hours && !withinHours(hours);
  const active = runningIds.length + queuedIds.length;
  const { whenDone, whenDoneEndsAt } = state;
  const counting = whenDoneEndsAt !== null && whenDone !== "nothing";
  if (active + pausedIds.length + failedIds.length === 0 && !counting) return null;
  return (
    <div class="queue-bar">
      {counting ? (
        <Countdown action={whenDone} endsAt={whenDoneEndsAt} store={store} />
      ) : (
        <span class="queue-summary">
          {queueSummary(runningIds.length, queuedIds.length, pausedIds.length)}
          {held && ` · ${waitingUntil(hours.from)}`}
        </span>
      )}
      <div class="queue-actions">
        {active > 0 && (
          <select
            class="setting-select when-done-select"
            aria-label={t`When the downloads are done`}
            value={whenDone}
            onChange={(event) =>
              void store.chooseWhenDone(event.currentTarget.value as WhenDoneAction)
            }
          >
            {whenDoneChoices().map(([value, label]) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
          </select>
        )}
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
