// SPDX-License-Identifier: GPL-3.0-or-later
// The history list: events from the backend, the card actions and the selection.
import type { DownloadItem } from "../types";
import type { StoreCore } from "./core";
import { derive } from "./derive";
import type { PageState } from "./state";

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
  const batch = async (prefix: string, ids: string[], resume: boolean): Promise<void> => {
    if (ids.length === 0) return;
    await core.attempt(
      prefix,
      () => (resume ? backend.resumeDownloads(ids) : backend.pauseDownloads(ids)),
      (changed) =>
        core.set((s) => ({
          ...replace(s, changed),
          ...(resume && {
            selectedIds: without(
              s.selectedIds,
              changed.map((item) => item.id),
            ),
          }),
        })),
    );
  };

  const merge = (s: PageState, item: DownloadItem) => ({
    downloadList: mergeItem(s.downloadList, item),
    openErrorIds: closeErrors(s.openErrorIds, [item]),
  });
  const replace = (s: PageState, changed: DownloadItem[]) => ({
    downloadList: replaceItems(s.downloadList, changed),
    openErrorIds: closeErrors(s.openErrorIds, changed),
  });

  return {
    /** Merges every `download-updated` event into the list until teardown. */
    listen(): void {
      const stops = [
        backend.onDownloadUpdated((item) => core.set((s) => merge(s, item))),
        backend.onToolProgress(({ tool, percent }) =>
          core.set((s) => ({ toolPercent: { ...s.toolPercent, [tool]: percent } })),
        ),
        backend.onToolRefused(({ tool, text }) =>
          core.set((s) => ({ toolRefusal: { ...s.toolRefusal, [tool]: text } })),
        ),
      ];
      const unlisten = () => stops.forEach((stop) => stop());
      if (core.disposed) unlisten();
      else core.onDispose(unlisten);
    },

    playItem: async (item: DownloadItem): Promise<void> => {
      if (!hasFile(item)) return;
      await core.attempt("Could not open the video: ", () => backend.openPath(item.filePath));
    },

    revealItem: async (item: DownloadItem): Promise<void> => {
      if (!hasFile(item)) return;
      await core.attempt("Could not open the video's folder: ", () =>
        backend.revealItem(item.filePath),
      );
    },

    removeItem: async (item: DownloadItem): Promise<void> => {
      if (item.status === "downloading") return;
      await core.attempt(
        "Could not remove this download: ",
        () => backend.deleteDownload(item.id),
        () => forget([item.id]),
      );
    },

    pauseItem: async (item: DownloadItem): Promise<void> => {
      await core.attempt("Could not pause this download: ", () => backend.pauseDownload(item.id));
    },

    resumeItem: async (item: DownloadItem): Promise<void> => {
      await core.attempt(
        "Could not resume this download: ",
        () => backend.resumeDownload(item.id),
        (resumed) =>
          core.set((s) => ({
            ...replace(s, [resumed]),
            selectedIds: without(s.selectedIds, [resumed.id]),
          })),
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
      return batch("Could not pause the downloads: ", [...queuedIds, ...runningIds], false);
    },

    // Oldest first: the backend queues them in the order given.
    resumeAll: () => batch("Could not resume the downloads: ", oldestFirst("pausedIds"), true),

    retryFailed: () =>
      batch("Could not retry the failed downloads: ", oldestFirst("failedIds"), true),

    removeSelected: async (): Promise<void> => {
      const { state } = core;
      const ids = derive(state)
        .selectableItems.filter((item) => state.selectedIds.has(item.id))
        .map((item) => item.id);
      if (ids.length === 0) return;
      await core.attempt(
        "Could not remove the selected downloads: ",
        () => Promise.all(ids.map((id) => backend.deleteDownload(id))),
        () => forget(ids, true),
      );
    },
  };
}
