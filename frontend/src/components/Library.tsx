// SPDX-License-Identifier: GPL-3.0-or-later
import { c, jt, msgid, ngettext, t } from "ttag";
import { Download, Trash2 } from "lucide-preact";
import { Component } from "preact";
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { footerService, footerServiceLink } from "../config";
import { formatNumber } from "../format";
import { cardKey as keyOnCard, keepOneTabStop } from "../keyboard";
import { derive, hasFile, type PageState, type PageStore } from "../store";
import type { DownloadItem } from "../types";
import { DownloadCard, propsDiffer, type CardProps } from "./DownloadCard";
import type { NoticeView } from "./Notice";
import { QueueBar } from "./QueueBar";
import { NoMatch, SearchBar } from "./SearchBar";
import { assignSlots, CARD_HEIGHT, listWindow, OVERSCAN, ROW_GAP, ROW_HEIGHT } from "./listWindow";
import "./Library.css";

// Redrawn only when its own item, tick or place changes, so an event or a
// scroll step leaves the other cards alone.
class Row extends Component<CardProps> {
  shouldComponentUpdate(next: CardProps) {
    return propsDiffer(this.props, next);
  }
  render(props: CardProps) {
    return <DownloadCard {...props} />;
  }
}

// How far below the top of the library's scrolled content the list begins;
// both offsets count from the window's body, which the library does not scroll.
const listTop = (scroller: HTMLElement, list: HTMLElement | null) =>
  list ? list.offsetTop - scroller.offsetTop - scroller.clientTop : 0;

// Where the list stands in the scrolling library: how far it is scrolled past
// the list's top and how much of it the viewport shows.
function useViewport(
  scroller: { current: HTMLElement | null },
  list: { current: HTMLElement | null },
) {
  const [view, setView] = useState({ offset: 0, height: 0 });
  useLayoutEffect(() => {
    const element = scroller.current;
    if (!element) return;
    let frame = 0;
    const measure = () => {
      frame = 0;
      const next = {
        offset: element.scrollTop - listTop(element, list.current),
        height: element.clientHeight,
      };
      setView((current) =>
        current.offset === next.offset && current.height === next.height ? current : next,
      );
    };
    const schedule = () => {
      if (frame === 0) frame = requestAnimationFrame(measure);
    };
    measure();
    element.addEventListener("scroll", schedule, { passive: true });
    window.addEventListener("resize", schedule);
    const resized = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(schedule);
    resized?.observe(element);
    return () => {
      if (frame !== 0) cancelAnimationFrame(frame);
      element.removeEventListener("scroll", schedule);
      window.removeEventListener("resize", schedule);
      resized?.disconnect();
    };
  }, [scroller, list]);
  return view;
}

function openErrorRows(list: DownloadItem[], ids: ReadonlySet<string>): number[] {
  if (ids.size === 0) return [];
  const rows: number[] = [];
  list.forEach((item, index) => {
    if (ids.has(item.id)) rows.push(index);
  });
  return rows;
}

// A download started while the list is scrolled down leaves the cards in view
// where they are (the scroll grows by its row) and is announced by a pill
// that leads up to it. A search that widens the list adds nothing new, and
// asks for no layout.
function useNewAbove(
  scroller: { current: HTMLElement | null },
  history: DownloadItem[],
  list: DownloadItem[],
  top: boolean,
) {
  const [newAbove, setNewAbove] = useState(false);
  const firstId = list[0]?.id;
  const newest = history[0]?.id;
  const previous = useRef({ firstId, newest });
  useLayoutEffect(() => {
    const before = previous.current;
    previous.current = { firstId, newest };
    const element = scroller.current;
    if (!element || before.firstId === undefined || firstId === before.firstId) return;
    if (newest === before.newest) return;
    const added = list.findIndex((item) => item.id === before.firstId);
    if (added <= 0 || element.scrollTop <= 0) return;
    element.scrollTop += added * ROW_HEIGHT;
    setNewAbove(true);
  }, [scroller, firstId, newest, list]);
  useEffect(() => {
    if (top) setNewAbove(false);
  }, [top]);
  return [newAbove, () => setNewAbove(false)] as const;
}

// Marks the cards outside the scrolled view, whose spinners then stand still.
function useOffscreenMarks(scroller: { current: HTMLElement | null }) {
  const observer = useRef<IntersectionObserver | null>(null);
  useEffect(() => {
    if (typeof IntersectionObserver === "undefined" || !scroller.current) return;
    const watch = new IntersectionObserver(
      (entries) => {
        for (const entry of entries)
          entry.target.toggleAttribute("data-offscreen", !entry.isIntersecting);
      },
      { root: scroller.current },
    );
    observer.current = watch;
    return () => {
      watch.disconnect();
      observer.current = null;
    };
  }, [scroller]);
  // Cards come and go as the list scrolls; observing one twice changes nothing.
  useEffect(() => {
    scroller.current
      ?.querySelectorAll("article.download-card")
      .forEach((card) => observer.current?.observe(card));
  });
}

// A key typed in the search draws the cards in view in its own frame and the
// spare ones beyond the viewport in the next, which halves what the key waits for.
function useSpareRowsLater({ searchText, statusFilter }: PageState): boolean {
  const search = `${statusFilter}\n${searchText}`;
  const [spareFor, setSpareFor] = useState(search);
  useEffect(() => setSpareFor(search), [search]);
  return spareFor !== search;
}

/** Tells the store whether the pointer is over the list or its header. */
function usePointerOverList(store: PageStore) {
  useEffect(() => {
    const over = (event: PointerEvent) =>
      store.setPointerOverList(
        (event.target as Element | null)?.closest?.(".library, .library-header") != null,
      );
    // Leaving the window leaves the list too.
    const out = (event: PointerEvent) => {
      if (event.relatedTarget === null) store.setPointerOverList(false);
    };
    document.addEventListener("pointerover", over);
    document.addEventListener("pointerout", out);
    return () => {
      document.removeEventListener("pointerover", over);
      document.removeEventListener("pointerout", out);
      store.setPointerOverList(false);
    };
  }, [store]);
}

export function Library({ state, store }: { state: PageState; store: PageStore }) {
  const derived = derive(state);
  const { completeCount, selectableItems, selectedCount, allSelected, queuePositions } = derived;
  const scroller = useRef<HTMLElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const view = useViewport(scroller, listRef);
  const list = derived.shownList;
  // Before layout (or without one) the window's height stands in for the viewport.
  const height = view.height > 0 ? view.height : window.innerHeight;
  const searchShown =
    state.searchOpen ||
    state.searchText !== "" ||
    state.statusFilter !== "all" ||
    state.downloadList.length * ROW_HEIGHT > height;
  const spareLater = useSpareRowsLater(state);
  const { first, last } = listWindow(list.length, view.offset, height, spareLater ? 0 : OVERSCAN);
  const [newAbove, seenNew] = useNewAbove(scroller, state.downloadList, list, view.offset <= 0);
  useOffscreenMarks(scroller);
  usePointerOverList(store);

  // Keyboard focus inside a card keeps that card drawn while it scrolls away;
  // the last card focused is the list's one tab stop, else the first drawn.
  const [focused, setFocused] = useState(-1);
  useEffect(() => {
    if (focused >= list.length) setFocused(list.length - 1);
  }, [focused, list.length]);

  // One object per notice, so that only its card redraws.
  const { noticeText, noticeKind, noticeRetry, noticeOffer } = state;
  const cardNotice = useMemo<NoticeView>(
    () => ({ noticeText, noticeKind, noticeRetry, noticeOffer }),
    [noticeText, noticeKind, noticeRetry, noticeOffer],
  );

  // Ids are unique in the backend; a history file that lists one twice still draws.
  const seen = new Map<string, number>();
  const cardKey = (id: string) => {
    const n = seen.get(id) ?? 0;
    seen.set(id, n + 1);
    return n === 0 ? id : `${id}#${n}`;
  };
  const rowProps = (index: number): CardProps => {
    const item = list[index]!;
    return {
      item,
      selected: state.selectedIds.has(item.id),
      errorOpen: state.openErrorIds.has(item.id),
      queuePosition: queuePositions.get(item.id),
      position: index + 1,
      size: list.length,
      notice: state.noticePlace === item.id && state.noticeText ? cardNotice : undefined,
      resuming: state.resumingIds.has(item.id),
      language: state.language,
      updatesOn: state.currentSettings?.alwaysCheckUpdates ?? true,
      store,
    };
  };
  // Kept drawn outside the window: the card holding the keyboard focus, and
  // cards with an open error text, whose extra room the cards after them keep.
  const openErrors = useMemo(
    () => openErrorRows(list, state.openErrorIds),
    [list, state.openErrorIds],
  );
  const kept = focused >= 0 && focused < list.length ? [...openErrors, focused] : openErrors;
  const active = focused >= 0 && focused < list.length ? focused : first;
  const outside = [...new Set(kept)].filter((index) => index < first || index >= last);
  outside.sort((a, b) => a - b);
  const drawn = outside.filter((index) => index < first);
  for (let index = first; index < last; index++) drawn.push(index);
  drawn.push(...outside.filter((index) => index >= last));
  const slotOf = useRef<ReadonlyMap<string, number>>(new Map());
  const drawnRows = useRef<ReadonlyMap<number, CardProps>>(new Map());
  const keys = drawn.map((index) => cardKey(list[index]!.id));
  const slots = assignSlots(slotOf.current, keys);
  const rows = new Map<number, CardProps>();
  drawn.forEach((index, n) => rows.set(slots.get(keys[n]!)!, rowProps(index)));
  // The cards the spare ones will take stay until then as they were, hidden,
  // so that the next frame patches them rather than building new ones.
  if (spareLater && listRef.current) {
    for (const [key, slot] of slotOf.current) {
      const held = drawnRows.current.get(slot);
      if (rows.has(slot) || !held) continue;
      slots.set(key, slot);
      rows.set(slot, held.hidden ? held : { ...held, hidden: true });
    }
  }
  slotOf.current = slots;
  drawnRows.current = rows;

  useLayoutEffect(() => {
    if (listRef.current) keepOneTabStop(listRef.current, active);
  });

  // The arrow keys, Home, End, Page Down and Page Up move between cards, as
  // in a feed; Space, Enter and Delete act on the focused one.
  const onKeyDown = (event: KeyboardEvent) => {
    const target = event.target as HTMLElement;
    const card = target.closest?.("article.download-card");
    const at = Number(card?.getAttribute("aria-posinset") ?? 0) - 1;
    const key = keyOnCard(event, target === card);
    if (at < 0 || !key) return;
    const item = list[at]!;
    let next = at;
    switch (key) {
      case "toggle":
        event.preventDefault();
        if (item.status === "downloading" || item.status === "queued") void store.pauseItem(item);
        else if (item.status === "paused" || item.status === "failed") void store.resumeItem(item);
        return;
      case "play":
        event.preventDefault();
        if (hasFile(item)) void store.playItem(item);
        return;
      case "remove":
        event.preventDefault();
        store.askRemoval(item);
        return;
      case "next":
      case "previous":
        next = Math.min(list.length - 1, Math.max(0, at + (key === "next" ? 1 : -1)));
        break;
      case "first":
        next = 0;
        break;
      case "last":
        next = list.length - 1;
        break;
    }
    event.preventDefault();
    const element = scroller.current;
    if (element && listRef.current) {
      const top = listTop(element, listRef.current) + next * ROW_HEIGHT;
      if (top < element.scrollTop) element.scrollTop = top;
      else if (top + ROW_HEIGHT > element.scrollTop + element.clientHeight)
        element.scrollTop = top + ROW_HEIGHT - element.clientHeight;
    }
    setFocused(next);
    requestAnimationFrame(() =>
      listRef.current?.querySelector<HTMLElement>(`article[aria-posinset="${next + 1}"]`)?.focus(),
    );
  };
  const onFocusIn = (event: FocusEvent) => {
    const card = (event.target as HTMLElement).closest?.("article.download-card");
    const at = Number(card?.getAttribute("aria-posinset") ?? 0) - 1;
    setFocused(at);
  };

  const service = (
    <a href={footerServiceLink()} target="_blank" rel="noreferrer">
      {footerService.name}
    </a>
  );
  return (
    <>
      <div class="library-header">
        <div class="section-heading">
          <div class="section-title">
            <h2>{c("heading").t`Downloads`}</h2>
            <span class="count-pill">{formatNumber(completeCount)}</span>
          </div>
          {selectableItems.length > 0 && (
            <div class="library-actions">
              <label class="select-all-control">
                <input type="checkbox" checked={allSelected} onChange={store.toggleSelectAll} />
                <span class="select-box" aria-hidden="true" />
                {t`Select all`}
              </label>
              <button
                type="button"
                class="bulk-delete-button"
                // Translators: both English forms say "downloads"; use your language's plural forms.
                aria-label={ngettext(
                  msgid`Remove ${selectedCount} selected downloads`,
                  `Remove ${selectedCount} selected downloads`,
                  selectedCount,
                )}
                title={t`Remove selected downloads from history (keeps files)`}
                disabled={selectedCount === 0}
                onClick={() => void store.removeSelected()}
              >
                <Trash2 size={13} strokeWidth={1.9} />
                <span>{formatNumber(selectedCount)}</span>
              </button>
            </div>
          )}
        </div>
        {searchShown && <SearchBar state={state} derived={derived} store={store} />}
        <QueueBar
          derived={derived}
          state={state}
          store={store}
          hours={state.currentSettings?.downloadHours ?? null}
          held={state.pointerOverList}
        />
      </div>
      <section class="library" ref={scroller}>
        {newAbove && (
          <div class="new-download-anchor">
            <button
              type="button"
              class="new-download-pill"
              onClick={() => {
                if (scroller.current) scroller.current.scrollTop = 0;
                seenNew();
              }}
            >
              {t`New download started ↑`}
            </button>
          </div>
        )}
        {state.downloadList.length > 0 && list.length === 0 ? (
          <NoMatch state={state} store={store} />
        ) : list.length === 0 ? (
          <div class="download-list">
            <div class="empty-state">
              <div class="empty-icon">
                <Download size={21} />
              </div>
              <h3>{t`Paste a link to download`}</h3>
              <p>{t`Supports including Facebook / Youtube / Tiktok / Instagram / Threads and over 1500 sites`}</p>
            </div>
          </div>
        ) : (
          // Only the cards near the viewport are drawn; the list keeps the
          // whole history's height, so the scrollbar and wheel work as before.
          <div
            class="download-list windowed"
            role="feed"
            aria-label={c("heading").t`Downloads`}
            ref={listRef}
            style={{
              height: `${list.length * ROW_HEIGHT - ROW_GAP}px`,
              "--card-height": `${CARD_HEIGHT}px`,
            }}
            onKeyDown={onKeyDown}
            onFocusIn={onFocusIn}
          >
            {[...rows].map(([slot, props]) => (
              <Row key={slot} {...props} />
            ))}
          </div>
        )}
      </section>
      <footer class="section-footer legal">
        <span>
          {
            /* Translators: ${ service } is the name of a video service, shown as a link. */ jt`Generate videos and growth your channels with ${service}`
          }
        </span>
      </footer>
    </>
  );
}
