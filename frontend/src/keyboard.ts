// SPDX-License-Identifier: GPL-3.0-or-later
// Every action from the keyboard: which key does what, anywhere in the
// window and on a focused card, and the list's single tab stop.
import { c, t } from "ttag";
import type { PageStore } from "./store";

/** The sheet that F1 shows, group by group: the keys and what they do. */
export const shortcutSheet = (): ReadonlyArray<{
  group: string;
  keys: ReadonlyArray<readonly [keys: string, does: string]>;
}> => [
  {
    // Translators: a group of the keyboard shortcuts sheet: keys that work anywhere in the window. The key names (context "keys") are written as on the desktop's keyboards in your language, such as Strg for Ctrl.
    group: t`Anywhere`,
    keys: [
      [c("keys").t`Ctrl+L`, t`Go to the address field`],
      [c("keys").t`Ctrl+V`, t`Paste into the address field (outside a text field)`],
      [c("keys").t`Ctrl+F`, t`Search the downloads`],
      [c("keys").t`Ctrl+,`, t`Open the settings`],
      [c("keys").t`Ctrl+A`, t`Select all shown downloads`],
      [c("keys").t`Ctrl+Shift+R`, t`Retry all failed downloads`],
      [c("keys").t`Escape`, t`Go back or clear the search`],
      // Translators: the keys of the shortcuts sheet itself; keep the key names as on the keyboard.
      [c("keys").t`F1 or Ctrl+?`, t`Show these shortcuts`],
    ],
  },
  {
    group: t`In the address field`,
    keys: [[c("keys").t`Enter`, t`Start the download once the preview shows`]],
  },
  {
    group: t`On a download`,
    keys: [
      [c("keys").t`↑ ↓ Home End`, t`Move between downloads`],
      [c("keys").t`Space`, t`Pause or resume`],
      [c("keys").t`Enter`, t`Play the file`],
      [c("keys").t`Delete`, t`Remove it, or the selected ones, after you confirm`],
    ],
  },
];

type Keys = Pick<KeyboardEvent, "key" | "ctrlKey" | "altKey" | "metaKey" | "shiftKey">;

export type WindowShortcut =
  | "focusAddress"
  | "pasteAddress"
  | "search"
  | "settings"
  | "selectAll"
  | "escape"
  | "shortcuts"
  | "remove"
  | "retryFailed";

/** What a key pressed anywhere asks for; keys a text field needs stay its own. */
export function windowShortcut(event: Keys, inTextField: boolean): WindowShortcut | null {
  const { key, ctrlKey, altKey, metaKey, shiftKey } = event;
  if (altKey || metaKey) return null;
  if (!ctrlKey) {
    if (shiftKey) return null;
    if (key === "F1") return "shortcuts";
    if (key === "Escape") return "escape";
    if (key === "Delete" && !inTextField) return "remove";
    return null;
  }
  // Ctrl+? is Ctrl+Shift+/ on most layouts.
  if (key === "?") return "shortcuts";
  if (shiftKey) return key.toLowerCase() === "r" ? "retryFailed" : null;
  switch (key.toLowerCase()) {
    case "l":
      return "focusAddress";
    case "v":
      return inTextField ? null : "pasteAddress";
    case "f":
      return "search";
    case ",":
      return "settings";
    case "a":
      return inTextField ? null : "selectAll";
    default:
      return null;
  }
}

export type CardKey = "next" | "previous" | "first" | "last" | "toggle" | "play" | "remove";

/**
 * What a key pressed on a card (or a control inside it) asks for. Space and
 * Enter on a control inside press that control, so they count on the card alone.
 */
export function cardKey(event: Keys, onCard: boolean): CardKey | null {
  if (event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return null;
  switch (event.key) {
    case "ArrowDown":
    case "PageDown":
      return "next";
    case "ArrowUp":
    case "PageUp":
      return "previous";
    case "Home":
      return "first";
    case "End":
      return "last";
    case " ":
      return onCard ? "toggle" : null;
    case "Enter":
      return onCard ? "play" : null;
    case "Delete":
      return "remove";
    default:
      return null;
  }
}

const notTyped = new Set([
  "button",
  "checkbox",
  "color",
  "file",
  "image",
  "radio",
  "range",
  "reset",
  "submit",
]);

export function isTextField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target instanceof HTMLTextAreaElement) return true;
  return target instanceof HTMLInputElement && !notTyped.has(target.type);
}

const addressField = () =>
  document.querySelector<HTMLInputElement>(".download-composer .url-field");

/**
 * Focuses the address field now, so that a paste under way lands there. On
 * the settings screen the downloads screen comes back, and its field takes
 * the focus as it is shown.
 */
function focusAddress(store: PageStore, selectAll: boolean): void {
  const field = store.getState().screen === "downloads" ? addressField() : null;
  if (!field) {
    store.showDownloads();
    return;
  }
  field.focus();
  if (selectAll) field.select();
}

/** Takes the window's shortcuts until the returned function is called. */
export function listenForShortcuts(target: Window, store: PageStore): () => void {
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.defaultPrevented || event.isComposing) return;
    const shortcut = windowShortcut(event, isTextField(event.target));
    if (!shortcut) return;
    const state = store.getState();
    // An open dialog answers its own keys.
    if (state.removalAsked || state.shortcutsOpen) return;
    const take = () => event.preventDefault();
    switch (shortcut) {
      case "focusAddress":
        take();
        focusAddress(store, true);
        return;
      case "pasteAddress":
        // Not taken: the paste itself goes on, into the field.
        focusAddress(store, false);
        return;
      case "search":
        take();
        store.openSearch();
        return;
      case "settings":
        take();
        store.showSettings();
        return;
      case "shortcuts":
        take();
        store.toggleShortcuts();
        return;
      case "selectAll":
        if (state.screen !== "downloads") return;
        take();
        store.selectAllShown();
        return;
      case "remove":
        if (state.screen === "downloads") store.askRemoval(null);
        return;
      case "retryFailed":
        take();
        void store.retryFailed();
        return;
      case "escape":
        if (state.screen === "settings") {
          take();
          store.showDownloads();
        } else if (state.searchText) {
          take();
          store.clearSearch();
        }
        return;
    }
  };
  target.addEventListener("keydown", onKeyDown);
  return () => target.removeEventListener("keydown", onKeyDown);
}

const focusable = "a[href], button, input, select, textarea, [tabindex]";

/**
 * One tab stop for the whole list: the card at `active` (a zero-based
 * place) and the controls inside it; the other cards and their controls are
 * reached with the arrow keys. Run after each drawing of the list.
 */
export function keepOneTabStop(list: HTMLElement, active: number): void {
  for (const card of list.querySelectorAll<HTMLElement>("article.download-card")) {
    const on = Number(card.getAttribute("aria-posinset")) - 1 === active;
    // Set only when it changes, as every drawing of the list comes here.
    const tabIndex = on ? 0 : -1;
    if (card.tabIndex !== tabIndex) card.tabIndex = tabIndex;
    for (const control of card.querySelectorAll<HTMLElement>(focusable)) {
      const own = control.dataset.ownTabindex;
      if (on) {
        if (own === undefined) continue;
        if (own === "") control.removeAttribute("tabindex");
        else control.setAttribute("tabindex", own);
        delete control.dataset.ownTabindex;
      } else if (own === undefined) {
        control.dataset.ownTabindex = control.getAttribute("tabindex") ?? "";
        control.tabIndex = -1;
      }
    }
  }
}

/** Where the focus goes back to when a dialog closes: where it was, or the list's tab stop. */
export function restoreFocus(previous: Element | null): void {
  const target =
    previous instanceof HTMLElement && previous.isConnected
      ? previous
      : document.querySelector<HTMLElement>('article.download-card[tabindex="0"]');
  target?.focus();
}
