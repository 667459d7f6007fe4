// SPDX-License-Identifier: GPL-3.0-or-later
// The preview's clip control: times typed in each form, a chapter picked,
// what is refused, and what start_download is sent.
import { fireEvent, screen } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import { checkClip, clipTimeText, parseClipTime } from "../src/clip";
import type { VideoPreview } from "../src/types";
import { FakeBridge, preview } from "./fakeBridge";
import { probeDelay, renderApp, settle, useFakeClock } from "./page";

useFakeClock();

const lecture = (overrides: Partial<VideoPreview> = {}) =>
  preview({
    title: "Lecture",
    duration: 3725,
    chapters: [
      { title: "Opening", start: 0, end: 62 },
      { title: "Questions", start: 62, end: 3723.5 },
      { title: " ", start: 3723.5, end: 3725 },
    ],
    ...overrides,
  });

async function previewOf(video: VideoPreview) {
  const bridge = new FakeBridge().on("get_video_preview", () => video);
  const view = await renderApp(bridge);
  fireEvent.input(screen.getByLabelText("Video URL"), {
    target: { value: "https://videos.test/lecture" },
  });
  await probeDelay();
  return { ...view, bridge };
}

const field = (name: string) => screen.getByRole("textbox", { name }) as HTMLInputElement;
const combo = (name: string) => screen.getByRole("combobox", { name }) as HTMLSelectElement;
const download = () => screen.getByRole("button", { name: "Download video" });
const sentOptions = (bridge: FakeBridge) =>
  bridge.callsOf("start_download").map((args) => args?.options);

describe("clip times", () => {
  it.each([
    ["75", 75],
    ["75.5", 75.5],
    ["0", 0],
    ["2:03", 123],
    ["02:03", 123],
    ["2:3", 122 + 1],
    ["1:02:03", 3723],
    ["1:02:03.25", 3723.25],
    [" 10:00 ", 600],
    ["100:00", 6000],
    ["1:75", null],
    ["1:60:00", null],
    ["1:2:3:4", null],
    ["1:00:60", null],
    ["0:0:5", 5],
    ["-5", null],
    ["5s", null],
    ["1,5", null],
    ["", null],
    [":30", null],
    ["١:٠٢", null],
  ])("reads %j as %j", (text, seconds) => {
    expect(parseClipTime(text)).toBe(seconds);
  });

  it.each([
    [0, "0:00"],
    [62, "1:02"],
    [3723, "1:02:03"],
    [3723.5, "1:02:03.5"],
    [7.25, "0:07.25"],
    [59.999, "1:00"],
  ])("writes %j as %j", (seconds, text) => {
    expect(clipTimeText(seconds)).toBe(text);
    expect(parseClipTime(text)).toBeCloseTo(seconds, 1);
  });

  it.each([
    ["1:02", "2:03", 200, ""],
    ["2:03", "1:02", 200, "The clip must start before it ends"],
    ["1:02", "1:02", null, "The clip must start before it ends"],
    ["0", "3:21", 200, "The clip must end within the video"],
    ["0", "3:20.4", 200, ""],
    ["0", "99:00:00", null, ""],
    ["a", "1:00", 200, "Enter times such as 1:02:03, 2:03 or 75"],
    ["0", "", 200, "Enter times such as 1:02:03, 2:03 or 75"],
  ])("checks %j to %j of %j seconds: %j", (from, to, duration, error) => {
    expect(checkClip(from, to, duration).error).toBe(error);
  });
});

describe("clip control", () => {
  it("sends the whole video unless a clip is chosen", async () => {
    const { bridge } = await previewOf(lecture());
    expect(combo("Part of the video").value).toBe("whole");
    expect(screen.queryByRole("textbox", { name: "From" })).toBeNull();
    fireEvent.click(download());
    await settle();
    expect(sentOptions(bridge)).toEqual([{ quality: "best", format: "mp4" }]);
  });

  it("starts as the whole video's times and sends a typed clip", async () => {
    const { bridge } = await previewOf(lecture());
    fireEvent.change(combo("Part of the video"), { target: { value: "clip" } });
    expect(field("From").value).toBe("0:00");
    expect(field("To").value).toBe("1:02:05");
    // Times read left to right in every language.
    expect(field("From")).toHaveAttribute("dir", "ltr");
    expect(field("To")).toHaveAttribute("dir", "ltr");
    fireEvent.input(field("From"), { target: { value: "1:02" } });
    fireEvent.input(field("To"), { target: { value: "123.5" } });
    fireEvent.click(download());
    await settle();
    expect(sentOptions(bridge)).toEqual([
      { quality: "best", format: "mp4", clip: { start: 62, end: 123.5 } },
    ]);
  });

  it("fills both times from a chapter and marks the chapter the times match", async () => {
    const { bridge } = await previewOf(lecture());
    fireEvent.change(combo("Part of the video"), { target: { value: "clip" } });
    const chapters = combo("Chapter");
    expect([...chapters.options].map((option) => option.textContent)).toEqual([
      "Pick a chapter…",
      "Opening (0:00 to 1:02)",
      "Questions (1:02 to 1:02:03.5)",
      "Chapter 3 (1:02:03.5 to 1:02:05)",
    ]);
    expect(chapters.value).toBe("");
    fireEvent.change(chapters, { target: { value: "1" } });
    expect(field("From").value).toBe("1:02");
    expect(field("To").value).toBe("1:02:03.5");
    expect(combo("Chapter").value).toBe("1");
    // Typing past the chapter leaves it.
    fireEvent.input(field("To"), { target: { value: "1:02:04" } });
    expect(combo("Chapter").value).toBe("");
    fireEvent.change(combo("Chapter"), { target: { value: "0" } });
    fireEvent.click(download());
    await settle();
    expect(sentOptions(bridge)).toEqual([
      { quality: "best", format: "mp4", clip: { start: 0, end: 62 } },
    ]);
  });

  it("says what is wrong and keeps Download off until the times make a clip", async () => {
    const { bridge, container } = await previewOf(lecture());
    fireEvent.change(combo("Part of the video"), { target: { value: "clip" } });
    const error = () => container.querySelector(".clip-error")?.textContent ?? "";
    for (const [from, to, text] of [
      ["2:00", "1:00", "The clip must start before it ends"],
      ["0", "2:00:00", "The clip must end within the video"],
      ["1:75", "2:00", "Enter times such as 1:02:03, 2:03 or 75"],
    ] as const) {
      fireEvent.input(field("From"), { target: { value: from } });
      fireEvent.input(field("To"), { target: { value: to } });
      expect(error()).toBe(text);
      expect(screen.getByRole("alert")).toHaveTextContent(text);
      expect(field("To")).toHaveAttribute("aria-invalid", "true");
      expect(download()).toBeDisabled();
    }
    fireEvent.submit(container.querySelector("form.download-composer")!);
    await settle();
    expect(sentOptions(bridge)).toEqual([]);
    fireEvent.input(field("From"), { target: { value: "0" } });
    fireEvent.input(field("To"), { target: { value: "1:00" } });
    expect(error()).toBe("");
    expect(download()).toBeEnabled();
    // The whole video again needs no times.
    fireEvent.input(field("To"), { target: { value: "x" } });
    fireEvent.change(combo("Part of the video"), { target: { value: "whole" } });
    expect(download()).toBeEnabled();
  });

  it("offers no chapters when there are none, and no clip for a playlist", async () => {
    await previewOf(lecture({ chapters: null, duration: null }));
    fireEvent.change(combo("Part of the video"), { target: { value: "clip" } });
    expect(screen.queryByRole("combobox", { name: "Chapter" })).toBeNull();
    // No duration: the end is the user's to type.
    expect(field("To").value).toBe("");
  });

  it("offers no clip for a playlist", async () => {
    const list = await previewOf(
      lecture({ playlist: { entries: [{ url: "https://videos.test/1" }] } }),
    );
    expect(list.container.querySelectorAll(".clip-chooser")).toHaveLength(0);
  });

  it("forgets the clip when another address is typed", async () => {
    const { bridge } = await previewOf(lecture());
    fireEvent.change(combo("Part of the video"), { target: { value: "clip" } });
    fireEvent.input(field("From"), { target: { value: "1:00" } });
    fireEvent.input(screen.getByLabelText("Video URL"), {
      target: { value: "https://videos.test/other" },
    });
    await probeDelay();
    expect(combo("Part of the video").value).toBe("whole");
    fireEvent.click(download());
    await settle();
    expect(sentOptions(bridge)).toEqual([{ quality: "best", format: "mp4" }]);
  });
});
