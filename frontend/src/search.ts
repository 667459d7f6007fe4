// SPDX-License-Identifier: GPL-3.0-or-later
// Finding downloads in the history: the words typed and the status chips.
import { c } from "ttag";
import type { DownloadItem } from "./types";

export type StatusFilter = "all" | "active" | "paused" | "done" | "failed";

/** The status chips above the list, each with its label. */
export const statusFilters = (): ReadonlyArray<readonly [StatusFilter, string]> => [
  // Translators: filter chips above the list of downloads: all of them, the running and waiting ones, the paused, the finished and the failed ones.
  ["all", c("filter").t`All`],
  ["active", c("filter").t`Active`],
  ["paused", c("filter").t`Paused`],
  // Translators: the filter chip of the finished downloads.
  ["done", c("filter").t`Done`],
  ["failed", c("filter").t`Failed`],
];

/** The chip a status belongs to; a status the page does not know is drawn, and counted, as done. */
export function filterOf(status: string): Exclude<StatusFilter, "all"> {
  switch (status) {
    case "downloading":
    case "queued":
      return "active";
    case "paused":
      return "paused";
    case "failed":
      return "failed";
    default:
      return "done";
  }
}

/** Lower case without accents, so that "cafe" finds "Café". */
export function foldText(text: string): string {
  return text.normalize("NFKD").replace(/\p{M}/gu, "").toLowerCase();
}

const fileName = (path: string | null) => (path ? path.slice(path.lastIndexOf("/") + 1) : "");

// Items are replaced, never changed, so each one's folded text is made once.
const folded = new WeakMap<DownloadItem, string>();

/** The title, the address and the file's name, folded: what a search looks in. */
export function searchedText(item: DownloadItem): string {
  let text = folded.get(item);
  if (text === undefined) {
    text = foldText(`${item.title}\n${item.url}\n${fileName(item.filePath)}`);
    folded.set(item, text);
  }
  return text;
}

/** Whether the title, the address or the file's name holds `query`, already folded. */
export function matchesSearch(item: DownloadItem, query: string): boolean {
  return searchedText(item).includes(query);
}

// Entries folded per turn of the event loop while warming up.
const WARM_CHUNK = 500;

/**
 * Folds every entry's text ahead of the first key, a chunk per turn, so that
 * no key pays for the whole history at once. Returns the function that stops.
 */
export function warmSearch(list: readonly DownloadItem[]): () => void {
  let next = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const step = () => {
    const end = Math.min(list.length, next + WARM_CHUNK);
    for (; next < end; next++) searchedText(list[next]!);
    timer = next < list.length ? setTimeout(step, 0) : undefined;
  };
  timer = setTimeout(step, 0);
  return () => clearTimeout(timer);
}
