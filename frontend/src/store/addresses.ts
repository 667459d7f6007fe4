// SPDX-License-Identifier: GPL-3.0-or-later
// Addresses that come in from outside the page (a command line, the
// clipboard, a list in a file) and go out of it (copied, opened in the
// browser, the history exported).
import { msgid, ngettext, t } from "ttag";
import { pastableAddress } from "../addresses";
import { copyToClipboard } from "../clipboard";
import { errorText } from "../bridge";
import { formatNumber, isHttpUrl } from "../format";
import type {
  DownloadItem,
  ExportFormat,
  ImportedAddresses,
  WhenDoneAction,
  WhenDoneEvent,
} from "../types";
import type { StoreCore } from "./core";
import { notice } from "./state";

/** "Took 200 addresses from the list. 3 lines held none." */
function importedText({ addresses, skipped }: ImportedAddresses): string {
  const count = formatNumber(addresses.length);
  const taken =
    addresses.length === 0
      ? t`The list holds no addresses.`
      : ngettext(
          msgid`Took ${count} address from the list.`,
          `Took ${count} addresses from the list.`,
          addresses.length,
        );
  if (skipped === 0) return taken;
  const lines = formatNumber(skipped);
  const passed = ngettext(
    msgid`${lines} line held no address.`,
    `${lines} lines held no address.`,
    skipped,
  );
  return `${taken} ${passed}`;
}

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
      const whenDone = (event: WhenDoneEvent) => {
        core.set({
          whenDone: event.action,
          whenDoneEndsAt: event.seconds === null ? null : Date.now() + event.seconds * 1000,
        });
        if (event.error) core.set(notice(event.error));
      };
      const stops = [
        backend.onAddressesOpened(openAddresses),
        backend.onClipboardAddress(offerClipboard),
        backend.onWhenDone(whenDone),
      ];
      const unlisten = () => stops.forEach((stop) => stop());
      if (core.disposed) unlisten();
      else core.onDispose(unlisten);
    },

    openAddresses,

    /** What happens once the queue is done; "nothing" is also the countdown's Cancel. */
    chooseWhenDone: async (action: WhenDoneAction): Promise<void> => {
      const before = core.state.whenDone;
      core.set({ whenDone: action, whenDoneEndsAt: null });
      try {
        await backend.setWhenDone(action);
      } catch (error) {
        core.set({ whenDone: before, ...notice(errorText(error)) });
      }
    },

    /** A text file of addresses, shown in the composer as a paste of them is. */
    importAddressList: async (): Promise<void> => {
      let path: string | null;
      try {
        path = await backend.chooseImportFile();
      } catch {
        return;
      }
      if (!path || core.disposed) return;
      await core.attempt(
        // The backend's line says it whole.
        (error) => error,
        () => backend.importAddresses(path),
        (imported) => {
          openAddresses(imported.addresses);
          core.set(notice(importedText(imported), imported.addresses.length ? "success" : "error"));
        },
      );
    },

    exportHistory: async (format: ExportFormat): Promise<void> => {
      let path: string | null;
      try {
        path = await backend.chooseExportFile(format);
      } catch {
        return;
      }
      if (!path || core.disposed) return;
      await core.attempt(
        (error) => error,
        () => backend.exportHistory(path, format),
        () => core.set(notice(t`History exported`, "success")),
      );
    },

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
