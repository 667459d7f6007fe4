// SPDX-License-Identifier: GPL-3.0-or-later
import { t } from "ttag";
import { ClipboardPaste } from "lucide-preact";
import type { PageState, PageStore } from "../store";

/** "youtube.com/watch?v=…": the address without its scheme and a leading "www.". */
export function shortAddress(url: string): string {
  try {
    const parsed = new URL(url);
    const host = parsed.host.replace(/^www\./, "");
    const rest = `${parsed.pathname}${parsed.search}${parsed.hash}`;
    return rest === "/" ? host : host + rest;
  } catch {
    return url;
  }
}

// Translators: a chip offering the clipboard's address, as in "Paste youtube.com/watch?v=…".
const pasteLabel = (address: string) => t`Paste ${address}`;

/** The clipboard's address, offered under the field; a click or Enter pastes it. */
export function ClipboardChip({ state, store }: { state: PageState; store: PageStore }) {
  const url = state.clipboardOffer;
  if (!url || url === state.urlText.trim() || state.downloadList.some((item) => item.url === url))
    return null;
  return (
    <button type="button" class="clipboard-chip" title={url} onClick={store.takeClipboardOffer}>
      <ClipboardPaste size={12} strokeWidth={2} aria-hidden="true" />
      <span>{pasteLabel(shortAddress(url))}</span>
    </button>
  );
}
