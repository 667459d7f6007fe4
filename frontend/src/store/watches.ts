// SPDX-License-Identifier: GPL-3.0-or-later
// Watched playlists and channels: made from a playlist preview, checked now
// or by the backend's own timer, and removed.
import { msgid, ngettext, t } from "ttag";
import { errorText } from "../bridge";
import { formatNumber } from "../format";
import type { Watch } from "../types";
import type { StoreCore } from "./core";
import { notice } from "./state";

/** The hours between checks the page offers. */
export const WATCH_INTERVALS = [1, 3, 6, 12, 24, 48, 168] as const;

/** Replaces the watch with the same id in place, or adds it last. */
export function mergeWatch(list: Watch[], watch: Watch): Watch[] {
  return list.some((existing) => existing.id === watch.id)
    ? list.map((existing) => (existing.id === watch.id ? watch : existing))
    : [...list, watch];
}

const checkedText = (count: number) => {
  const n = formatNumber(count);
  return ngettext(msgid`${n} new video queued`, `${n} new videos queued`, count);
};

export function watchActions(core: StoreCore) {
  const setChecking = (id: string, on: boolean) =>
    core.set((s) => {
      const watchChecking = new Set(s.watchChecking);
      if (on) watchChecking.add(id);
      else watchChecking.delete(id);
      return { watchChecking };
    });

  return {
    /** Hears of every changed watch until teardown. */
    listen(): void {
      const stop = core.backend.onWatchUpdated((watch) =>
        core.set((s) => ({ watches: mergeWatch(s.watches, watch) })),
      );
      core.onDispose(stop);
    },
    setKeepUpToDate: (keepUpToDate: boolean) => core.set({ keepUpToDate }),
    setWatchEveryHours: (watchEveryHours: number) => core.set({ watchEveryHours }),
    setWatchDownloadExisting: (watchDownloadExisting: boolean) =>
      core.set({ watchDownloadExisting }),

    /** Check now: the answer is how many new videos were queued. */
    checkWatch: async (id: string): Promise<void> => {
      if (core.state.watchChecking.has(id)) return;
      setChecking(id, true);
      try {
        const count = await core.backend.checkWatch(id);
        core.set(notice(count === 0 ? t`No new videos` : checkedText(count), "success"));
      } catch (error) {
        core.set(notice(errorText(error)));
      } finally {
        setChecking(id, false);
      }
    },

    /** The watch goes; its downloads and files stay. */
    removeWatch: async (id: string): Promise<void> => {
      try {
        await core.backend.removeWatch(id);
        core.set((s) => ({ watches: s.watches.filter((watch) => watch.id !== id) }));
      } catch (error) {
        core.set(notice(errorText(error)));
      }
    },
  };
}
