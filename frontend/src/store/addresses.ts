// SPDX-License-Identifier: GPL-3.0-or-later
// Addresses that come in from outside the page (a command line, the
// clipboard) and go out of it (copied, opened in the browser).
import { t } from "ttag";
import { pastableAddress } from "../addresses";
import { copyToClipboard } from "../clipboard";
import { errorText } from "../bridge";
import { isHttpUrl } from "../format";
import type { DownloadItem } from "../types";
import type { StoreCore } from "./core";
import { notice } from "./state";

export function addressActions(core: StoreCore) {
  const { backend } = core;

  /** Addresses given to `pellora`: the composer takes them as if they had been pasted. */
  const openAddresses = (urls: string[]) => {
    if (urls.length === 0) return;
    // Several become one text; a composer that takes many addresses reads them apart.
    core.set({ screen: "downloads", urlText: urls.join(" ") });
  };

  /** Offered only when it would save the user something: not typed, not downloaded already. */
  const offerClipboard = (url: string) =>
    core.set((s) =>
      url === s.urlText.trim() || s.downloadList.some((item) => item.url === url)
        ? { clipboardOffer: "" }
        : { clipboardOffer: url },
    );

  return {
    listen(): void {
      const stops = [
        backend.onAddressesOpened(openAddresses),
        backend.onClipboardAddress(offerClipboard),
      ];
      const unlisten = () => stops.forEach((stop) => stop());
      if (core.disposed) unlisten();
      else core.onDispose(unlisten);
    },

    openAddresses,

    takeClipboardOffer: () => {
      const url = core.state.clipboardOffer;
      if (url) core.set({ screen: "downloads", urlText: url, clipboardOffer: "" });
    },

    copyAddress: async (item: DownloadItem): Promise<void> => {
      try {
        await copyToClipboard(pastableAddress(item.url));
        core.set(notice(t`Copied the address`, "success"));
      } catch (error) {
        const reason = errorText(error);
        core.set(notice(t`Could not copy the address: ${reason}`));
      }
    },

    openPage: async (item: DownloadItem): Promise<void> => {
      if (!isHttpUrl(item.url)) {
        core.set(notice(t`Could not open the page: only http and https addresses open`));
        return;
      }
      await core.attempt(
        (error) => t`Could not open the page: ${error}`,
        () => backend.openPage(pastableAddress(item.url)),
      );
    },
  };
}
