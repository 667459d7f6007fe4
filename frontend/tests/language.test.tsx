// SPDX-License-Identifier: GPL-3.0-or-later
// The page's language: the catalogues the build compiles, the choice on the
// settings screen, switching without a reload, plural forms, numbers, dates
// and the direction of the page.
import { act, fireEvent, render, screen } from "@testing-library/preact";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { compileCatalogue, languageCodes } from "../catalogues";
import { createBackend } from "../src/bridge";
import { App } from "../src/components/App";
import { downloadCountText } from "../src/components/PlaylistPreview";
import {
  formatDay,
  formatDownloadedAt,
  formatDuration,
  formatNumber,
  formatRunning,
  formatSpeed,
  queueSummary,
  statusLine,
} from "../src/format";
import { applyLanguage, languageChoices, type Catalogue, type CatalogueLoader } from "../src/i18n";
import type { AppSettings } from "../src/types";
import { appState, deferred, FakeBridge, item, settings } from "./fakeBridge";
import { settle, useFakeClock } from "./page";

useFakeClock();
afterEach(() => void applyLanguage("", null));

const fixture = (code: string): Catalogue =>
  compileCatalogue(readFileSync(resolve(`tests/fixtures/${code}.po`), "utf8"));
const fixtures: CatalogueLoader = async (code) =>
  ["pl", "ar", "de"].includes(code) ? fixture(code) : null;
const root = document.documentElement;
// Intl puts no-break spaces where English writes none.
const plain = (text: string | null) => (text ?? "").replace(/[\u202f\u00a0]/g, " ");
const heading = () => screen.getByRole("heading", { level: 1 }).textContent;
const languageList = () => screen.getByRole("combobox", { name: /Language|Język/ });
const savedLanguages = (bridge: FakeBridge) =>
  bridge.callsOf("save_settings").map((args) => (args?.settings as AppSettings).language);

async function openSettings(bridge: FakeBridge, loadCatalogue: CatalogueLoader = fixtures) {
  const view = render(<App backend={createBackend(bridge)} loadCatalogue={loadCatalogue} />);
  await settle();
  fireEvent.click(screen.getByRole("button", { name: "Open settings" }));
  return view.container as HTMLElement;
}

describe("catalogues", () => {
  it("leaves out fuzzy and untranslated messages, so that they read in English", () => {
    const messages = fixture("pl").translations[""]!;
    expect(messages["Settings"]?.msgstr).toEqual(["Ustawienia"]);
    expect(messages["Back to downloads"]).toBeUndefined();
    expect(messages["Preferences"]).toBeUndefined();
    expect(fixture("pl").headers["Plural-Forms"]).toMatch(/nplurals=3/);
  });

  it("offer every language of po/LINGUAS, in its order", () => {
    const codes = languageCodes(resolve("../po"));
    expect(languageChoices.map(([code]) => code)).toEqual(codes);
  });
});

describe("the language list", () => {
  it("starts with the desktop's language, then each language in its own name", async () => {
    await openSettings(new FakeBridge());
    const options = [...(languageList() as HTMLSelectElement).options];
    expect(options.map((o) => [o.value, o.textContent])).toEqual([
      ["", "System default"],
      ...languageChoices,
    ]);
    expect((languageList() as HTMLSelectElement).value).toBe("");
  });

  it("saves the choice and draws the page again in it at once, keeping the screen", async () => {
    const bridge = new FakeBridge();
    const container = await openSettings(bridge);
    expect(heading()).toBe("Settings");
    expect(root.dir).not.toBe("rtl");

    fireEvent.change(languageList(), { target: { value: "pl" } });
    await settle();
    expect(savedLanguages(bridge)).toEqual(["pl"]);
    expect(heading()).toBe("Ustawienia");
    expect(container.querySelector(".settings-notice")).toHaveTextContent("Zapisano ustawienia");
    // Names the catalogue leaves out (fuzzy, empty) stay English.
    expect(screen.getByRole("button", { name: "Back to downloads" })).toBeInTheDocument();
    expect([root.lang, root.dir]).toEqual(["pl", "ltr"]);
    expect((languageList() as HTMLSelectElement).options[0]).toHaveTextContent("Domyślny systemu");

    fireEvent.change(languageList(), { target: { value: "ar" } });
    await settle();
    expect(heading()).toBe("الإعدادات");
    expect([root.lang, root.dir]).toEqual(["ar", "rtl"]);

    // Back to the desktop's language, which is English here.
    fireEvent.change(languageList(), { target: { value: "" } });
    await settle();
    expect(savedLanguages(bridge)).toEqual(["pl", "ar", ""]);
    expect(heading()).toBe("Settings");
    expect(container.querySelector(".settings-notice")).toHaveTextContent("Settings saved");
    expect([root.lang, root.dir]).toEqual(["en", "ltr"]);
  });

  it("shows the backend's refusal like any setting's", async () => {
    const bridge = new FakeBridge().fail("save_settings", "Unknown language");
    const container = await openSettings(bridge);
    fireEvent.change(languageList(), { target: { value: "de" } });
    await settle();
    expect(container.querySelector(".settings-notice")).toHaveTextContent("Unknown language");
  });

  it("keeps the last choice when an earlier catalogue arrives after it", async () => {
    const slowPolish = deferred<Catalogue | null>();
    const load: CatalogueLoader = (code) =>
      code === "pl" ? slowPolish.promise : Promise.resolve(fixture(code));
    await openSettings(new FakeBridge(), load);
    fireEvent.change(languageList(), { target: { value: "pl" } });
    await settle();
    fireEvent.change(languageList(), { target: { value: "de" } });
    await settle();
    await act(async () => slowPolish.resolve(fixture("pl")));
    await settle();
    expect(heading()).toBe("Einstellungen");
    expect(root.lang).toBe("de");
  });
});

describe("the language at start", () => {
  it.each([
    ["the desktop's", "", "pl", "Ustawienia", "pl"],
    ["the setting's over the desktop's", "ar", "pl", "الإعدادات", "ar"],
    ["English for a language without a catalogue", "", "ja", "Settings", "en"],
    ["English when neither says", "", undefined, "Settings", "en"],
  ])("is %s", async (_, language, desktopLanguage, title, lang) => {
    const bridge = new FakeBridge().on("get_app_state", () =>
      appState({ settings: settings({ language }), desktopLanguage }),
    );
    await openSettings(bridge);
    expect(heading()).toBe(title);
    expect(root.lang).toBe(lang);
  });

  it("draws the download cards in the language too", async () => {
    const downloads = [item({ status: "downloading", progress: 43, speed: 2_100_000, eta: 80 })];
    const bridge = new FakeBridge().on("get_app_state", () =>
      appState({ settings: settings({ language: "de" }), downloads }),
    );
    render(<App backend={createBackend(bridge)} loadCatalogue={fixtures} />);
    await settle();
    expect(plain(screen.getByText(/MB\/s/).textContent)).toBe("43 % · 2,1 MB/s · noch 1:20");
  });

  it("counts the downloads in the language's number forms", async () => {
    const downloads = Array.from({ length: 1201 }, (_, i) =>
      item({ id: `1700000000-${i}`, status: i === 0 ? "failed" : "complete" }),
    );
    const bridge = new FakeBridge().on("get_app_state", () =>
      appState({ settings: settings({ language: "de" }), downloads }),
    );
    const { container } = render(<App backend={createBackend(bridge)} loadCatalogue={fixtures} />);
    await settle();
    const texts = (selector: string) =>
      [...container.querySelectorAll(selector)].map((node) => node.textContent);
    expect(texts(".count-pill")).toEqual(["1.200"]);
    // All, running, paused, done, failed.
    expect(texts(".filter-count")).toEqual(["1.201", "0", "0", "1.200", "1"]);
    fireEvent.click(container.querySelector(".select-all-control input")!);
    await settle();
    expect(texts(".bulk-delete-button span")).toEqual(["1.201"]);
  });
});

describe("right to left", () => {
  it("mirrors the page in Arabic, turning what points and keeping titles and paths their own way", async () => {
    const downloads = [item({ title: "Кошки в Токио" }), item({ id: "2", title: "قطط في طوكيو" })];
    const bridge = new FakeBridge().on("get_app_state", () =>
      appState({ settings: settings({ language: "ar" }), downloads }),
    );
    const container = await openSettings(bridge);
    expect(root.dir).toBe("rtl");
    const turned = container.querySelectorAll(".flip-in-rtl");
    expect(turned).toHaveLength(2);
    expect(container.querySelector(".settings-header .flip-in-rtl")).not.toBeNull();
    expect(screen.getByText("/home/ada/Downloads")).toHaveAttribute("dir", "ltr");

    fireEvent.click(screen.getByRole("button", { name: "Back to downloads" }));
    await settle();
    const titles = [...container.querySelectorAll(".download-copy h3")];
    expect(titles.map((title) => [title.textContent, title.getAttribute("dir")])).toEqual([
      ["Кошки в Токио", "auto"],
      ["قطط في طوكيو", "auto"],
    ]);
  });
});

describe("plural forms from the catalogue", () => {
  it.each([
    [1, "1 pobieranie"],
    [2, "2 pobierania"],
    [4, "4 pobierania"],
    [5, "5 pobierań"],
    [12, "12 pobierań"],
    [22, "22 pobierania"],
    [25, "25 pobierań"],
    [12_342, "12 342 pobierania"],
  ])("Polish: %i reads %j", (count, text) => {
    applyLanguage("pl", fixture("pl"));
    expect(plain(queueSummary(count, 0, 0))).toBe(text);
  });

  it.each([
    [1, "تنزيل واحد جارٍ"],
    [2, "تنزيلان جاريان"],
    [3, "3 تنزيلات جارية"],
    [10, "10 تنزيلات جارية"],
    [11, "11 تنزيلًا جاريًا"],
    [99, "99 تنزيلًا جاريًا"],
    [100, "100 تنزيل جارٍ"],
    [102, "102 تنزيل جارٍ"],
  ])("Arabic: %i reads %j", (count, text) => {
    applyLanguage("ar", fixture("ar"));
    expect(queueSummary(count, 0, 0)).toBe(text);
  });
});

describe("the Polish catalogue of po/", () => {
  const real = () => compileCatalogue(readFileSync(resolve("../po/pl.po"), "utf8"));

  // Polish: one; two to four but 12 to 14; the rest.
  it.each([
    [1, 0],
    [3, 1],
    [5, 2],
    [12, 2],
    [22, 1],
    [112, 2],
  ])("gives %i videos its form %i", (count, form) => {
    const forms = real().translations[""]!["Download ${ count } video"]!.msgstr;
    expect(new Set(forms).size).toBe(3);
    applyLanguage("pl", real());
    expect(downloadCountText(count)).toBe(forms[form]!.replace("${ count }", String(count)));
  });
});

describe("numbers and dates in the page's language", () => {
  // 2025-01-05 15:07:42 UTC
  const when = 1736089662;

  it.each([
    ["", "2.1 MB/s", "43% · 2.1 MB/s · 1:20 left", "Jan 5, 3:07 PM"],
    ["de", "2,1 MB/s", "43 % · 2,1 MB/s · noch 1:20", "5. Jan., 15:07"],
    ["pl", "2,1 MB/s", "43% · 2,1 MB/s · 1:20 left", "5 sty, 15:07"],
  ])("%j: speed, progress and date", (code, speed, running, date) => {
    applyLanguage(code, code ? fixture(code) : null);
    expect(plain(formatSpeed(2_100_000))).toBe(speed);
    expect(plain(formatRunning({ progress: 43, speed: 2_100_000, eta: 80 }))).toBe(running);
    const locale = code || "en-US";
    expect(plain(formatDownloadedAt(when, code ? undefined : locale, "UTC"))).toBe(date);
  });

  it.each(["", "de", "ar"])("%j: durations in the digits sizes take", (code) => {
    applyLanguage(code, code ? fixture(code) : null);
    const digits = (...each: number[]) => each.map((d) => formatNumber(d));
    expect(formatDuration(249)).toBe(digits(4).join("") + ":" + digits(0, 9).join(""));
    const [h, m1, m2, s1, s2] = digits(1, 0, 2, 0, 5);
    expect(formatDuration(3725)).toBe(`${h}:${m1}${m2}:${s1}${s2}`);
  });

  it("takes the page's language for dates when none is given", () => {
    applyLanguage("de", fixture("de"));
    expect(formatDay(when)).toBe(
      new Intl.DateTimeFormat("de", { month: "short", day: "numeric" }).format(when * 1000),
    );
    expect(formatDay(when)).toMatch(/^\d+\. Jan\.$/);
  });

  it("keeps numbers and units left to right inside a right-to-left line", () => {
    applyLanguage("ar", fixture("ar"));
    const line = formatSpeed(2_100_000);
    expect(line.startsWith("\u2066") && line.endsWith("\u2069")).toBe(true);
    expect(line).toContain("م.ب/ث");
  });

  it("leaves English as it was after another language", () => {
    applyLanguage("de", fixture("de"));
    applyLanguage("", null);
    expect(formatSpeed(2_100_000)).toBe("2.1 MB/s");
    expect(statusLine(item({ status: "paused", progress: 42.4 }))).toBe("Paused · 42%");
    expect(formatRunning({ progress: 43, speed: null, eta: 80 })).toBe("43% · 1:20 left");
  });
});
