// SPDX-License-Identifier: GPL-3.0-or-later
// Several downloads started at once: a playlist's checked entries, or the
// addresses of a text that holds more than one.
import type { DownloadItem, PlaylistEntry } from "../types";
import type { StoreCore } from "./core";
import type { PageState } from "./state";

/** The items a batch start sends, and the subfolder they go to. */
export function batchItems(state: PageState): { items: PlaylistEntry[]; folder: string | null } {
  const playlist = state.preview?.playlist;
  if (playlist) {
    const { playlistUnchecked: unchecked } = state;
    return {
      items: playlist.entries.filter((_, index) => !unchecked.has(index)),
      folder: state.playlistFolder ? state.preview!.title : null,
    };
  }
  return { items: state.urlList.map((url) => ({ url })), folder: null };
}

/** Whether the composer's submit starts a batch rather than one download. */
export const isBatch = (state: PageState) => !!state.preview?.playlist || state.urlList.length > 1;

/** The number of videos a batch start would send. */
export function batchCount(state: PageState): number {
  const playlist = state.preview?.playlist;
  if (playlist) return playlist.entries.length - state.playlistUnchecked.size;
  return state.urlList.length;
}

/**
 * Puts started downloads first, in order, except those whose first event came
 * before the reply: such a card stays as it is, being the newer word.
 */
export function addAllStarted(list: DownloadItem[], items: DownloadItem[]): DownloadItem[] {
  const known = new Set(list.map((item) => item.id));
  const fresh = items.filter((item) => !known.has(item.id));
  return fresh.length === 0 ? list : [...fresh, ...list];
}

export function batchActions(core: StoreCore) {
  return {
    togglePlaylistEntry: (index: number) =>
      core.set((s) => {
        const unchecked = new Set(s.playlistUnchecked);
        if (!unchecked.delete(index)) unchecked.add(index);
        return { playlistUnchecked: unchecked };
      }),
    /** All (true) or None (false) of the playlist's entries. */
    checkAllEntries: (checked: boolean) =>
      core.set((s) => ({
        playlistUnchecked: checked
          ? new Set<number>()
          : new Set((s.preview?.playlist?.entries ?? []).map((_, index) => index)),
      })),
    setPlaylistFolder: (playlistFolder: boolean) => core.set({ playlistFolder }),
  };
}
