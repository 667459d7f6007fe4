// SPDX-License-Identifier: GPL-3.0-or-later
// Values the views read that follow from the state alone.
import { isHttpUrl } from "../format";
import { filterOf, foldText, searchedText, type StatusFilter } from "../search";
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
  /** Each waiting entry's place in line, as the backend starts them: the next to start is 1. */
  queuePositions: ReadonlyMap<string, number>;
  /** An address is typed but its preview waits for yt-dlp to be ready. */
  previewWaiting: boolean;
}

type ListCounts = Omit<Derived, "previewWaiting" | "queuePositions">;
type Inputs = Pick<PageState, "downloadList" | "selectedIds" | "searchText" | "statusFilter">;

// The last few answers, reused while their inputs are the same objects:
// every render asks, a long history makes each count a full pass, and a
// search typed and taken back asks again for what it asked a moment ago.
const KEPT_ANSWERS = 4;
let answers: Array<{ inputs: Inputs; counts: ListCounts }> = [];

const sameInputs = (a: Inputs, b: Inputs) =>
  a.downloadList === b.downloadList &&
  a.selectedIds === b.selectedIds &&
  a.searchText === b.searchText &&
  a.statusFilter === b.statusFilter;

export function derive(state: PageState): Derived {
  let answer = answers.find((kept) => sameInputs(kept.inputs, state));
  if (!answer) {
    const { downloadList, selectedIds, searchText, statusFilter } = state;
    answer = {
      inputs: { downloadList, selectedIds, searchText, statusFilter },
      counts: listCounts(state),
    };
    answers = [
      answer,
      ...answers.filter((kept) => kept.inputs.downloadList === downloadList),
    ].slice(0, KEPT_ANSWERS);
  }
  return {
    ...answer.counts,
    queuePositions: queuePositions(state.downloadList, state.queueTickets),
    previewWaiting: state.ytDlpBusy && isHttpUrl(state.urlText.trim()),
  };
}

// What follows from the list alone, kept while the list is the same array:
// each key typed in the search then makes one lean pass over it.
interface ListBase {
  list: DownloadItem[];
  // Whether each entry is the first with its id (an id listed twice counts once).
  firsts: boolean[];
  kinds: Array<Exclude<StatusFilter, "all">>;
  // Each entry's searched text, made on the first search.
  texts: string[] | null;
  // The last search and the entries it found, which a longer one narrows.
  lastSearch: { query: string; found: number[] } | null;
  runningIds: string[];
  queuedIds: string[];
  pausedIds: string[];
  failedIds: string[];
}

let lastBase: ListBase | null = null;

function listBase(list: DownloadItem[]): ListBase {
  if (lastBase?.list === list) return lastBase;
  const seen = new Set<string>();
  const firsts: boolean[] = new Array(list.length);
  const kinds: ListBase["kinds"] = new Array(list.length);
  const byStatus: Record<string, string[]> = {
    downloading: [],
    queued: [],
    paused: [],
    failed: [],
  };
  list.forEach((item, index) => {
    const first = !seen.has(item.id);
    seen.add(item.id);
    firsts[index] = first;
    kinds[index] = filterOf(item.status);
    if (first) byStatus[item.status]?.push(item.id);
  });
  const queuedIds = byStatus.queued!;
  lastBase = {
    list,
    firsts,
    kinds,
    texts: null,
    lastSearch: null,
    runningIds: byStatus.downloading!,
    queuedIds,
    pausedIds: byStatus.paused!,
    failedIds: byStatus.failed!,
  };
  return lastBase;
}

/** The indices of the entries whose text holds `query`; a query that extends the last looks only among its finds. */
function found(base: ListBase, query: string): number[] {
  const texts = (base.texts ??= base.list.map(searchedText));
  const last = base.lastSearch;
  const among = last && query.includes(last.query) ? last.found : null;
  const hits: number[] = [];
  if (among) {
    for (const index of among) if (texts[index]!.includes(query)) hits.push(index);
  } else {
    for (let index = 0; index < texts.length; index++)
      if (texts[index]!.includes(query)) hits.push(index);
  }
  base.lastSearch = { query, found: hits };
  return hits;
}

function listCounts(state: PageState): ListCounts {
  const { downloadList: list, statusFilter, selectedIds } = state;
  const base = listBase(list);
  const { firsts, kinds } = base;
  const query = foldText(state.searchText.trim());
  const hits = query ? found(base, query) : null;
  const shown: DownloadItem[] = [];
  const filterCounts = { all: 0, active: 0, paused: 0, done: 0, failed: 0 };
  const selectableItems: DownloadItem[] = [];
  let completeCount = 0;
  let selectedCount = 0;
  const count = hits ? hits.length : list.length;
  for (let n = 0; n < count; n++) {
    const index = hits ? hits[n]! : n;
    const item = list[index]!;
    const kind = kinds[index]!;
    const first = firsts[index]!;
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
    if (selectedIds.has(item.id)) selectedCount += 1;
  }
  return {
    // Unfiltered, the list itself, so that nothing downstream sees a change.
    shownList: query || statusFilter !== "all" ? shown : list,
    filterCounts,
    completeCount,
    selectableItems,
    selectedCount,
    allSelected: selectableItems.length > 0 && selectedCount === selectableItems.length,
    runningIds: base.runningIds,
    queuedIds: base.queuedIds,
    pausedIds: base.pausedIds,
    failedIds: base.failedIds,
  };
}

let lastPositions: {
  list: DownloadItem[];
  tickets: ReadonlyMap<string, number>;
  positions: ReadonlyMap<string, number>;
} | null = null;

/**
 * The waiting entries in the order the backend starts them. Those that were
 * waiting when the page started come first: those the last quit stopped
 * running (they alone have a progress), then the others; in each, the
 * oldest at the bottom of the history first, and entries added at one time
 * as one batch, top to bottom. Then those that began to wait since, in the
 * order they did (`tickets`).
 */
function queuePositions(
  list: DownloadItem[],
  tickets: ReadonlyMap<string, number>,
): ReadonlyMap<string, number> {
  if (lastPositions?.list === list && lastPositions.tickets === tickets)
    return lastPositions.positions;
  const interrupted: DownloadItem[] = [];
  const earlier: DownloadItem[] = [];
  const ticketed: Array<[number, string]> = [];
  const seen = new Set<string>();
  for (const item of list) {
    if (item.status !== "queued" || seen.has(item.id)) continue;
    seen.add(item.id);
    const ticket = tickets.get(item.id);
    if (ticket !== undefined) ticketed.push([ticket, item.id]);
    else if (item.progress != null) interrupted.push(item);
    else earlier.push(item);
  }
  const order: string[] = [];
  for (const group of [interrupted, earlier]) {
    for (let end = group.length; end > 0;) {
      let begin = end - 1;
      const added = group[begin]!.downloadedAt;
      while (begin > 0 && group[begin - 1]!.downloadedAt === added) begin--;
      for (let index = begin; index < end; index++) order.push(group[index]!.id);
      end = begin;
    }
  }
  ticketed.sort((a, b) => a[0] - b[0]);
  for (const [, id] of ticketed) order.push(id);
  const positions = new Map(order.map((id, index) => [id, index + 1]));
  lastPositions = { list, tickets, positions };
  return positions;
}

/**
 * The page's tickets after `changed` arrived: each record that begins to wait
 * takes the next, in the order given, as the backend queues it.
 */
export function withTickets(
  tickets: ReadonlyMap<string, number>,
  list: DownloadItem[],
  changed: DownloadItem[],
): ReadonlyMap<string, number> {
  const waiting = changed.filter((item) => item.status === "queued");
  if (waiting.length === 0) return tickets;
  const before = new Map<string, DownloadItem["status"]>();
  const wanted = new Set(waiting.map((item) => item.id));
  for (const item of list)
    if (wanted.has(item.id) && !before.has(item.id)) before.set(item.id, item.status);
  const fresh = waiting.filter((item) => before.get(item.id) !== "queued");
  if (fresh.length === 0) return tickets;
  const next = new Map(tickets);
  let ticket = 0;
  for (const value of tickets.values()) ticket = Math.max(ticket, value + 1);
  for (const item of fresh) next.set(item.id, ticket++);
  return next;
}
