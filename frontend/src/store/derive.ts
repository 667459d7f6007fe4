// Values the views read that follow from the state alone.
import { isHttpUrl } from "../format";
import type { DownloadItem } from "../types";
import type { PageState } from "./state";

export interface Derived {
  completeCount: number;
  selectableItems: DownloadItem[];
  selectedCount: number;
  allSelected: boolean;
  /** An address is typed but its preview waits for yt-dlp to be ready. */
  previewWaiting: boolean;
}

type ListCounts = Omit<Derived, "previewWaiting">;

// The last answer, reused while the list and the selection are the same
// objects: every render asks, and a long history makes each count a full pass.
let lastDerived: {
  list: DownloadItem[];
  ids: ReadonlySet<string>;
  counts: ListCounts;
} | null = null;

export function derive(state: PageState): Derived {
  const { downloadList: list, selectedIds: ids } = state;
  // The list-wide counts walk the whole history: only a new list or
  // selection computes them again.
  if (lastDerived?.list !== list || lastDerived.ids !== ids)
    lastDerived = { list, ids, counts: listCounts(state) };
  return {
    ...lastDerived.counts,
    previewWaiting: state.ytDlpBusy && isHttpUrl(state.urlText.trim()),
  };
}

// One pass; an id listed twice counts once.
function listCounts(state: PageState): ListCounts {
  const seen = new Set<string>();
  const selectableItems: DownloadItem[] = [];
  let completeCount = 0;
  let selectedCount = 0;
  for (const item of state.downloadList) {
    if (seen.has(item.id)) continue;
    seen.add(item.id);
    if (item.status === "complete") completeCount += 1;
    if (item.status === "downloading") continue;
    selectableItems.push(item);
    if (state.selectedIds.has(item.id)) selectedCount += 1;
  }
  return {
    completeCount,
    selectableItems,
    selectedCount,
    allSelected: selectableItems.length > 0 && selectedCount === selectableItems.length,
  };
}
