// SPDX-License-Identifier: GPL-3.0-or-later
// A playlist's or channel's preview: its entries, each to be checked or not,
// and the subfolder choice. Only the rows in view are drawn, so a channel of
// thousands costs what a short playlist does.
import { c, msgid, ngettext, t } from "ttag";
import { Play } from "lucide-preact";
import { useState } from "preact/hooks";
import { formatDuration, formatNumber } from "../format";
import { batchCount, WATCH_INTERVALS, type PageState, type PageStore } from "../store";
import type { PlaylistEntry } from "../types";
import "./PlaylistPreview.css";

export const ENTRY_HEIGHT = 40;
const LIST_HEIGHT = 200;
const OVERSCAN = 4;

/** "24 videos", and the total length when every entry has one. */
export function playlistSummary(entries: PlaylistEntry[]): string {
  const n = entries.length;
  const videos = formatNumber(n);
  const count = ngettext(msgid`${videos} video`, `${videos} videos`, n);
  if (entries.length === 0 || entries.some((entry) => entry.duration == null)) return count;
  const total = formatDuration(entries.reduce((sum, entry) => sum + (entry.duration ?? 0), 0));
  // Translators: a playlist's size and total length, as in "24 videos · 1:52:10".
  return ngettext(msgid`${videos} video · ${total}`, `${videos} videos · ${total}`, n);
}

export const downloadCountText = (n: number) => {
  const count = formatNumber(n);
  return ngettext(msgid`Download ${count} video`, `Download ${count} videos`, n);
};

/** The half-open range of entries to draw for a list scrolled `offset` px down. */
export function entryWindow(count: number, offset: number, height = LIST_HEIGHT) {
  const first = Math.max(0, Math.min(count, Math.floor(offset / ENTRY_HEIGHT) - OVERSCAN));
  const last = Math.min(count, Math.ceil((offset + height) / ENTRY_HEIGHT) + OVERSCAN);
  return { first, last: Math.max(first, last) };
}

function EntryRow(props: {
  entry: PlaylistEntry;
  index: number;
  checked: boolean;
  store: PageStore;
}) {
  const { entry, index } = props;
  const title = entry.title ?? t`Untitled video`;
  return (
    <label class="playlist-entry" style={{ top: `${index * ENTRY_HEIGHT}px` }}>
      <input
        type="checkbox"
        checked={props.checked}
        aria-label={t`Include ${title}`}
        onChange={() => props.store.togglePlaylistEntry(index)}
      />
      {entry.thumbnailUrl ? (
        <img src={entry.thumbnailUrl} alt="" loading="lazy" />
      ) : (
        <span class="entry-placeholder" aria-hidden="true">
          <Play size={12} />
        </span>
      )}
      <span class="entry-title" title={title} dir="auto">
        {title}
      </span>
      <span class="entry-duration">{formatDuration(entry.duration)}</span>
    </label>
  );
}

/** "Every 6 hours", "Every day", "Every week". */
export function intervalText(hours: number): string {
  if (hours === 168) return t`Every week`;
  if (hours % 24 === 0) {
    const days = hours / 24;
    const n = formatNumber(days);
    return ngettext(msgid`Every day`, `Every ${n} days`, days);
  }
  const n = formatNumber(hours);
  return ngettext(msgid`Every hour`, `Every ${n} hours`, hours);
}

function KeepUpToDate({ state, store }: { state: PageState; store: PageStore }) {
  return (
    <div class="playlist-keep">
      <label class="playlist-folder">
        <input
          type="checkbox"
          checked={state.keepUpToDate}
          onChange={(event) => store.setKeepUpToDate(event.currentTarget.checked)}
        />
        {t`Keep this folder up to date`}
      </label>
      {state.keepUpToDate && (
        <>
          <select
            aria-label={t`How often to check for new videos`}
            value={String(state.watchEveryHours)}
            onChange={(event) => store.setWatchEveryHours(Number(event.currentTarget.value))}
          >
            {WATCH_INTERVALS.map((hours) => (
              <option key={hours} value={String(hours)}>
                {intervalText(hours)}
              </option>
            ))}
          </select>
          <label class="playlist-folder">
            <input
              type="checkbox"
              checked={state.watchDownloadExisting}
              onChange={(event) => store.setWatchDownloadExisting(event.currentTarget.checked)}
            />
            {t`Also download the videos listed now`}
          </label>
        </>
      )}
    </div>
  );
}

export function PlaylistPreview({ state, store }: { state: PageState; store: PageStore }) {
  const preview = state.preview!;
  const entries = preview.playlist!.entries;
  const [offset, setOffset] = useState(0);
  const { first, last } = entryWindow(entries.length, offset);
  const count = batchCount(state);
  const rows = [];
  for (let index = first; index < last; index++) {
    rows.push(
      <EntryRow
        key={index}
        entry={entries[index]!}
        index={index}
        checked={!state.playlistUnchecked.has(index)}
        store={store}
      />,
    );
  }
  return (
    <div class="playlist-preview">
      <div class="playlist-heading">
        <div class="preview-copy">
          <strong title={preview.title} dir="auto">
            {preview.title}
          </strong>
          <span>{playlistSummary(entries)}</span>
        </div>
        <div class="playlist-pick">
          <button type="button" onClick={() => store.checkAllEntries(true)}>
            {
              /* Translators: a button that ticks every video of the playlist. */ c("playlist")
                .t`All`
            }
          </button>
          <button type="button" onClick={() => store.checkAllEntries(false)}>
            {
              /* Translators: a button that unticks every video of the playlist. */ c("playlist")
                .t`None`
            }
          </button>
        </div>
      </div>
      <div
        class="playlist-entries"
        role="group"
        aria-label={t`Videos of the playlist`}
        style={{ maxHeight: `${LIST_HEIGHT}px` }}
        onScroll={(event) => setOffset(event.currentTarget.scrollTop)}
      >
        <div class="playlist-spacer" style={{ height: `${entries.length * ENTRY_HEIGHT}px` }}>
          {rows}
        </div>
      </div>
      <KeepUpToDate state={state} store={store} />
      <div class="playlist-footer">
        {state.keepUpToDate ? (
          <span />
        ) : (
          <label class="playlist-folder">
            <input
              type="checkbox"
              checked={state.playlistFolder}
              onChange={(event) => store.setPlaylistFolder(event.currentTarget.checked)}
            />
            {t`Save into a folder named after the playlist`}
          </label>
        )}
        <button
          type="submit"
          class="batch-button"
          disabled={(!state.keepUpToDate && count === 0) || state.submitting || state.ytDlpBusy}
        >
          {state.keepUpToDate ? t`Keep up to date` : downloadCountText(count)}
        </button>
      </div>
    </div>
  );
}
