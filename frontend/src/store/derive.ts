// Values the views read that follow from the state alone.
import { isHttpUrl } from "../format";
import type { DownloadItem } from "../types";
import type { PageState } from "./state";

export interface Derived {
  completeCount: number;
  selectableItems: DownloadItem[];
  selectedCount: number;
  allSelected: boolean;
  /** Ids by status, in list order (newest first). */
  runningIds: string[];
  queuedIds: string[];
  pausedIds: string[];
  failedIds: string[];
  /** Each waiting entry's place in line: the one that waited longest is 1. */
  queuePositions: ReadonlyMap<string, number>;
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
  const byStatus: Record<string, string[]> = {
    downloading: [],
    queued: [],
    paused: [],
    failed: [],
  };
  let completeCount = 0;
  let selectedCount = 0;
  for (const item of state.downloadList) {
    if (seen.has(item.id)) continue;
    seen.add(item.id);
    byStatus[item.status]?.push(item.id);
    if (item.status === "complete") completeCount += 1;
    if (item.status === "downloading") continue;
    selectableItems.push(item);
    if (state.selectedIds.has(item.id)) selectedCount += 1;
  }
  // The list is newest first, so the last waiting entry is first in line.
  const queuedIds = byStatus.queued!;
  const queuePositions = new Map(queuedIds.map((id, index) => [id, queuedIds.length - index]));
  return {
    completeCount,
    selectableItems,
    selectedCount,
    allSelected: selectableItems.length > 0 && selectedCount === selectableItems.length,
    runningIds: byStatus.downloading!,
    queuedIds,
    pausedIds: byStatus.paused!,
    failedIds: byStatus.failed!,
    queuePositions,
  };
}
