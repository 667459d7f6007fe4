// SPDX-License-Identifier: GPL-3.0-or-later
// The history list: events from the backend, the card actions and the selection.
import { msgid, ngettext, t } from "ttag";
import type { DownloadItem } from "../types";
import type { StoreCore } from "./core";
import { derive, withTickets } from "./derive";
import {
  noNotice,
  notice,
  offerNotice,
  type BatchAction,
  type PageState,
  type RemovedEntry,
} from "./state";
import { errorText } from "../bridge";
import { formatNumber } from "../format";
import { addAllStarted } from "./batch";

/** Replaces every item with the payload's id in place, or puts the payload first. */
export function mergeItem(list: DownloadItem[], item: DownloadItem): DownloadItem[] {
  return list.some((existing) => existing.id === item.id)
    ? list.map((existing) => (existing.id === item.id ? item : existing))
    : [item, ...list];
}

/** Replaces every item with the id of a changed one in place; unknown ids change nothing. */
const replaceItems = (list: DownloadItem[], changed: DownloadItem[]): DownloadItem[] => {
  const byId = new Map(changed.map((item) => [item.id, item]));
  return list.map((existing) => byId.get(existing.id) ?? existing);
};

/** A finished download whose file can be played or shown. */
export const hasFile = (item: DownloadItem): item is DownloadItem & { filePath: string } =>
  item.status === "complete" && !!item.filePath;

const without = (ids: ReadonlySet<string>, remove: Iterable<string>): ReadonlySet<string> => {
  const next = new Set(ids);
  for (const id of remove) next.delete(id);
  return next;
};

const toggled = (ids: ReadonlySet<string>, id: string): ReadonlySet<string> => {
  const next = new Set(ids);
  if (!next.delete(id)) next.add(id);
  return next;
};

// A card that is no longer failed closes its error, so a later failure starts closed.
const closeErrors = (open: ReadonlySet<string>, items: DownloadItem[]): ReadonlySet<string> => {
  const closed = items.filter((item) => item.status !== "failed" && open.has(item.id));
  return closed.length === 0
    ? open
    : without(
        open,
        closed.map((item) => item.id),
      );
};

/** Where each of `ids` stands in the list now, and what follows it there. */
function removedEntries(list: DownloadItem[], ids: string[]): RemovedEntry[] {
  const gone = new Set(ids);
  // From the end, so that each knows the next record that stays; an id listed
  // twice keeps its first place.
  const entries = new Map<string, RemovedEntry>();
  let nextId: string | null = null;
  for (let index = list.length - 1; index >= 0; index--) {
    const item = list[index]!;
    if (gone.has(item.id)) entries.set(item.id, { item, index, nextId });
    else nextId = item.id;
  }
  return [...entries.values()].reverse();
}

/**
 * A removed record as the backend puts it back: a running or waiting one
 * paused, and no transfer figures, for no yt-dlp runs behind it.
 */
export function asRestored(item: DownloadItem): DownloadItem {
  const record = { ...item };
  delete record.speed;
  delete record.eta;
  if (record.status === "downloading" || record.status === "queued") record.status = "paused";
  return record;
}

/**
 * Puts restored records back before the record that followed each, else at
 * its old index; one pass over the list, however many come back.
 */
export function putBack(list: DownloadItem[], restored: RemovedEntry[]): DownloadItem[] {
  const places = new Map<string, number>();
  list.forEach((item, index) => {
    if (!places.has(item.id)) places.set(item.id, index);
  });
  const before = new Map<number, DownloadItem[]>();
  const byIndex: RemovedEntry[] = [];
  const back = new Set<string>();
  for (const entry of [...restored].sort((a, b) => a.index - b.index)) {
    if (places.has(entry.item.id) || back.has(entry.item.id)) continue;
    back.add(entry.item.id);
    const anchor = entry.nextId === null ? undefined : places.get(entry.nextId);
    if (anchor === undefined) byIndex.push(entry);
    else before.set(anchor, [...(before.get(anchor) ?? []), entry.item]);
  }
  if (back.size === 0) return list;
  const next: DownloadItem[] = [];
  list.forEach((item, index) => {
    const ahead = before.get(index);
    if (ahead) next.push(...ahead);
    next.push(item);
  });
  for (const { item, index } of byIndex) next.splice(Math.min(index, next.length), 0, item);
  return next;
}

// Translators: ${ title } is the title of a video whose download was removed from the list.
const removedLine = (title: string) => t`Removed “${title}” from history`;
// Translators: ${ title } is the title of a video whose download was stopped and removed.
const cancelledLine = (title: string) => t`Cancelled “${title}”`;
const removedCount = (count: number) =>
  ngettext(
    msgid`Removed ${count} download from history`,
    `Removed ${count} downloads from history`,
    count,
  );
const removeQuestion = (count: number) =>
  ngettext(
    msgid`Remove ${count} download from history?`,
    `Remove ${count} downloads from history?`,
    count,
  );

// More entries than this at once are only acted on once the user has read how many.
export const BATCH_QUESTION_ABOVE = 20;

const batchQuestion = (action: BatchAction, n: number) => {
  const count = formatNumber(n);
  switch (action) {
    case "pause":
      // Translators: the queue bar asks before acting on many downloads; ${ count } is how many.
      return ngettext(msgid`Pause ${count} download?`, `Pause ${count} downloads?`, n);
    case "resume":
      return ngettext(msgid`Resume ${count} download?`, `Resume ${count} downloads?`, n);
    case "retry":
      return ngettext(
        msgid`Retry ${count} failed download?`,
        `Retry ${count} failed downloads?`,
        n,
      );
  }
};

// The opener's answer for a file that is no longer where the history says,
// in the same words as the native side's.
const fileMissing = () => t`The file was moved or deleted`;

/** A failure that is tried again by itself, with the time of that try. */
export function waitsForRetry(item: DownloadItem): DownloadItem {
  if (item.status !== "failed" || item.retryIn == null) return item;
  return { ...item, retryAt: Date.now() + item.retryIn * 1000 };
}

export function downloadActions(core: StoreCore) {
  const { backend } = core;

  const forget = (ids: string[], clearSelection = false) => {
    const gone = new Set(ids);
    core.set((s) => ({
      downloadList: s.downloadList.filter((item) => !gone.has(item.id)),
      selectedIds: clearSelection ? new Set<string>() : without(s.selectedIds, ids),
      openErrorIds: without(s.openErrorIds, ids),
    }));
  };

  const oldestFirst = (key: "pausedIds" | "failedIds") => [...derive(core.state)[key]].reverse();

  /** A batch command: the records it changed replace theirs; resumed ones are unticked. */
  const batch = async (
    failure: (error: string) => string,
    ids: string[],
    resume: boolean,
  ): Promise<void> => {
    if (ids.length === 0) return;
    await core.attempt(
      failure,
      () => (resume ? backend.resumeDownloads(ids) : backend.pauseDownloads(ids)),
      (changed) =>
        core.set((s) => ({
          ...replace(s, changed),
          ...(resume && {
            selectedIds: without(
              s.selectedIds,
              changed.map((item) => item.id),
            ),
            resumingIds: resuming(s.resumingIds, changed),
          }),
        })),
    );
  };

  const runBatch = (action: BatchAction, ids: string[]) => {
    switch (action) {
      case "pause":
        return batch((error) => t`Could not pause the downloads: ${error}`, ids, false);
      case "resume":
        return batch((error) => t`Could not resume the downloads: ${error}`, ids, true);
      case "retry":
        return batch((error) => t`Could not retry the failed downloads: ${error}`, ids, true);
    }
  };

  /** Many at once are only acted on once the user has read how many. */
  const batchAsking = async (action: BatchAction, ids: string[]): Promise<void> => {
    if (ids.length > BATCH_QUESTION_ABOVE)
      core.set(
        offerNotice(batchQuestion(action, ids.length), { kind: "confirm-batch", action, ids }),
      );
    else await runBatch(action, ids);
  };

  // A resumed card reads "Resuming…" until its first progress (or another state).
  const stillResuming = (ids: ReadonlySet<string>, items: DownloadItem[]) => {
    const done = items.filter(
      (item) =>
        ids.has(item.id) &&
        (item.progress != null || (item.status !== "downloading" && item.status !== "queued")),
    );
    return done.length === 0
      ? ids
      : without(
          ids,
          done.map((item) => item.id),
        );
  };
  const resuming = (ids: ReadonlySet<string>, items: DownloadItem[]) => {
    const next = new Set(ids);
    for (const item of items)
      if (item.status === "downloading" || item.status === "queued") next.add(item.id);
    return next;
  };

  const merge = (s: PageState, item: DownloadItem) => ({
    downloadList: mergeItem(s.downloadList, item),
    queueTickets: withTickets(s.queueTickets, s.downloadList, [item]),
    openErrorIds: closeErrors(s.openErrorIds, [item]),
    resumingIds: stillResuming(s.resumingIds, [item]),
  });
  const replace = (s: PageState, changed: DownloadItem[]) => ({
    downloadList: replaceItems(s.downloadList, changed),
    queueTickets: withTickets(s.queueTickets, s.downloadList, changed),
    openErrorIds: closeErrors(s.openErrorIds, changed),
  });

  /** A file that is gone is said so on its card, with the way to forget it. */
  const openFile = async (
    item: DownloadItem,
    failure: (error: string) => string,
    open: (path: string) => Promise<void>,
  ): Promise<void> => {
    if (!hasFile(item)) return;
    core.set(noNotice);
    try {
      await open(item.filePath);
    } catch (error) {
      const text = errorText(error);
      core.set(
        text === fileMissing()
          ? {
              ...offerNotice(text, { kind: "remove-missing", item }, "error"),
              noticePlace: item.id,
            }
          : { ...notice(failure(text)), noticePlace: item.id },
      );
    }
  };

  // Entries whose removal the backend has not answered yet: the list no
  // longer shows them, and their news waits here in case the removal fails.
  const removing = new Map<string, DownloadItem | null>();
  let removal: Promise<boolean> = Promise.resolve(true);

  /**
   * Takes the records off the list at once and offers Undo for a few seconds
   * with `text`; a removal the backend refuses puts them back as they are now.
   */
  const removeWithUndo = async (
    ids: string[],
    text: string,
    failure: (error: string) => string,
    place = "",
  ) => {
    const entries = removedEntries(core.state.downloadList, ids);
    const { selectedIds: ticked, openErrorIds: open } = core.state;
    for (const { item } of entries) removing.set(item.id, null);
    forget(ids, ids.length > 1);
    core.set(offerNotice(text, { kind: "undo", entries }));
    const done = backend.deleteDownloads(ids).then(
      () => null,
      (error: unknown) => errorText(error),
    );
    removal = done.then((error) => error === null);
    const error = await done;
    const latest = entries.map((entry) => ({
      ...entry,
      item: removing.get(entry.item.id) ?? entry.item,
    }));
    for (const { item } of entries) removing.delete(item.id);
    if (error === null) return;
    const back = (was: ReadonlySet<string>, now: ReadonlySet<string>) =>
      new Set([...now, ...ids.filter((id) => was.has(id))]);
    core.set((s) => ({
      downloadList: putBack(s.downloadList, latest),
      selectedIds: back(ticked, s.selectedIds),
      openErrorIds: back(open, s.openErrorIds),
      ...notice(failure(error)),
      noticePlace: place,
    }));
  };

  /** The ticked cards among those shown, in the list's order. */
  const tickedIds = () => {
    const { state } = core;
    return derive(state)
      .selectableItems.filter((item) => state.selectedIds.has(item.id))
      .map((item) => item.id);
  };
  const removeTicked = (ids: string[]) =>
    removeWithUndo(
      ids,
      removedCount(ids.length),
      (error) => t`Could not remove the selected downloads: ${error}`,
    );

  return {
    /** Merges every `download-updated` event into the list until teardown. */
    listen(): void {
      const stops = [
        backend.onDownloadUpdated((sent) => {
          const item = waitsForRetry(sent);
          if (removing.has(item.id)) {
            removing.set(item.id, item);
            return;
          }
          // Progress of a download already shown running is only read: it
          // waits for the others. A new download or a new state lands at once.
          if (item.status === "downloading" && derive(core.state).runningIds.includes(item.id))
            core.hold(item.id, (s) => merge(s, item));
          else core.set((s) => merge(s, item));
        }),
        backend.onToolProgress(({ tool, percent }) =>
          core.set((s) => ({ toolPercent: { ...s.toolPercent, [tool]: percent } })),
        ),
        backend.onToolOffline((tool) => {
          if (tool === "yt-dlp") core.set({ ytDlpOffline: true });
        }),
        backend.onToolRefused(({ tool, text }) =>
          core.set((s) => ({ toolRefusal: { ...s.toolRefusal, [tool]: text } })),
        ),
      ];
      const unlisten = () => stops.forEach((stop) => stop());
      if (core.disposed) unlisten();
      else core.onDispose(unlisten);
    },

    playItem: (item: DownloadItem) =>
      openFile(
        item,
        (error) => t`Could not open the video: ${error}`,
        (path) => backend.openPath(path),
      ),

    /** A history entry whose file is gone, removed from the missing-file notice. */
    removeMissing: (item: DownloadItem) =>
      removeWithUndo(
        [item.id],
        removedLine(item.title),
        (error) => t`Could not remove this download: ${error}`,
        item.id,
      ),

    revealItem: (item: DownloadItem) =>
      openFile(
        item,
        (error) => t`Could not open the video's folder: ${error}`,
        (path) => backend.revealItem(path),
      ),

    removeItem: async (item: DownloadItem): Promise<void> => {
      if (item.status === "downloading") return;
      await removeWithUndo(
        [item.id],
        removedLine(item.title),
        (error) => t`Could not remove this download: ${error}`,
        item.id,
      );
    },

    /** Stops a running or waiting download and removes it, with Undo. */
    cancelItem: async (item: DownloadItem): Promise<void> => {
      if (item.status !== "downloading" && item.status !== "queued") return;
      await removeWithUndo(
        [item.id],
        cancelledLine(item.title),
        (error) => t`Could not cancel this download: ${error}`,
        item.id,
      );
    },

    /** Puts back what the Undo notice's removal took. */
    undoRemoval: async (): Promise<void> => {
      const offer = core.state.noticeOffer;
      if (offer?.kind !== "undo") return;
      core.set(noNotice);
      // An Undo pressed at once waits for the removal it takes back; one
      // that failed has put the entries back already.
      if (!(await removal)) return;
      try {
        await backend.restoreDownloads(offer.entries.map((entry) => entry.item.id));
      } catch (error) {
        // Nothing was restored: the entries stay removed, as the backend holds them.
        const reason = errorText(error);
        core.set(notice(t`Could not undo the removal: ${reason}`));
        return;
      }
      core.set((s) => ({
        downloadList: putBack(
          s.downloadList,
          offer.entries.map((entry) => ({ ...entry, item: asRestored(entry.item) })),
        ),
      }));
    },

    dismissNotice: () => core.set(noNotice),

    pauseItem: async (item: DownloadItem): Promise<void> => {
      await core.attempt(
        (error) => t`Could not pause this download: ${error}`,
        () => backend.pauseDownload(item.id),
        undefined,
        item.id,
      );
    },

    resumeItem: async (item: DownloadItem): Promise<void> => {
      await core.attempt(
        (error) => t`Could not resume this download: ${error}`,
        () => backend.resumeDownload(item.id),
        (resumed) =>
          core.set((s) => ({
            ...replace(s, [resumed]),
            selectedIds: without(s.selectedIds, [resumed.id]),
            resumingIds: resuming(s.resumingIds, [resumed]),
          })),
        item.id,
      );
    },

    toggleSelected: (id: string) => core.set((s) => ({ selectedIds: toggled(s.selectedIds, id) })),

    toggleErrorText: (id: string) =>
      core.set((s) => ({ openErrorIds: toggled(s.openErrorIds, id) })),

    toggleSelectAll: () =>
      core.set((s) => {
        const { allSelected, selectableItems } = derive(s);
        return { selectedIds: new Set(allSelected ? [] : selectableItems.map((item) => item.id)) };
      }),

    /** Waiting entries first, so that no slot a running one frees goes to one about to be paused. */
    pauseAll: () => {
      const { queuedIds, runningIds } = derive(core.state);
      return batchAsking("pause", [...queuedIds, ...runningIds]);
    },

    // Oldest first: the backend queues them in the order given.
    resumeAll: () => batchAsking("resume", oldestFirst("pausedIds")),

    retryFailed: () => batchAsking("retry", oldestFirst("failedIds")),

    confirmOfferedBatch: async (): Promise<void> => {
      const offer = core.state.noticeOffer;
      if (offer?.kind !== "confirm-batch") return;
      core.set(noNotice);
      const present = new Set(core.state.downloadList.map((item) => item.id));
      await runBatch(
        offer.action,
        offer.ids.filter((id) => present.has(id)),
      );
    },

    /** A new entry for a finished one's address, with its quality, format and folder. */
    downloadAgain: async (item: DownloadItem): Promise<void> => {
      const { url, title, thumbnailUrl, quality, format } = item;
      await core.attempt(
        (error) => t`Could not download this again: ${error}`,
        () =>
          backend.startDownloads(
            [{ url, title, thumbnailUrl }],
            { quality, format },
            item.subfolder ?? null,
          ),
        (started) => core.set((s) => ({ downloadList: addAllStarted(s.downloadList, started) })),
        item.id,
      );
    },

    /** Several at once are only removed once the user has read how many. */
    removeSelected: async (): Promise<void> => {
      const ids = tickedIds();
      if (ids.length === 1) await removeTicked(ids);
      else if (ids.length > 1)
        core.set(offerNotice(removeQuestion(ids.length), { kind: "confirm-removal", ids }));
    },

    /** The ticked shown cards at once, when the user has already been asked. */
    removeSelectedNow: async (): Promise<void> => {
      const ids = tickedIds();
      if (ids.length > 0) await removeTicked(ids);
    },

    confirmOfferedRemoval: async (): Promise<void> => {
      const offer = core.state.noticeOffer;
      if (offer?.kind !== "confirm-removal") return;
      const present = new Set(core.state.downloadList.map((item) => item.id));
      await removeTicked(offer.ids.filter((id) => present.has(id)));
    },
  };
}
