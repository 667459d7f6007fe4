// SPDX-License-Identifier: GPL-3.0-or-later
import { t } from "ttag";
import { Ellipsis } from "lucide-preact";
import { createPortal } from "preact/compat";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import type { PageStore } from "../store";
import type { DownloadItem } from "../types";

const MENU_GAP = 4;

/**
 * The card's menu of rarer actions. It opens at the end of the body, fixed to
 * the window, as the card's fixed height would clip it and its lift on hover
 * would carry it along.
 */
export function CardMenu({ item, store }: { item: DownloadItem; store: PageStore }) {
  const [place, setPlace] = useState<{ top: number; right: number; id: string } | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  // A card's element passes to another download as the list changes; the menu was not its.
  const open = place?.id === item.id;

  const close = (refocus: boolean) => {
    setPlace(null);
    if (refocus) button.current?.focus();
  };
  const toggle = () => {
    if (open) return close(false);
    const box = button.current!.getBoundingClientRect();
    setPlace({ top: box.bottom + MENU_GAP, right: window.innerWidth - box.right, id: item.id });
  };

  useLayoutEffect(() => {
    const element = menu.current;
    if (!element) return;
    // Above the button when it would run past the window's bottom.
    const box = element.getBoundingClientRect();
    if (box.bottom > window.innerHeight && button.current) {
      element.style.top = `${button.current.getBoundingClientRect().top - MENU_GAP - box.height}px`;
    }
    element.querySelector<HTMLElement>("[role=menuitem]")?.focus();
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const away = (event: MouseEvent) => {
      const target = event.target as Node;
      if (!menu.current?.contains(target) && !button.current?.contains(target)) close(false);
    };
    // A scroll moves the card away from where the menu stands.
    const scrolled = (event: Event) => {
      if (!menu.current?.contains(event.target as Node)) close(false);
    };
    document.addEventListener("mousedown", away, true);
    document.addEventListener("scroll", scrolled, true);
    return () => {
      document.removeEventListener("mousedown", away, true);
      document.removeEventListener("scroll", scrolled, true);
    };
  }, [open]);

  const run = (action: (item: DownloadItem) => Promise<void>) => () => {
    close(true);
    void action(item);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    const items = [...(menu.current?.querySelectorAll<HTMLElement>("[role=menuitem]") ?? [])];
    const at = items.indexOf(document.activeElement as HTMLElement);
    // The menu's keys are its own, not the card's or the window's.
    event.stopPropagation();
    switch (event.key) {
      case "Escape":
        event.preventDefault();
        close(true);
        return;
      case "Tab":
        close(false);
        return;
      case "ArrowDown":
      case "ArrowUp": {
        event.preventDefault();
        const step = event.key === "ArrowDown" ? 1 : -1;
        items[(at + step + items.length) % items.length]?.focus();
        return;
      }
      case "Home":
      case "End":
        event.preventDefault();
        items[event.key === "Home" ? 0 : items.length - 1]?.focus();
        return;
    }
  };

  // Translators: ${ title } is the video's title.
  const { title } = item;
  return (
    <div class="download-menu">
      <button
        ref={button}
        type="button"
        class="menu-action"
        aria-label={t`More actions for ${title}`}
        aria-haspopup="menu"
        aria-expanded={open}
        title={t`More actions`}
        onClick={toggle}
      >
        <Ellipsis size={14} strokeWidth={1.8} />
      </button>
      {open &&
        createPortal(
          <div
            ref={menu}
            class="card-menu"
            role="menu"
            aria-label={t`Actions for ${title}`}
            style={{ top: `${place.top}px`, right: `${place.right}px` }}
            onKeyDown={onKeyDown}
          >
            {item.status === "complete" && (
              <button
                type="button"
                role="menuitem"
                tabIndex={-1}
                onClick={run(store.downloadAgain)}
              >
                {t`Download again`}
              </button>
            )}
            <button type="button" role="menuitem" tabIndex={-1} onClick={run(store.copyAddress)}>
              {t`Copy address`}
            </button>
            <button type="button" role="menuitem" tabIndex={-1} onClick={run(store.openPage)}>
              {t`Open the page in the browser`}
            </button>
          </div>,
          document.body,
        )}
    </div>
  );
}
