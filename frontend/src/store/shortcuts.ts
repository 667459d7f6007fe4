// SPDX-License-Identifier: GPL-3.0-or-later
// What the keyboard asks for beyond the controls on screen: the shortcuts
// sheet, removal after a confirmation, and selecting every shown card.
import type { DownloadItem } from "../types";
import type { StoreCore } from "./core";
import { derive } from "./derive";

interface Removals {
  removeItem(item: DownloadItem): Promise<void>;
  removeSelectedNow(): Promise<void>;
}

export function shortcutActions(core: StoreCore, removals: Removals) {
  let removing = false;
  return {
    toggleShortcuts: () => core.set((s) => ({ shortcutsOpen: !s.shortcutsOpen })),
    closeShortcuts: () => core.set({ shortcutsOpen: false }),

    /** Ticks every shown card that can be ticked (running ones cannot). */
    selectAllShown: () =>
      core.set((s) => {
        const ids = new Set(s.selectedIds);
        for (const item of derive(s).selectableItems) ids.add(item.id);
        return { selectedIds: ids };
      }),

    /**
     * Asks before removing: the ticked shown cards when there are any,
     * otherwise `item` unless it is running.
     */
    askRemoval: (item: DownloadItem | null) => {
      const { state } = core;
      const ticked = derive(state)
        .selectableItems.filter((shown) => state.selectedIds.has(shown.id))
        .map((shown) => shown.id);
      if (ticked.length > 0) core.set({ removalAsked: { ids: ticked, selection: true } });
      else if (item && item.status !== "downloading")
        core.set({ removalAsked: { ids: [item.id], selection: false } });
    },
    cancelRemoval: () => core.set({ removalAsked: null }),
    /** The question stays until the removal is done, so the focus can go to the card after. */
    confirmRemoval: async (): Promise<void> => {
      const asked = core.state.removalAsked;
      if (!asked || removing) return;
      removing = true;
      try {
        const item = core.state.downloadList.find((entry) => entry.id === asked.ids[0]);
        if (asked.selection) await removals.removeSelectedNow();
        else if (item) await removals.removeItem(item);
      } finally {
        removing = false;
        core.set({ removalAsked: null });
      }
    },
  };
}
