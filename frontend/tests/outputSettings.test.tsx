// SPDX-License-Identifier: GPL-3.0-or-later
// The output choices: the format list's groups, the settings card for
// subtitles, embedding and file names, and the sample name it shows.
import { fireEvent, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultFileNameTemplate, fileNamePresets, sampleFileName } from "../src/fileNames";
import { formatGroups } from "../src/formats";
import { desktopLanguageCode, subtitleChoices } from "../src/subtitles";
import type { AppSettings } from "../src/types";
import { appState, FakeBridge, ffmpeg, preview, settings } from "./fakeBridge";
import { probeDelay, renderApp, settle, useFakeClock } from "./page";

useFakeClock();
afterEach(() => vi.unstubAllGlobals());

const button = (name: string | RegExp) => screen.getByRole("button", { name });
const combo = (name: string) => screen.getByRole("combobox", { name }) as HTMLSelectElement;
const optionTexts = (select: HTMLSelectElement) => [...select.options].map((o) => o.textContent);
const savedSettings = (bridge: FakeBridge) =>
  bridge.callsOf("save_settings").map((args) => args?.settings as AppSettings);

const everyFormat = ["mp4", "webm", "mkv", "mp3", "m4a", "opus", "flac"];

describe("format list", () => {
  it("groups video and audio formats, in the offered order, with their labels", async () => {
    const bridge = new FakeBridge().on("get_video_preview", () =>
      preview({ supportedFormats: everyFormat }),
    );
    await renderApp(bridge);
    fireEvent.input(screen.getByLabelText("Video URL"), {
      target: { value: "https://videos.test/a" },
    });
    await probeDelay();
    const list = screen.getByLabelText("Download format") as HTMLSelectElement;
    const groups = [...list.querySelectorAll("optgroup")].map((group) => [
      group.label,
      [...group.querySelectorAll("option")].map((option) => option.textContent),
    ]);
    expect(groups).toEqual([
      ["Video", ["MP4", "WebM", "MKV"]],
      ["Audio", ["MP3", "M4A", "Opus", "FLAC"]],
    ]);
    // Any audio format leaves the quality aside; a video one takes it again.
    const quality = screen.getByLabelText("Video quality");
    for (const [format, disabled] of [
      ["opus", true],
      ["mkv", false],
      ["flac", true],
    ] as const) {
      fireEvent.change(list, { target: { value: format } });
      expect(quality.hasAttribute("disabled")).toBe(disabled);
    }
  });

  it.each([
    [["mp3", "m4a"], [], ["mp3", "m4a"]],
    [["webm", "mkv"], ["webm", "mkv"], []],
    [["mkv", "mp4"], ["mkv", "mp4"], []],
  ])("splits %j into video %j and audio %j", (formats, video, audio) => {
    expect(formatGroups(formats)).toEqual({ video, audio });
  });
});

describe("subtitle choices", () => {
  it.each([
    [
      "de-DE",
      [
        ["", "Off"],
        ["de.*", "German (de)"],
        ["en.*", "English"],
        ["all", "All"],
      ],
    ],
    [
      "pt_BR",
      [
        ["", "Off"],
        ["pt.*", "Portuguese (pt)"],
        ["en.*", "English"],
        ["all", "All"],
      ],
    ],
    [
      "en-GB",
      [
        ["", "Off"],
        ["en.*", "English"],
        ["all", "All"],
      ],
    ],
    [
      undefined,
      [
        ["", "Off"],
        ["en.*", "English"],
        ["all", "All"],
      ],
    ],
  ])("for a desktop in %s", (tag, choices) => {
    expect(subtitleChoices(tag)).toEqual(choices);
  });

  it("takes no language from a tag that names none", () => {
    expect(desktopLanguageCode("C")).toBeNull();
    expect(desktopLanguageCode("")).toBeNull();
    expect(desktopLanguageCode("fr-CA")).toBe("fr");
  });
});

describe("sample file names", () => {
  const fields = {
    title: "Harbour at dawn",
    id: "x1",
    channel: "Sea Films",
    upload_date: "20240131",
    ext: "mp4",
  };
  it.each([
    [defaultFileNameTemplate, "Harbour at dawn [x1].mp4"],
    ["%(title).180B.%(ext)s", "Harbour at dawn.mp4"],
    ["%(channel,uploader).80B – %(title).160B.%(ext)s", "Sea Films – Harbour at dawn.mp4"],
    ["%(upload_date>%Y-%m-%d)s – %(title).180B.%(ext)s", "2024-01-31 – Harbour at dawn.mp4"],
    ["%(uploader)s/%(title)s.%(ext)s", "NA/Harbour at dawn.mp4"],
    ["%(uploader|Unknown)s - %(title).7s.%(ext)s", "Unknown - Harbour.mp4"],
    ["100%% %(id)s.%(ext)s", "100% x1.mp4"],
  ])("%s gives %s", (template, name) => {
    expect(sampleFileName(template, fields)).toBe(name);
  });

  it("cuts by bytes without splitting a letter, and keeps a / in a value out of the path", () => {
    expect(sampleFileName("%(title).5B.%(ext)s", { title: "Ünïcode", ext: "m4a" })).toBe("Ünï.m4a");
    expect(sampleFileName("%(title)s.%(ext)s", { title: "AC/DC", ext: "mp3" })).toBe("AC⧸DC.mp3");
  });
});

describe("output settings", () => {
  async function openSettings(bridge = new FakeBridge()) {
    const view = await renderApp(bridge);
    fireEvent.click(button("Open settings"));
    return view;
  }

  it("offers the subtitle choices with the desktop's language and a custom list", async () => {
    vi.stubGlobal("navigator", { ...navigator, language: "de-DE" });
    const { bridge, container } = await openSettings();
    const subtitles = combo("Subtitles");
    expect(subtitles.value).toBe("");
    expect(optionTexts(subtitles)).toEqual(["Off", "German (de)", "English", "All", "Custom"]);
    fireEvent.change(subtitles, { target: { value: "de.*" } });
    await settle();
    expect(screen.queryByLabelText("Subtitle languages")).toBeNull();

    fireEvent.change(subtitles, { target: { value: "custom" } });
    const field = screen.getByLabelText("Subtitle languages") as HTMLInputElement;
    expect(field.value).toBe("de.*");
    fireEvent.change(field, { target: { value: "en, pt-BR" } });
    await settle();
    expect(savedSettings(bridge)).toEqual([
      settings({ subtitleLanguages: "de.*" }),
      settings({ subtitleLanguages: "en,pt-BR" }),
    ]);
    expect(combo("Subtitles").value).toBe("custom");
    expect(container.querySelector(".settings-notice")).toHaveTextContent("Settings saved");
  });

  it("shows a stored custom list as Custom and the backend's refusal at the field", async () => {
    const refusal = "Enter language codes separated by commas, or all";
    const bridge = new FakeBridge()
      .on("get_app_state", () => appState({ settings: settings({ subtitleLanguages: "ja,ko" }) }))
      .on("save_settings", (args) => {
        const saved = args?.settings as AppSettings;
        if (saved.subtitleLanguages.includes(";")) throw new Error(refusal);
        return null;
      });
    const { container } = await openSettings(bridge);
    expect(combo("Subtitles").value).toBe("custom");
    const field = () => screen.getByLabelText("Subtitle languages") as HTMLInputElement;
    expect(field().value).toBe("ja,ko");
    expect(field()).not.toHaveAttribute("aria-invalid");
    fireEvent.change(field(), { target: { value: "ja;ko" } });
    await settle();
    // The text stays to be mended, marked and described by the answer.
    expect(field().value).toBe("ja;ko");
    expect(field()).toHaveAttribute("aria-invalid", "true");
    expect(field()).toHaveAccessibleDescription(refusal);
    expect(container.querySelector(".settings-notice")).toBeNull();

    // Another change is built on the list in force, not on the refused one.
    fireEvent.click(screen.getByRole("switch", { name: "Embed cover" }));
    await settle();
    expect(savedSettings(bridge).at(-1)).toEqual(
      settings({ subtitleLanguages: "ja,ko", embedThumbnail: false }),
    );
    expect(field()).toHaveAttribute("aria-invalid", "true");

    fireEvent.change(field(), { target: { value: "ja, ko, en" } });
    await settle();
    expect(field().value).toBe("ja,ko,en");
    expect(field()).not.toHaveAttribute("aria-invalid");
    expect(container.querySelector(".setting-error")).toBeNull();
  });

  it("says at a refused file name template that it is not in force", async () => {
    const refusal = "The file name must end with .%(ext)s and stay inside the save folder";
    const bridge = new FakeBridge().on("save_settings", (args) => {
      const saved = args?.settings as AppSettings;
      if (!saved.fileNameTemplate.endsWith(".%(ext)s")) throw new Error(refusal);
      return null;
    });
    const { container } = await openSettings(bridge);
    const sample = () => container.querySelector(".file-name-sample");
    fireEvent.change(combo("File name"), { target: { value: "custom" } });
    const field = () => screen.getByLabelText("File name template") as HTMLInputElement;
    fireEvent.change(field(), { target: { value: "%(title)s" } });
    await settle();
    expect(field().value).toBe("%(title)s");
    expect(field()).toHaveAttribute("aria-invalid", "true");
    expect(field()).toHaveAccessibleDescription(refusal);
    expect(sample()).toHaveTextContent(
      "Not in force: downloads are still named as before, such as Sunset over the harbour [a1b2c3d4].mp4",
    );
    expect(combo("File name").value).toBe("custom");

    // A preset mends it.
    fireEvent.change(combo("File name"), { target: { value: fileNamePresets()[1]![0] } });
    await settle();
    expect(field).toThrow();
    expect(sample()).toHaveTextContent("Sample: Sunset over the harbour.mp4");
  });

  it("turns each embedding on and off, and says why none applies without FFmpeg", async () => {
    const { bridge, container } = await openSettings();
    const switches = ["Embed details", "Embed cover", "Embed chapters"];
    for (const name of switches)
      expect(screen.getByRole("switch", { name })).toHaveAttribute("aria-checked", "true");
    expect(container.querySelector(".needs-ffmpeg")).toBeNull();
    fireEvent.click(screen.getByRole("switch", { name: "Embed cover" }));
    await settle();
    fireEvent.click(screen.getByRole("switch", { name: "Embed chapters" }));
    await settle();
    expect(savedSettings(bridge)).toEqual([
      settings({ embedThumbnail: false }),
      settings({ embedThumbnail: false, embedChapters: false }),
    ]);
    expect(screen.getByRole("switch", { name: "Embed cover" })).toHaveAttribute(
      "aria-checked",
      "false",
    );

    const missing = await openSettings(
      new FakeBridge().on("get_ffmpeg_status", () => ffmpeg({ installed: false, version: null })),
    );
    expect(missing.container.querySelector(".needs-ffmpeg")).toHaveTextContent(
      "Subtitles and embedding need FFmpeg, which was not found, so downloads leave them out " +
        "until it is installed.",
    );
  });

  it("offers file name presets and a custom template, with a sample from the preview", async () => {
    const bridge = new FakeBridge().on("get_video_preview", () =>
      preview({
        title: "Harbour at dawn",
        videoId: "x1",
        channel: "Sea Films",
        uploadDate: "20240131",
        supportedFormats: everyFormat,
      }),
    );
    const { container } = await renderApp(bridge);
    const sample = () => container.querySelector(".file-name-sample")?.textContent;
    fireEvent.click(button("Open settings"));
    const names = combo("File name");
    expect(optionTexts(names)).toEqual([...fileNamePresets().map(([, label]) => label), "Custom"]);
    expect(optionTexts(names)).toEqual([
      "Title [id]",
      "Title",
      "Channel – Title",
      "Date – Title",
      "Custom",
    ]);
    expect(names.value).toBe(defaultFileNameTemplate);
    expect(sample()).toBe("Sample: Sunset over the harbour [a1b2c3d4].mp4");

    fireEvent.click(button("Back to downloads"));
    fireEvent.input(screen.getByLabelText("Video URL"), {
      target: { value: "https://videos.test/a" },
    });
    await probeDelay();
    fireEvent.change(screen.getByLabelText("Download format"), { target: { value: "opus" } });
    fireEvent.click(button("Open settings"));
    expect(sample()).toBe("Sample: Harbour at dawn [x1].opus");

    fireEvent.change(combo("File name"), { target: { value: fileNamePresets()[3]![0] } });
    await settle();
    expect(sample()).toBe("Sample: 2024-01-31 – Harbour at dawn.opus");

    fireEvent.change(combo("File name"), { target: { value: "custom" } });
    fireEvent.change(screen.getByLabelText("File name template"), {
      target: { value: "%(channel)s/%(title)s.%(ext)s" },
    });
    await settle();
    expect(sample()).toBe("Sample: Sea Films/Harbour at dawn.opus");
    expect(savedSettings(bridge).map((saved) => saved.fileNameTemplate)).toEqual([
      "%(upload_date>%Y-%m-%d)s – %(title).180B.%(ext)s",
      "%(channel)s/%(title)s.%(ext)s",
    ]);
  });
});

describe("audio and SponsorBlock settings", () => {
  async function openSettings(bridge = new FakeBridge()) {
    const view = await renderApp(bridge);
    fireEvent.click(button("Open settings"));
    return { ...view, bridge };
  }

  it("chooses an audio bitrate and turns the square cover off", async () => {
    const { bridge } = await openSettings();
    const quality = combo("Audio quality");
    expect(optionTexts(quality)).toEqual([
      "Best",
      "320 kbit/s",
      "256 kbit/s",
      "192 kbit/s",
      "128 kbit/s",
    ]);
    expect(quality.value).toBe("best");
    fireEvent.change(quality, { target: { value: "192" } });
    await settle();
    const square = screen.getByRole("switch", { name: "Square covers" });
    expect(square).toHaveAttribute("aria-checked", "true");
    fireEvent.click(square);
    await settle();
    expect(savedSettings(bridge)).toEqual([
      settings({ audioQuality: "192" }),
      settings({ audioQuality: "192", squareAudioCover: false }),
    ]);
    expect(screen.getByRole("switch", { name: "Square covers" })).toHaveAttribute(
      "aria-checked",
      "false",
    );
  });

  it("shows the categories only when SponsorBlock is on, in yt-dlp's order", async () => {
    const { bridge } = await openSettings();
    const mode = combo("SponsorBlock");
    expect(optionTexts(mode)).toEqual(["Off", "Mark as chapters", "Remove"]);
    expect(screen.queryByRole("group", { name: "Segments" })).toBeNull();
    fireEvent.change(mode, { target: { value: "remove" } });
    await settle();
    const group = screen.getByRole("group", { name: "Segments" });
    const boxes = [...group.querySelectorAll("label")].map((label) => [
      label.textContent,
      (label.querySelector("input") as HTMLInputElement).checked,
    ]);
    expect(boxes).toEqual([
      ["Sponsor", true],
      ["Intro", false],
      ["Outro", false],
      ["Self-promotion", true],
      ["Preview and recap", false],
      ["Filler", false],
      ["Reminder to like or subscribe", true],
      ["Non-music part of a music video", false],
    ]);
    fireEvent.click(screen.getByRole("checkbox", { name: "Intro" }));
    await settle();
    fireEvent.click(screen.getByRole("checkbox", { name: "Sponsor" }));
    await settle();
    expect(savedSettings(bridge)).toEqual([
      settings({ sponsorBlock: "remove" }),
      settings({
        sponsorBlock: "remove",
        sponsorBlockCategories: ["sponsor", "intro", "selfpromo", "interaction"],
      }),
      settings({
        sponsorBlock: "remove",
        sponsorBlockCategories: ["intro", "selfpromo", "interaction"],
      }),
    ]);
  });

  it("reads an older backend's settings with the defaults and shows a refusal", async () => {
    const old = settings();
    const partial: Partial<AppSettings> = { ...old };
    delete partial.audioQuality;
    delete partial.sponsorBlock;
    delete partial.sponsorBlockCategories;
    delete partial.squareAudioCover;
    const bridge = new FakeBridge()
      .on("get_app_state", () => appState({ settings: partial as AppSettings }))
      .fail("save_settings", "Unknown SponsorBlock category: intro");
    const { container } = await openSettings(bridge);
    expect(combo("Audio quality").value).toBe("best");
    expect(combo("SponsorBlock").value).toBe("off");
    expect(screen.getByRole("switch", { name: "Square covers" })).toHaveAttribute(
      "aria-checked",
      "true",
    );
    fireEvent.change(combo("SponsorBlock"), { target: { value: "mark" } });
    await settle();
    expect(container.querySelector(".settings-notice")).toHaveTextContent(
      "Unknown SponsorBlock category: intro",
    );
    expect(savedSettings(bridge)).toEqual([settings({ sponsorBlock: "mark" })]);
  });
});
