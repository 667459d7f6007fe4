// SPDX-License-Identifier: GPL-3.0-or-later
// Finding downloads: the words typed, the status chips, and what acts on the shown cards.
import { act, fireEvent, render, screen, within } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import { createBackend } from "../src/bridge";
import { DownloadCard } from "../src/components/DownloadCard";
import { filterOf, foldText, matchesSearch } from "../src/search";
import { PageStore } from "../src/store";
import { appState, FakeBridge, item } from "./fakeBridge";
import { renderApp, settle, useFakeClock } from "./page";

useFakeClock();

describe("matching", () => {
  const clip = item({
    title: "Café Société — Live",
    url: "https://videos.test/watch?v=Abc123",
    filePath: "/home/ada/Movies/Ålesund harbour.mp4",
  });

  it.each([
    ["cafe", true],
    ["CAFÉ", true],
    ["societe", true],
    ["live", true],
    ["abc123", true],
    ["videos.test", true],
    ["alesund harbour", true],
    [".mp4", true],
    // The folder is not the file's name.
    ["movies", false],
    ["ada", false],
    ["tea", false],
  ])("%j: %s", (query, found) => {
    expect(matchesSearch(clip, foldText(query))).toBe(found);
  });

  it("folds case, accents and compatibility forms", () => {
    expect(foldText("Ñandú ﬁlm Ⅻ")).toBe("nandu film xii");
  });

  it.each([
    ["downloading", "active"],
    ["queued", "active"],
    ["paused", "paused"],
    ["failed", "failed"],
    ["complete", "done"],
    ["archived", "done"],
  ])("%s belongs to %s", (status, filter) => expect(filterOf(status)).toBe(filter));
});

describe("search on the page", () => {
  const history = [
    item({ id: "1", title: "Café live", status: "downloading", progress: 5 }),
    item({ id: "2", title: "Cafe acoustic", status: "queued" }),
    item({ id: "3", title: "Harbour walk", status: "paused", url: "https://cafe.test/3" }),
    item({ id: "4", title: "Mountain", status: "failed", error: "boom" }),
    item({ id: "5", title: "River", filePath: "/v/cafe-river.mp4" }),
    item({ id: "6", title: "Forest", filePath: "/v/forest.mp4" }),
  ];
  const many = Array.from({ length: 40 }, (_, i) =>
    item({ id: `m${i}`, title: i % 2 ? `Odd ${i}` : `Even ${i}` }),
  );
  const withHistory = (downloads = history) =>
    new FakeBridge().on("get_app_state", () => appState({ downloads }));
  const field = () => screen.getByRole("searchbox", { name: "Search downloads" });
  const titles = (container: HTMLElement) =>
    [...container.querySelectorAll(".download-card h3")].map((h) => h.textContent);
  const chips = (container: HTMLElement) =>
    [...container.querySelectorAll(".filter-chip")].map(
      (chip) => `${chip.textContent}${chip.getAttribute("aria-pressed") === "true" ? " *" : ""}`,
    );
  const type = (text: string) => fireEvent.input(field(), { target: { value: text } });

  it("shows the field once the history is longer than a screenful, and Ctrl+F from anywhere", async () => {
    const { container } = await renderApp(withHistory());
    expect(screen.queryByRole("searchbox")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Open settings" }));
    fireEvent.keyDown(window, { key: "f", ctrlKey: true });
    await settle();
    expect(container.querySelector(".settings-screen")).toBeNull();
    expect(document.activeElement).toBe(field());

    const long = await renderApp(withHistory(many));
    expect(long.container.querySelector(".library-search")).not.toBeNull();
  });

  it("filters by title, address and file name as the user types, ignoring case and accents", async () => {
    const { container } = await renderApp(withHistory());
    fireEvent.keyDown(window, { key: "F", ctrlKey: true });
    await settle();
    type("CAFE");
    expect(titles(container)).toEqual(["Café live", "Cafe acoustic", "Harbour walk", "River"]);
    expect(chips(container)).toEqual(["All4 *", "Active2", "Paused1", "Done1", "Failed0"]);
    // Cards tell their place among the shown ones.
    expect(container.querySelector('article[aria-posinset="4"]')).toHaveTextContent("River");
    expect(container.querySelector("article")).toHaveAttribute("aria-setsize", "4");

    fireEvent.keyDown(field(), { key: "Escape" });
    expect(field()).toHaveValue("");
    expect(titles(container)).toHaveLength(6);
  });

  it("narrows to a status with the chips, each counting within the search", async () => {
    const { container } = await renderApp(withHistory());
    fireEvent.keyDown(window, { key: "f", ctrlKey: true });
    await settle();
    expect(chips(container)).toEqual(["All6 *", "Active2", "Paused1", "Done2", "Failed1"]);
    fireEvent.click(screen.getByRole("button", { name: "Active 2" }));
    expect(titles(container)).toEqual(["Café live", "Cafe acoustic"]);
    fireEvent.click(screen.getByRole("button", { name: "Done 2" }));
    expect(titles(container)).toEqual(["River", "Forest"]);
    expect(container.querySelector(".count-pill")).toHaveTextContent("2");
    type("forest");
    expect(titles(container)).toEqual(["Forest"]);
    expect(container.querySelector(".count-pill")).toHaveTextContent("1");
    expect(chips(container)).toEqual(["All1", "Active0", "Paused0", "Done1 *", "Failed0"]);
  });

  it("selects all and removes only what is shown", async () => {
    const { container, bridge } = await renderApp(withHistory());
    fireEvent.keyDown(window, { key: "f", ctrlKey: true });
    await settle();
    fireEvent.click(screen.getByLabelText("Select Forest"));
    type("cafe");
    const bulk = container.querySelector(".bulk-delete-button")!;
    // Forest is ticked but not shown: it is not counted.
    expect(bulk).toHaveTextContent("0");
    fireEvent.click(screen.getByLabelText("Select all"));
    // The running one cannot be ticked.
    expect(bulk).toHaveAttribute("aria-label", "Remove 3 selected downloads");
    fireEvent.click(bulk);
    fireEvent.click(screen.getByRole("button", { name: "Remove" }));
    await settle();
    expect(bridge.callsOf("delete_downloads")).toEqual([{ ids: ["2", "3", "5"] }]);
    expect(titles(container)).toEqual(["Café live"]);
    type("");
    expect(titles(container)).toEqual(["Café live", "Mountain", "Forest"]);
  });

  it("draws a new search into the cards already drawn, each staying card keeping its own", async () => {
    const { container } = await renderApp(withHistory(many));
    fireEvent.keyDown(window, { key: "f", ctrlKey: true });
    await settle();
    const cards = () => [...container.querySelectorAll<HTMLElement>("article.download-card")];
    const byTitle = (title: string) =>
      cards().find((card) => card.querySelector("h3")?.textContent === title);
    const before = cards();
    const odd = byTitle("Odd 1");
    fireEvent.click(
      within(byTitle("Even 0")!).getByRole("button", { name: "More actions for Even 0" }),
    );
    expect(screen.getByRole("menu")).toHaveAccessibleName("Actions for Even 0");

    type("odd");
    expect(titles(container).slice(0, 3)).toEqual(["Odd 1", "Odd 3", "Odd 5"]);
    expect(cards()).toHaveLength(before.length);
    expect(new Set(cards())).toEqual(new Set(before));
    expect(byTitle("Odd 1")).toBe(odd);
    // The menu was Even 0's, not that of the download its card now shows.
    expect(screen.queryByRole("menu")).toBeNull();

    type("");
    expect(titles(container).slice(0, 2)).toEqual(["Even 0", "Odd 1"]);
    expect(new Set(cards())).toEqual(new Set(before));
    expect(byTitle("Odd 1")).toBe(odd);
  });

  it("finds the same whether a search is typed on, taken back or the list changes under it", async () => {
    const { container, bridge } = await renderApp(withHistory());
    fireEvent.keyDown(window, { key: "f", ctrlKey: true });
    await settle();
    for (const [text, shown] of [
      ["af", ["Café live", "Cafe acoustic", "Harbour walk", "River"]],
      ["cafe", ["Café live", "Cafe acoustic", "Harbour walk", "River"]],
      ["cafe l", ["Café live"]],
      ["e a", ["Cafe acoustic"]],
      ["r", ["Harbour walk", "River", "Forest"]],
      ["ri", ["River"]],
      ["r", ["Harbour walk", "River", "Forest"]],
    ] as const) {
      type(text);
      expect(titles(container), text).toEqual(shown);
    }
    await act(() => bridge.emit("download-updated", item({ id: "7", title: "Rain" })));
    expect(titles(container)).toEqual(["Rain", "Harbour walk", "River", "Forest"]);
    type("ri");
    expect(titles(container)).toEqual(["River"]);
  });

  it("says when nothing matches, with a way back", async () => {
    const { container } = await renderApp(withHistory());
    fireEvent.keyDown(window, { key: "f", ctrlKey: true });
    await settle();
    type("  cafè ");
    fireEvent.click(screen.getByRole("button", { name: "Failed 0" }));
    expect(container.querySelector(".no-match")).toHaveTextContent("No downloads match “cafè”");
    expect(container.querySelector(".library-actions")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Clear search" }));
    expect(field()).toHaveValue("");
    expect(titles(container)).toEqual(["Mountain"]);
  });

  it("says when a chip shows nothing, with a way back to all", async () => {
    const { container } = await renderApp(
      withHistory(history.filter((x) => x.status !== "failed")),
    );
    fireEvent.keyDown(window, { key: "f", ctrlKey: true });
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Failed 0" }));
    expect(container.querySelector(".no-match")).toHaveTextContent(
      "No downloads match this filter",
    );
    fireEvent.click(screen.getByRole("button", { name: "Show all" }));
    expect(titles(container)).toHaveLength(5);
    expect(chips(container)[0]).toBe("All5 *");
  });
});

describe("a card moved by a search", () => {
  it("keeps its contents and draws them again only for a change beyond its place", () => {
    // Each drawing of the contents reads the title.
    let reads = 0;
    const shown = item({ title: "Orchard" });
    const counted = Object.defineProperty({ ...shown }, "title", {
      get: () => (reads++, shown.title),
    });
    const card = {
      item: counted,
      selected: false,
      errorOpen: false,
      queuePosition: undefined,
      position: 5,
      size: 9,
      notice: undefined,
      resuming: false,
      language: "",
      updatesOn: true,
      store: new PageStore(createBackend(new FakeBridge())),
    };
    const { container, rerender } = render(<DownloadCard {...card} />);
    const drawn = reads;
    expect(drawn).toBeGreaterThan(0);

    rerender(<DownloadCard {...card} position={1} size={2} hidden />);
    expect(reads).toBe(drawn);
    const article = container.querySelector("article")!;
    expect([article.getAttribute("aria-posinset"), article.hidden]).toEqual(["1", true]);

    rerender(<DownloadCard {...card} position={1} size={2} selected />);
    expect(reads).toBeGreaterThan(drawn);
  });
});
