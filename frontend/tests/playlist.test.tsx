// SPDX-License-Identifier: GPL-3.0-or-later
import { act, fireEvent, screen, within } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import { addressesIn, addressLabel } from "../src/addresses";
import { ENTRY_HEIGHT, entryWindow, playlistSummary } from "../src/components/PlaylistPreview";
import type { PlaylistEntry } from "../src/types";
import { FakeBridge, preview } from "./fakeBridge";
import { probeDelay, renderApp, settle, useFakeClock } from "./page";

useFakeClock();

const button = (name: string | RegExp) => screen.getByRole("button", { name });
const urlField = () => screen.getByLabelText("Video URL") as HTMLInputElement;
const format = () => screen.getByLabelText("Download format") as HTMLSelectElement;
const entryBoxes = () =>
  within(screen.getByRole("group", { name: "Videos of the playlist" })).queryAllByRole(
    "checkbox",
  ) as HTMLInputElement[];

async function typeUrl(text: string) {
  fireEvent.input(urlField(), { target: { value: text } });
  await probeDelay();
}

const entries = (count: number, duration: number | null = 20): PlaylistEntry[] =>
  Array.from({ length: count }, (_, index) => ({
    url: `https://videos.test/v/${index}`,
    title: `Clip ${index}`,
    duration,
    thumbnailUrl: index === 0 ? "https://img.test/0.jpg" : null,
  }));

const playlistBridge = (list: PlaylistEntry[], title = "Road trip") =>
  new FakeBridge().on("get_video_preview", () =>
    preview({
      title,
      duration: null,
      supportedQualities: ["best", "1080", "720"],
      supportedFormats: ["mp4", "webm", "mp3"],
      playlist: { entries: list },
    }),
  );

describe("several addresses at once", () => {
  it.each([
    ["one address", "https://videos.test/a", ["https://videos.test/a"]],
    [
      "lines, spaces and words between",
      "https://videos.test/a\n\n  see https://x.test/b?v=1\tftp://x.test/c",
      ["https://videos.test/a", "https://x.test/b?v=1"],
    ],
    [
      "duplicates once, however spelled",
      "https://videos.test/a HTTPS://VIDEOS.test/a https://videos.test/a https://videos.test/b",
      ["https://videos.test/a", "https://videos.test/b"],
    ],
    ["no address", "videos.test/a and more", []],
  ])("finds the addresses of %s", (_, text, found) => {
    expect(addressesIn(text)).toEqual(found);
  });

  it("labels each address by host and path", () => {
    expect(addressLabel("https://videos.test/watch?v=1")).toBe("videos.test/watch?v=1");
    expect(addressLabel("http://x.test:8080/")).toBe("x.test:8080");
  });

  it("lists pasted addresses without probing and starts them as one batch", async () => {
    const { bridge, container } = await renderApp();
    const text = "https://videos.test/a\nhttps://x.test/b\nhttps://videos.test/a";
    const paste = new Event("paste", { bubbles: true, cancelable: true });
    Object.defineProperty(paste, "clipboardData", { value: { getData: () => text } });
    act(() => {
      urlField().dispatchEvent(paste);
    });
    expect(paste.defaultPrevented).toBe(true);
    expect(urlField().value).toBe("https://videos.test/a https://x.test/b https://videos.test/a");
    await probeDelay();
    expect(bridge.callsOf("get_video_preview")).toEqual([]);
    const list = screen.getByRole("list", { name: "Addresses to download" });
    expect(
      within(list)
        .getAllByRole("listitem")
        .map((li) => li.textContent),
    ).toEqual(["videos.test/a", "x.test/b"]);
    expect(format()).toBeEnabled();
    fireEvent.change(format(), { target: { value: "webm" } });

    const visible = screen.getAllByRole("button", { name: "Download 2 videos" });
    expect(visible).toHaveLength(2); // the icon button and the text button
    fireEvent.click(container.querySelector(".batch-button")!);
    await settle();
    expect(bridge.callsOf("start_downloads")).toEqual([
      {
        items: [{ url: "https://videos.test/a" }, { url: "https://x.test/b" }],
        options: { quality: "best", format: "webm" },
        folder: null,
      },
    ]);
    expect(bridge.callsOf("start_download")).toEqual([]);
    expect(urlField().value).toBe("");
    expect(screen.queryByRole("list", { name: "Addresses to download" })).toBeNull();
    expect([...container.querySelectorAll(".download-card h3, .download-card h2")].length).toBe(2);
  });

  it("lists the addresses of dropped text side by side in the field", async () => {
    const { bridge } = await renderApp();
    const event = new Event("drop", { bubbles: true, cancelable: true });
    const data: Record<string, string> = {
      "text/plain": "https://videos.test/a\r\nhttps://x.test/b\n",
    };
    Object.defineProperty(event, "dataTransfer", {
      value: { types: Object.keys(data), getData: (type: string) => data[type] ?? "" },
    });
    act(() => {
      document.body.dispatchEvent(event);
    });
    expect(urlField().value).toBe("https://videos.test/a https://x.test/b");
    await probeDelay();
    expect(bridge.callsOf("get_video_preview")).toEqual([]);
    expect(screen.getAllByRole("listitem").map((li) => li.textContent)).toEqual([
      "videos.test/a",
      "x.test/b",
    ]);
  });

  it("shows a batch's error in the notice and keeps the addresses", async () => {
    const { container } = await renderApp(
      new FakeBridge().fail("start_downloads", "Item 2: Enter a valid video URL"),
    );
    await typeUrl("https://videos.test/a https://x.test/b");
    fireEvent.click(container.querySelector(".batch-button")!);
    await settle();
    expect(container.querySelector(".notice")?.textContent).toBe("Item 2: Enter a valid video URL");
    expect(screen.getByRole("list", { name: "Addresses to download" })).toBeInTheDocument();
  });
});

describe("playlist preview", () => {
  it("counts the checked entries and sends them with the playlist's folder", async () => {
    const list = entries(3);
    list[1]!.title = null;
    const { bridge, container } = await renderApp(playlistBridge(list));
    await typeUrl("https://videos.test/list");
    const box = container.querySelector(".playlist-preview")!;
    expect(within(box as HTMLElement).getByText("Road trip")).toBeInTheDocument();
    expect(within(box as HTMLElement).getByText("3 videos · 1:00")).toBeInTheDocument();
    expect(container.querySelector(".video-preview")).toBeNull();
    expect(entryBoxes().map((b) => b.checked)).toEqual([true, true, true]);
    expect(screen.getByText("Untitled video")).toBeInTheDocument();
    expect(container.querySelectorAll(".playlist-entry img")).toHaveLength(1);
    const folder = screen.getByLabelText("Save into a folder named after the playlist");
    expect(folder).toBeChecked();

    fireEvent.click(screen.getByLabelText("Include Clip 0"));
    expect(container.querySelector(".batch-button")).toHaveTextContent("Download 2 videos");
    fireEvent.click(button("None"));
    expect(container.querySelector(".batch-button")).toHaveTextContent("Download 0 videos");
    expect(container.querySelector(".batch-button")).toBeDisabled();
    expect(container.querySelector(".download-button")).toBeDisabled();
    fireEvent.click(button("All"));
    fireEvent.click(screen.getByLabelText("Include Clip 2"));
    expect(container.querySelector(".batch-button")).toHaveTextContent("Download 2 videos");

    fireEvent.click(container.querySelector(".batch-button")!);
    await settle();
    expect(bridge.callsOf("start_downloads")).toEqual([
      {
        items: [list[0], list[1]],
        options: { quality: "best", format: "mp4" },
        folder: "Road trip",
      },
    ]);
    expect(container.querySelector(".playlist-preview")).toBeNull();
  });

  it("sends no folder when the option is off, and starts over for the next address", async () => {
    const { bridge, container } = await renderApp(playlistBridge(entries(2, null)));
    await typeUrl("https://videos.test/list");
    expect(screen.getByText("2 videos")).toBeInTheDocument();
    fireEvent.click(screen.getByLabelText("Save into a folder named after the playlist"));
    fireEvent.click(screen.getByLabelText("Include Clip 1"));
    await typeUrl("https://videos.test/other");
    expect(screen.getByLabelText("Save into a folder named after the playlist")).toBeChecked();
    expect(entryBoxes().map((b) => b.checked)).toEqual([true, true]);
    fireEvent.click(screen.getByLabelText("Save into a folder named after the playlist"));
    fireEvent.submit(container.querySelector("form.download-composer")!);
    await settle();
    expect(bridge.callsOf("start_downloads")[0]).toMatchObject({ folder: null });
  });

  it("draws only the entries in view of a 5,000-entry channel", async () => {
    const { container } = await renderApp(playlistBridge(entries(5000), "A channel"));
    await typeUrl("https://videos.test/channel");
    expect(screen.getByText("5000 videos · 27:46:40")).toBeInTheDocument();
    expect(entryBoxes().length).toBeLessThan(20);
    const scroller = container.querySelector(".playlist-entries")!;
    act(() => {
      scroller.scrollTop = 4000 * ENTRY_HEIGHT;
      fireEvent.scroll(scroller);
    });
    expect(screen.getByLabelText("Include Clip 4000")).toBeInTheDocument();
    expect(screen.queryByLabelText("Include Clip 0")).toBeNull();
    expect(container.querySelector(".batch-button")).toHaveTextContent("Download 5000 videos");
  });

  it.each([
    [0, 0, 200, { first: 0, last: 0 }],
    [3, 0, 200, { first: 0, last: 3 }],
    [5000, 0, 200, { first: 0, last: 9 }],
    [5000, 40 * 100, 200, { first: 96, last: 109 }],
    [5000, 40 * 5000, 200, { first: 4996, last: 5000 }],
  ])("draws a window of %i entries at %i px", (count, offset, height, range) => {
    expect(entryWindow(count, offset, height)).toEqual(range);
  });

  it.each([
    [[], "0 videos"],
    [[{ url: "u", duration: 61 }], "1 video · 1:01"],
    [
      [
        { url: "u", duration: 3600 },
        { url: "v", duration: null },
      ],
      "2 videos",
    ],
  ] as Array<[PlaylistEntry[], string]>)("sums up %j", (list, text) => {
    expect(playlistSummary(list)).toBe(text);
  });
});
