// SPDX-License-Identifier: GPL-3.0-or-later
// Finding downloads in the history: the words typed and the status chips.
import type { DownloadItem } from "./types";

export type StatusFilter = "all" | "active" | "paused" | "done" | "failed";

export const statusFilters: ReadonlyArray<readonly [StatusFilter, string]> = [
  ["all", "All"],
  ["active", "Active"],
  ["paused", "Paused"],
  ["done", "Done"],
  ["failed", "Failed"],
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

/** Whether the title, the address or the file's name holds `query`, already folded. */
export function matchesSearch(item: DownloadItem, query: string): boolean {
  let text = folded.get(item);
  if (text === undefined) {
    text = foldText(`${item.title}\n${item.url}\n${fileName(item.filePath)}`);
    folded.set(item, text);
  }
  return text.includes(query);
}
