// SPDX-License-Identifier: GPL-3.0-or-later
// Every action from the keyboard, addresses from outside the page, and the card's menu.
import { act, fireEvent, screen, within } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { shortAddress } from "../src/components/ClipboardChip";
import { keyNames } from "../src/components/ShortcutsSheet";
import { cardKey, windowShortcut } from "../src/keyboard";
import { done, failed, item, paused, running, withHistory } from "./fakeBridge";
import { renderApp, settle, useFakeClock, wait } from "./page";

useFakeClock();

const urlField = () => screen.getByLabelText("Video URL") as HTMLInputElement;
const card = (container: HTMLElement, place: number) =>
  container.querySelector<HTMLElement>(`article[aria-posinset="${place}"]`)!;
const press = (target: Window | Element, key: string, keys: Partial<KeyboardEventInit> = {}) =>
  fireEvent.keyDown(target, { key, ...keys });

describe("which key does what", () => {
  const keys = (key: string, mods = "") => ({
    key,
    ctrlKey: mods.includes("c"),
    shiftKey: mods.includes("s"),
    altKey: mods.includes("a"),
    metaKey: mods.includes("m"),
  });

  it.each([
    ["l", "c", false, "focusAddress"],
    ["L", "c", true, "focusAddress"],
    ["v", "c", false, "pasteAddress"],
    // A text field pastes on its own.
    ["v", "c", true, null],
    ["f", "c", true, "search"],
    [",", "c", false, "settings"],
    ["a", "c", false, "selectAll"],
    ["a", "c", true, null],
    ["?", "cs", false, "shortcuts"],
    ["F1", "", true, "shortcuts"],
    ["Escape", "", true, "escape"],
    ["Delete", "", false, "remove"],
    ["Delete", "", true, null],
    ["l", "ca", false, null],
    ["f", "cs", false, null],
    ["R", "cs", false, "retryFailed"],
    ["r", "cs", true, "retryFailed"],
    ["r", "c", false, null],
    ["l", "", false, null],
    ["F1", "s", false, null],
  ])("%s with %j, in a text field %s: %s", (key, mods, inText, expected) => {
    expect(windowShortcut(keys(key, mods), inText)).toBe(expected);
  });

  it.each([
    ["ArrowDown", true, "next"],
    ["PageUp", false, "previous"],
    ["Home", true, "first"],
    ["End", true, "last"],
    [" ", true, "toggle"],
    // On a button inside the card, Space and Enter press that button.
    [" ", false, null],
    ["Enter", true, "play"],
    ["Enter", false, null],
    ["Delete", false, "remove"],
    ["x", true, null],
  ])("%j on a card (itself: %s): %s", (key, onCard, expected) => {
    expect(cardKey(keys(key), onCard)).toBe(expected);
  });

  it("shortens an offered address for its chip", () => {
    expect(shortAddress("https://www.youtube.com/watch?v=abc")).toBe("youtube.com/watch?v=abc");
    expect(shortAddress("http://videos.test/")).toBe("videos.test");
    expect(shortAddress("http://[::1]:8080/a#t=3")).toBe("[::1]:8080/a#t=3");
  });
});

describe("shortcuts anywhere", () => {
  it("retries every failed download with Ctrl+Shift+R, oldest first, in one call", async () => {
    const older = { ...failed, id: "c0", title: "Older failure" };
    const bridge = withHistory([running, failed, done, older]);
    await renderApp(bridge);
    const event = new KeyboardEvent("keydown", {
      key: "R",
      ctrlKey: true,
      shiftKey: true,
      cancelable: true,
    });
    window.dispatchEvent(event);
    await settle();
    expect(event.defaultPrevented).toBe(true);
    expect(bridge.callsOf("resume_downloads")).toEqual([{ ids: ["c0", "c"] }]);
  });

  it("goes to the address field with Ctrl+L, from either screen", async () => {
    await renderApp();
    fireEvent.input(urlField(), { target: { value: "https://videos.test/1" } });
    fireEvent.click(screen.getByRole("button", { name: "Open settings" }));
    press(window, "l", { ctrlKey: true });
    await settle();
    expect(document.activeElement).toBe(urlField());
    urlField().blur();
    const select = vi.spyOn(urlField(), "select");
    press(document.body, "l", { ctrlKey: true });
    expect(document.activeElement).toBe(urlField());
    expect(select).toHaveBeenCalled();
    // Ctrl+V outside a text field leaves the paste to happen, in the field.
    urlField().blur();
    expect(press(document.body, "v", { ctrlKey: true })).toBe(true);
    expect(document.activeElement).toBe(urlField());
  });

  it("opens the settings with Ctrl+, and goes back, or clears the search, with Escape", async () => {
    const { container } = await renderApp(withHistory());
    press(window, ",", { ctrlKey: true });
    await settle();
    expect(container.querySelector(".settings-screen")).not.toBeNull();
    press(window, "Escape");
    await settle();
    expect(container.querySelector(".settings-screen")).toBeNull();

    press(window, "f", { ctrlKey: true });
    await settle();
    const search = screen.getByRole("searchbox", { name: "Search downloads" });
    fireEvent.input(search, { target: { value: "done" } });
    search.blur();
    press(document.body, "Escape");
    await settle();
    expect(search).toHaveValue("");
    expect(container.querySelectorAll(".download-card")).toHaveLength(4);
  });

  it("selects every shown card with Ctrl+A, and Delete removes them once confirmed", async () => {
    const { container, bridge } = await renderApp(withHistory());
    press(window, "f", { ctrlKey: true });
    await settle();
    fireEvent.input(screen.getByRole("searchbox"), { target: { value: "clip" } });
    // In the search field Ctrl+A is the field's own.
    expect(press(screen.getByRole("searchbox"), "a", { ctrlKey: true })).toBe(true);
    expect(container.querySelectorAll(".download-card.selected")).toHaveLength(0);
    fireEvent.click(screen.getByRole("button", { name: "Failed 1" }));
    press(document.body, "a", { ctrlKey: true });
    expect(screen.getByLabelText("Remove 1 selected downloads")).toBeEnabled();
    fireEvent.click(screen.getByRole("button", { name: "All 4" }));
    press(document.body, "a", { ctrlKey: true });
    // The running card cannot be ticked.
    expect(screen.getByLabelText("Remove 3 selected downloads")).toBeEnabled();

    press(document.body, "Delete");
    await settle();
    const dialog = screen.getByRole("alertdialog", { name: "Remove from history" });
    expect(dialog).toHaveTextContent(
      "Remove 3 selected downloads from history?The files stay on disk.",
    );
    expect(document.activeElement).toBe(within(dialog).getByRole("button", { name: "Remove" }));
    // The dialog keeps the window's shortcuts away.
    press(document.activeElement!, "a", { ctrlKey: true });
    fireEvent.click(document.activeElement!);
    await settle();
    expect(bridge.callsOf("delete_downloads")).toEqual([{ ids: ["b", "c", "d"] }]);
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(container.querySelectorAll(".download-card")).toHaveLength(1);
  });

  it.each([
    ["Ctrl+,", "\u2066Ctrl+,\u2069"],
    ["F1 or Ctrl+?", "\u2066F1\u2069 \u2066or\u2069 \u2066Ctrl+?\u2069"],
    ["F1 أو Ctrl+?", "\u2066F1\u2069 أو \u2066Ctrl+?\u2069"],
    ["↑ ↓ Home End", "\u2066↑\u2069 \u2066↓\u2069 \u2066Home\u2069 \u2066End\u2069"],
  ])("keeps the key names of %s left to right", (combo, isolated) => {
    expect(keyNames(combo)).toBe(isolated);
  });

  it("shows the shortcuts sheet with F1 or Ctrl+?, and Escape closes it", async () => {
    await renderApp();
    const before = document.activeElement;
    press(window, "F1");
    await settle();
    const sheet = screen.getByRole("dialog", { name: "Keyboard shortcuts" });
    // Each key name is a left-to-right run of its own.
    expect(sheet.querySelector("kbd")?.textContent).toBe("\u2066Ctrl+L\u2069");
    const unisolated = (row: Element) => row.textContent?.replace(/[\u2066-\u2069]/g, "");
    expect([...sheet.querySelectorAll(".shortcut")].map(unisolated)).toEqual([
      "Ctrl+LGo to the address field",
      "Ctrl+VPaste into the address field (outside a text field)",
      "Ctrl+FSearch the downloads",
      "Ctrl+,Open the settings",
      "Ctrl+ASelect all shown downloads",
      "Ctrl+Shift+RRetry all failed downloads",
      "EscapeGo back or clear the search",
      "F1 or Ctrl+?Show these shortcuts",
      "EnterStart the download once the preview shows",
      "↑ ↓ Home EndMove between downloads",
      "SpacePause or resume",
      "EnterPlay the file",
      "DeleteRemove it, or the selected ones, after you confirm",
    ]);
    expect(document.activeElement).toBe(within(sheet).getByRole("button", { name: "Close" }));
    // Tab stays inside.
    press(document.activeElement!, "Tab");
    expect(document.activeElement).toBe(within(sheet).getByRole("button", { name: "Close" }));
    press(document.activeElement!, "Escape");
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(before);

    press(window, "?", { ctrlKey: true, shiftKey: true });
    await settle();
    expect(screen.getByRole("dialog", { name: "Keyboard shortcuts" })).toBeInTheDocument();
  });
});

describe("the list from the keyboard", () => {
  const tabStops = (container: HTMLElement) =>
    [...container.querySelectorAll<HTMLElement>(".download-list *")]
      .filter((e) => e.tabIndex >= 0 && !(e as HTMLButtonElement).disabled)
      .map((e) => e.closest("article")?.getAttribute("aria-posinset") + " " + e.tagName);

  it("is one tab stop, the card last focused, and the arrow keys move it", async () => {
    const { container } = await renderApp(withHistory());
    // The first card and its own controls; no other card's.
    expect(new Set(tabStops(container).map((stop) => stop.split(" ")[0]))).toEqual(new Set(["1"]));
    expect(card(container, 1).tabIndex).toBe(0);
    const step = async (from: number, key: string, to: number) => {
      press(card(container, from), key);
      await wait(20);
      expect(document.activeElement).toBe(card(container, to));
    };
    card(container, 1).focus();
    await step(1, "ArrowDown", 2);
    await step(2, "End", 4);
    expect(new Set(tabStops(container).map((stop) => stop.split(" ")[0]))).toEqual(new Set(["4"]));
    expect(card(container, 1).tabIndex).toBe(-1);
    await step(4, "ArrowDown", 4);
    await step(4, "Home", 1);
  });

  it("pauses or resumes with Space and plays with Enter, on the card itself", async () => {
    const { container, bridge } = await renderApp(withHistory());
    press(card(container, 1), " ");
    press(card(container, 2), " ");
    press(card(container, 3), " ");
    press(card(container, 4), "Enter");
    // Enter on a card with nothing to play, and keys on a control inside, do nothing more.
    press(card(container, 2), "Enter");
    press(within(card(container, 2)).getByLabelText("Select Paused clip"), " ");
    await settle();
    expect(bridge.callsOf("pause_download")).toEqual([{ id: "a" }]);
    expect(bridge.callsOf("resume_download")).toEqual([{ id: "b" }, { id: "c" }]);
    expect(bridge.callsOf("opener.openPath")).toEqual([{ path: "/home/ada/Videos/Done clip.mp4" }]);
  });

  it("removes the focused card after a confirmation, which Escape declines", async () => {
    const { container, bridge } = await renderApp(withHistory());
    // A running card is not removed.
    press(card(container, 1), "Delete");
    await settle();
    expect(screen.queryByRole("alertdialog")).toBeNull();

    card(container, 3).focus();
    press(card(container, 3), "Delete");
    await settle();
    expect(screen.getByRole("alertdialog")).toHaveTextContent(
      "Remove “Failed clip” from history?The file stays on disk.",
    );
    press(document.activeElement!, "Escape");
    await settle();
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(document.activeElement).toBe(card(container, 3));
    expect(bridge.callsOf("delete_downloads")).toEqual([]);

    press(card(container, 3), "Delete");
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Remove" }));
    await settle();
    expect(bridge.callsOf("delete_downloads")).toEqual([{ ids: ["c"] }]);
    expect([...container.querySelectorAll(".download-card h3")].map((h) => h.textContent)).toEqual([
      "Running clip",
      "Paused clip",
      "Done clip",
    ]);
    // The focus stays in the list.
    expect(document.activeElement?.closest("article")).not.toBeNull();
  });
});

describe("addresses from outside", () => {
  it("puts addresses from a command line in the composer, from either screen", async () => {
    const { bridge, container } = await renderApp();
    fireEvent.click(screen.getByRole("button", { name: "Open settings" }));
    await act(() => bridge.emit("addresses-opened", { urls: ["https://videos.test/1"] }));
    await settle();
    expect(container.querySelector(".settings-screen")).toBeNull();
    expect(urlField()).toHaveValue("https://videos.test/1");
    await wait(700);
    expect(bridge.callsOf("get_video_preview")).toEqual([{ url: "https://videos.test/1" }]);

    await act(() =>
      bridge.emit("addresses-opened", { urls: ["https://videos.test/2", "https://videos.test/3"] }),
    );
    await settle();
    expect(urlField()).toHaveValue("https://videos.test/2 https://videos.test/3");
  });

  it("offers the clipboard's address under the field unless it is typed or downloaded", async () => {
    const { bridge, container } = await renderApp(withHistory());
    const chip = () => container.querySelector(".clipboard-chip");
    await act(() => bridge.emit("clipboard-address", { url: done.url }));
    await settle();
    expect(chip()).toBeNull();

    await act(() => bridge.emit("clipboard-address", { url: "https://www.videos.test/watch?v=9" }));
    await settle();
    expect(chip()).toHaveTextContent("Paste videos.test/watch?v=9");
    expect(chip()).toHaveAttribute("title", "https://www.videos.test/watch?v=9");
    fireEvent.input(urlField(), { target: { value: " https://www.videos.test/watch?v=9 " } });
    await settle();
    expect(chip()).toBeNull();
    fireEvent.input(urlField(), { target: { value: "" } });
    await settle();
    fireEvent.click(chip()!);
    await settle();
    expect(urlField()).toHaveValue("https://www.videos.test/watch?v=9");
    fireEvent.input(urlField(), { target: { value: "" } });
    await settle();
    expect(chip()).toBeNull();
  });
});

describe("the card's menu", () => {
  afterEach(() => vi.unstubAllGlobals());

  const openMenu = async (container: HTMLElement, place: number, title: string) => {
    fireEvent.click(within(card(container, place)).getByLabelText(`More actions for ${title}`));
    await settle();
    return screen.getByRole("menu", { name: `Actions for ${title}` });
  };

  it("copies the address and opens the page in the browser", async () => {
    const writeText = vi.fn(() => Promise.resolve());
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    const { container, bridge } = await renderApp(withHistory());
    let menu = await openMenu(container, 4, "Done clip");
    expect(
      within(menu)
        .getAllByRole("menuitem")
        .map((e) => e.textContent),
    ).toEqual(["Download again", "Copy address", "Open the page in the browser"]);
    expect(document.activeElement).toHaveTextContent("Download again");
    press(document.activeElement!, "ArrowDown");
    expect(document.activeElement).toHaveTextContent("Copy address");
    press(document.activeElement!, "ArrowDown");
    expect(document.activeElement).toHaveTextContent("Open the page in the browser");
    fireEvent.click(document.activeElement!);
    await settle();
    expect(bridge.callsOf("opener.openPage")).toEqual([{ url: done.url }]);
    expect(screen.queryByRole("menu")).toBeNull();

    menu = await openMenu(container, 4, "Done clip");
    fireEvent.click(within(menu).getByRole("menuitem", { name: "Copy address" }));
    await settle();
    expect(writeText).toHaveBeenCalledWith(done.url);
    expect(container.querySelector(".notice")).toHaveTextContent("Copied the address");
  });

  it("copies and opens a playlist entry's address without yt-dlp's hand-over data", async () => {
    const writeText = vi.fn(() => Promise.resolve());
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    const plain = "http://127.0.0.1:8000/v5.mp4";
    const entry = item({
      id: "e",
      title: "Episode 5",
      url: `${plain}#__youtubedl_smuggle=%7B%22force_videoid%22%3A+%22ep5%22%7D`,
    });
    const own = item({ id: "o", title: "Own fragment", url: "https://videos.test/a#t=30" });
    const { container, bridge } = await renderApp(withHistory([entry, own]));
    for (const [place, title, address] of [
      [1, "Episode 5", plain],
      [2, "Own fragment", own.url],
    ] as const) {
      const menu = await openMenu(container, place, title);
      fireEvent.click(within(menu).getByRole("menuitem", { name: "Copy address" }));
      await settle();
      expect(writeText).toHaveBeenLastCalledWith(address);
      fireEvent.click(
        within(await openMenu(container, place, title)).getByRole("menuitem", {
          name: "Open the page in the browser",
        }),
      );
      await settle();
      expect(bridge.callsOf("opener.openPage").at(-1)).toEqual({ url: address });
    }
  });

  it("downloads a finished entry again as a new entry with its address and choices", async () => {
    const kept = { ...done, quality: "720", format: "webm", subfolder: "Trips" };
    const { container, bridge } = await renderApp(withHistory([paused, kept]));
    // Only a finished entry offers it.
    let menu = await openMenu(container, 1, "Paused clip");
    expect(within(menu).queryByRole("menuitem", { name: "Download again" })).toBeNull();
    press(document.activeElement!, "Escape");
    await settle();

    menu = await openMenu(container, 2, "Done clip");
    fireEvent.click(within(menu).getByRole("menuitem", { name: "Download again" }));
    await settle();
    expect(bridge.callsOf("start_downloads")).toEqual([
      {
        items: [{ url: done.url, title: "Done clip", thumbnailUrl: done.thumbnailUrl }],
        options: { quality: "720", format: "webm" },
        folder: "Trips",
      },
    ]);
    // The new entry comes first; the finished one stays as it was.
    expect(card(container, 1)).toHaveTextContent("Done clip");
    expect(card(container, 1).querySelector(".download-thumbnail")).toHaveClass("downloading");
    expect(card(container, 3).querySelector(".download-thumbnail")).toHaveClass("complete");
  });

  it("says so on the card when downloading again fails", async () => {
    const bridge = withHistory([done]).fail("start_downloads", "The save folder is gone");
    const { container } = await renderApp(bridge);
    const menu = await openMenu(container, 1, "Done clip");
    fireEvent.click(within(menu).getByRole("menuitem", { name: "Download again" }));
    await settle();
    expect(card(container, 1)).toHaveTextContent(
      "Could not download this again: The save folder is gone",
    );
  });

  it("opens only web pages, and Escape closes the menu back to its button", async () => {
    const odd = item({ id: "m", title: "Mail", url: "mailto:ada@videos.test" });
    const { container, bridge } = await renderApp(withHistory([odd]));
    await openMenu(container, 1, "Mail");
    press(document.activeElement!, "Escape");
    await settle();
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toHaveAttribute("aria-label", "More actions for Mail");

    const menu = await openMenu(container, 1, "Mail");
    fireEvent.click(within(menu).getByRole("menuitem", { name: "Open the page in the browser" }));
    await settle();
    expect(bridge.callsOf("opener.openPage")).toEqual([]);
    expect(container.querySelector(".notice")).toHaveTextContent(
      "Could not open the page: only http and https addresses open",
    );
  });

  it("shows a played file's path as the tooltip of its status line", async () => {
    const { container } = await renderApp(withHistory());
    expect(card(container, 4).querySelector(".download-copy p")).toHaveAttribute(
      "title",
      "/home/ada/Videos/Done clip.mp4",
    );
    expect(card(container, 2).querySelector(".download-copy p")).not.toHaveAttribute("title");
  });
});
