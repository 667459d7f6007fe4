// SPDX-License-Identifier: GPL-3.0-or-later
// Values the views read that follow from the state alone.
import { isHttpUrl } from "../format";
import { filterOf, foldText, matchesSearch, type StatusFilter } from "../search";
import type { DownloadItem } from "../types";
import type { PageState } from "./state";

export interface Derived {
  /** The items the search and the status chip let through, in list order. */
  shownList: DownloadItem[];
  /** Per chip, the items the search lets through. */
  filterCounts: Readonly<Record<StatusFilter, number>>;
  // Over the shown items:
  completeCount: number;
  selectableItems: DownloadItem[];
  selectedCount: number;
  allSelected: boolean;
  /** Ids by status over the whole history, in list order (newest first). */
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
type Inputs = Pick<PageState, "downloadList" | "selectedIds" | "searchText" | "statusFilter">;

// The last answer, reused while its inputs are the same objects: every
// render asks, and a long history makes each count a full pass.
let lastDerived: { inputs: Inputs; counts: ListCounts } | null = null;

const sameInputs = (a: Inputs, b: Inputs) =>
  a.downloadList === b.downloadList &&
  a.selectedIds === b.selectedIds &&
  a.searchText === b.searchText &&
  a.statusFilter === b.statusFilter;

export function derive(state: PageState): Derived {
  if (!lastDerived || !sameInputs(lastDerived.inputs, state)) {
    const { downloadList, selectedIds, searchText, statusFilter } = state;
    lastDerived = {
      inputs: { downloadList, selectedIds, searchText, statusFilter },
      counts: listCounts(state),
    };
  }
  return {
    ...lastDerived.counts,
    previewWaiting: state.ytDlpBusy && isHttpUrl(state.urlText.trim()),
  };
}

// One pass; an id listed twice counts once.
function listCounts(state: PageState): ListCounts {
  const { downloadList: list, statusFilter } = state;
  const query = foldText(state.searchText.trim());
  const seen = new Set<string>();
  const shown: DownloadItem[] = [];
  const filterCounts = { all: 0, active: 0, paused: 0, done: 0, failed: 0 };
  const selectableItems: DownloadItem[] = [];
  const byStatus: Record<string, string[]> = {
    downloading: [],
    queued: [],
    paused: [],
    failed: [],
  };
  let completeCount = 0;
  let selectedCount = 0;
  for (const item of list) {
    const first = !seen.has(item.id);
    seen.add(item.id);
    if (first) byStatus[item.status]?.push(item.id);
    if (query && !matchesSearch(item, query)) continue;
    const kind = filterOf(item.status);
    if (first) {
      filterCounts.all += 1;
      filterCounts[kind] += 1;
    }
    if (statusFilter !== "all" && kind !== statusFilter) continue;
    shown.push(item);
    if (!first) continue;
    if (item.status === "complete") completeCount += 1;
    if (item.status === "downloading") continue;
    selectableItems.push(item);
    if (state.selectedIds.has(item.id)) selectedCount += 1;
  }
  // The list is newest first, so the last waiting entry is first in line.
  const queuedIds = byStatus.queued!;
  const queuePositions = new Map(queuedIds.map((id, index) => [id, queuedIds.length - index]));
  return {
    // Unfiltered, the list itself, so that nothing downstream sees a change.
    shownList: query || statusFilter !== "all" ? shown : list,
    filterCounts,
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
