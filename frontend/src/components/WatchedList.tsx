// SPDX-License-Identifier: GPL-3.0-or-later
// The watched playlists and channels: when each was last checked, what it
// found, and Check now and Remove.
import { msgid, ngettext, t } from "ttag";
import { formatDownloadedAt, formatNumber } from "../format";
import type { PageState, PageStore } from "../store";
import type { Watch } from "../types";
import { intervalText } from "./PlaylistPreview";
import "./WatchedList.css";

/** "Checked Jan 5, 01:00 · 2 new", or that it was never checked yet. */
export function watchLine(watch: Watch): string {
  if (watch.lastCheckedAt == null) return t`Not checked yet`;
  const when = formatDownloadedAt(watch.lastCheckedAt);
  const count = watch.newCount ?? 0;
  const n = formatNumber(count);
  // Translators: ${ when } is a date and time, ${ n } the videos the check queued.
  return ngettext(msgid`Checked ${when} · ${n} new`, `Checked ${when} · ${n} new`, count);
}

function WatchRow({ watch, state, store }: { watch: Watch; state: PageState; store: PageStore }) {
  const checking = state.watchChecking.has(watch.id);
  const title = watch.title;
  return (
    <li class="watch-row">
      <div class="watch-copy">
        <strong title={watch.url} dir="auto">
          {title}
        </strong>
        <span>
          {watchLine(watch)} · {intervalText(watch.everyHours)}
        </span>
        {watch.lastError && (
          <span class="watch-error" dir="auto">
            {watch.lastError}
          </span>
        )}
      </div>
      <div class="watch-actions">
        <button
          type="button"
          disabled={checking}
          aria-label={t`Check ${title} now`}
          onClick={() => void store.checkWatch(watch.id)}
        >
          {checking ? t`Checking…` : t`Check now`}
        </button>
        <button
          type="button"
          aria-label={t`Stop watching ${title}`}
          onClick={() => void store.removeWatch(watch.id)}
        >
          {t`Remove`}
        </button>
      </div>
    </li>
  );
}

export function WatchedList({ state, store }: { state: PageState; store: PageStore }) {
  if (state.watches.length === 0) return null;
  return (
    <section class="watched" aria-labelledby="watched-heading">
      <h3 id="watched-heading">{t`Watched`}</h3>
      <ul>
        {state.watches.map((watch) => (
          <WatchRow key={watch.id} watch={watch} state={state} store={store} />
        ))}
      </ul>
    </section>
  );
}
