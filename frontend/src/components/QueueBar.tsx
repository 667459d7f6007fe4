// SPDX-License-Identifier: GPL-3.0-or-later
import { c, msgid, ngettext, t } from "ttag";
import { useEffect, useRef, useState } from "preact/hooks";
import { formatDuration, queueSummary, waitingUntil, withinHours } from "../format";
import type { Derived, PageState, PageStore } from "../store";
import type { DownloadHours, WhenDoneAction } from "../types";
import "./QueueBar.css";

export const retryLabel = (count: string) =>
  // Translators: a button that starts every failed download again; ${ count } is how many failed.
  t`Retry failed (${count})`;

// Translators: the tooltip of "Retry all failed"; ${ count } is how many failed.
const retryTip = (count: number) =>
  ngettext(
    msgid`Start the ${count} failed download again`,
    `Start the ${count} failed downloads again`,
    count,
  );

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

/**
 * What runs and waits, with the actions on all of them and what follows the
 * last. The three buttons keep their order and places, each disabled while
 * it has nothing to act on (the choice of what follows comes after them), and
 * the bar stays while the pointer is over the list (`held`).
 */
export function QueueBar({
  derived,
  state,
  store,
  hours,
  held,
}: {
  derived: Derived;
  state: PageState;
  store: PageStore;
  hours?: DownloadHours | null;
  held: boolean;
}) {
  const { runningIds, queuedIds, pausedIds, failedIds } = derived;
  const outsideHours = queuedIds.length > 0 && hours && !withinHours(hours);
  const active = runningIds.length + queuedIds.length;
  const { whenDone, whenDoneEndsAt } = state;
  const counting = whenDoneEndsAt !== null && whenDone !== "nothing";
  const shown = useRef(false);
  const wanted = active + pausedIds.length + failedIds.length > 0 || counting;
  shown.current = wanted || (held && shown.current);
  if (!shown.current) return null;
  const summary =
    queueSummary(runningIds.length, queuedIds.length, pausedIds.length) +
    (outsideHours ? ` · ${waitingUntil(hours.from)}` : "");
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
          aria-keyshortcuts="Control+Shift+R"
          title={failedIds.length > 0 ? retryTip(failedIds.length) : undefined}
          onClick={() => void store.retryFailed()}
        >
          {t`Retry all failed`}
        </button>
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
      </div>
      {counting && whenDoneEndsAt !== null ? (
        <Countdown action={whenDone} endsAt={whenDoneEndsAt} store={store} />
      ) : (
        <span class="queue-summary" title={summary}>
          {summary}
        </span>
      )}
    </div>
  );
}
