// SPDX-License-Identifier: GPL-3.0-or-later
// Screens, window controls and the clipboard: what changes the view but no record.
import { t } from "ttag";
import { errorText } from "../bridge";
import { copyToClipboard } from "../clipboard";
import type { StoreCore } from "./core";
import { derive } from "./derive";
import type { StatusFilter } from "../search";
import { noNotice, notice, type Screen } from "./state";

export function viewActions(core: StoreCore) {
  const showScreen = (screen: Screen) =>
    // A success belongs to the screen it was reported on.
    core.set((s) => (s.noticeKind === "success" ? { screen, ...noNotice } : { screen }));
  // A failed window operation has nowhere to be reported and changes nothing.
  const quietly = (operation: () => Promise<void>) => () => void operation().catch(() => {});
  const { backend } = core;
  const closeNow = quietly(() => backend.closeWindow());

  return {
    showSettings: () => showScreen("settings"),
    showDownloads: () => showScreen("downloads"),
    toggleInstallGuide: () => core.set((s) => ({ installGuideOpen: !s.installGuideOpen })),
    setPointerOverList: (pointerOverList: boolean) => {
      if (core.state.pointerOverList !== pointerOverList) core.set({ pointerOverList });
    },

    setSearchText: (searchText: string) => core.set({ searchText }),
    setStatusFilter: (statusFilter: StatusFilter) => core.set({ statusFilter }),
    clearSearch: () => core.set({ searchText: "" }),
    /** Shows the downloads with the search field, which takes the focus. */
    openSearch: () => {
      if (core.state.screen !== "downloads") showScreen("downloads");
      core.set((s) => ({ searchOpen: true, searchFocus: s.searchFocus + 1 }));
    },

    /** With downloads running or waiting, first says how many go on at the next start. */
    closeWindow: () => {
      const { runningIds, queuedIds } = derive(core.state);
      const count = runningIds.length + queuedIds.length;
      if (count > 0) core.set({ closeAsked: count });
      else closeNow();
    },
    closeWindowNow: () => {
      core.set({ closeAsked: 0 });
      closeNow();
    },
    keepWindowOpen: () => core.set({ closeAsked: 0 }),
    minimizeWindow: quietly(() => backend.minimizeWindow()),
    toggleMaximizeWindow: quietly(() => backend.toggleMaximizeWindow()),

    /** Copies a text the user needs (an error) and says whether that worked. */
    copyText: async (text: string): Promise<void> => {
      try {
        await copyToClipboard(text);
        core.set(notice(t`Copied the error text`, "success"));
      } catch (error) {
        const reason = errorText(error);
        core.set(notice(t`Could not copy the error text: ${reason}`));
      }
    },
  };
}
