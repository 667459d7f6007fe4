// SPDX-License-Identifier: GPL-3.0-or-later
// Watched playlists and channels, and the hours in which downloads may start.
import { fireEvent, screen, within } from "@testing-library/preact";
import { describe, expect, it, vi } from "vitest";
import { intervalText } from "../src/components/PlaylistPreview";
import { withinHours } from "../src/format";
import type { AppSettings } from "../src/types";
import { appState, FakeBridge, item, preview, settings, watch } from "./fakeBridge";
import { probeDelay, renderApp, settle, useFakeClock } from "./page";

useFakeClock();

const button = (name: string | RegExp) => screen.getByRole("button", { name });
const watched = () => screen.getByRole("region", { name: "Watched" });

const playlistBridge = () =>
  new FakeBridge().on("get_video_preview", () =>
    preview({
      title: "Harbour feed",
      playlist: {
        entries: [
          { url: "https://videos.test/v/2", title: "Crane" },
          { url: "https://videos.test/v/1", title: "Buoy" },
        ],
      },
    }),
  );

async function typeUrl(text: string) {
  fireEvent.input(screen.getByLabelText("Video URL"), { target: { value: text } });
  await probeDelay();
}

describe("keeping a playlist's folder up to date", () => {
  it("watches the address with its interval instead of downloading the checked videos", async () => {
    const { bridge } = await renderApp(playlistBridge());
    await typeUrl("https://videos.test/feed");
    expect(screen.getAllByRole("button", { name: "Download 2 videos" })).toHaveLength(2);
    fireEvent.click(screen.getByLabelText("Keep this folder up to date"));
    const interval = screen.getByLabelText(
      "How often to check for new videos",
    ) as HTMLSelectElement;
    expect(interval.value).toBe("6");
    fireEvent.change(interval, { target: { value: "24" } });
    fireEvent.click(screen.getByLabelText("Also download the videos listed now"));
    expect(screen.getAllByRole("button", { name: "Keep up to date" })).toHaveLength(2);
    fireEvent.click(screen.getAllByRole("button", { name: "Keep up to date" })[0]!);
    await settle();
    expect(bridge.callsOf("add_watch")).toEqual([
      {
        url: "https://videos.test/feed",
        options: { quality: "best", format: "mp4" },
        everyHours: 24,
        downloadExisting: true,
      },
    ]);
    expect(bridge.callsOf("start_downloads")).toEqual([]);
    expect(within(watched()).getByText("Harbour feed")).toBeTruthy();
    expect((screen.getByLabelText("Video URL") as HTMLInputElement).value).toBe("");
  });

  it("keeps the address and says why when the backend refuses it", async () => {
    const bridge = playlistBridge().fail("add_watch", "This address is already watched");
    await renderApp(bridge);
    await typeUrl("https://videos.test/feed");
    fireEvent.click(screen.getByLabelText("Keep this folder up to date"));
    fireEvent.click(screen.getAllByRole("button", { name: "Keep up to date" })[0]!);
    await settle();
    expect(screen.getByText("This address is already watched")).toBeTruthy();
    expect((screen.getByLabelText("Video URL") as HTMLInputElement).value).toBe(
      "https://videos.test/feed",
    );
    expect(screen.queryByRole("region", { name: "Watched" })).toBeNull();
  });

  it.each([
    [1, "Every hour"],
    [6, "Every 6 hours"],
    [24, "Every day"],
    [48, "Every 2 days"],
    [168, "Every week"],
  ])("names an interval of %i hours", (hours, text) => {
    expect(intervalText(hours)).toBe(text);
  });
});

describe("the watched section", () => {
  const withWatches = () =>
    new FakeBridge().on("get_app_state", () =>
      appState({
        watches: [
          watch(),
          watch({
            id: "w2",
            title: "Quay channel",
            lastCheckedAt: null,
            lastError: "HTTP Error 404: Not Found",
          }),
        ],
      }),
    );

  it("lists each watch with its last check and error, checks one now and removes one", async () => {
    const bridge = withWatches().on("check_watch", () => 2);
    await renderApp(bridge);
    const rows = within(watched()).getAllByRole("listitem");
    expect(rows.map((row) => row.querySelector("strong")?.textContent)).toEqual([
      "Harbour feed",
      "Quay channel",
    ]);
    expect(rows[1]!.textContent).toContain("Not checked yet");
    expect(rows[1]!.textContent).toContain("HTTP Error 404: Not Found");
    expect(rows[0]!.textContent).toContain("0 new");

    fireEvent.click(button("Check Harbour feed now"));
    await settle();
    expect(bridge.callsOf("check_watch")).toEqual([{ id: "1800000000-5" }]);
    expect(screen.getByText("2 new videos queued")).toBeTruthy();
    bridge.emit("watch-updated", watch({ newCount: 2, seenCount: 14 }));
    await settle();
    expect(within(watched()).getAllByRole("listitem")[0]!.textContent).toContain("2 new");

    fireEvent.click(button("Stop watching Quay channel"));
    await settle();
    expect(bridge.callsOf("remove_watch")).toEqual([{ id: "w2" }]);
    expect(within(watched()).getAllByRole("listitem")).toHaveLength(1);
  });

  it("shows nothing without watches, and a watch the backend made by itself", async () => {
    const { bridge } = await renderApp();
    expect(screen.queryByRole("region", { name: "Watched" })).toBeNull();
    bridge.emit("watch-updated", watch());
    await settle();
    expect(within(watched()).getByText("Harbour feed")).toBeTruthy();
  });
});

describe("download hours", () => {
  it.each([
    [null, "03:00", true],
    [{ from: "01:00", to: "07:00" }, "00:59", false],
    [{ from: "01:00", to: "07:00" }, "01:00", true],
    [{ from: "01:00", to: "07:00" }, "07:00", false],
    [{ from: "22:30", to: "02:00" }, "23:00", true],
    [{ from: "22:30", to: "02:00" }, "01:59", true],
    [{ from: "22:30", to: "02:00" }, "02:00", false],
  ])("within %j at %s: %s", (hours, time, within) => {
    expect(withinHours(hours, new Date(`2027-01-05T${time}:00`))).toBe(within);
  });

  it("says on the queue bar until when waiting downloads wait", async () => {
    vi.setSystemTime(new Date("2027-01-05T12:00:00"));
    const bridge = new FakeBridge().on("get_app_state", () =>
      appState({
        settings: settings({ downloadHours: { from: "01:00", to: "07:00" } }),
        downloads: [item({ id: "q", status: "queued" })],
      }),
    );
    const { container } = await renderApp(bridge);
    expect(container.querySelector(".queue-summary")?.textContent).toBe(
      "1 waiting · Waiting until 01:00",
    );
  });

  it("turns the hours on and off in the settings", async () => {
    const { bridge } = await renderApp();
    fireEvent.click(button("Open settings"));
    await settle();
    const choice = screen.getByLabelText("Download hours") as HTMLSelectElement;
    fireEvent.change(choice, { target: { value: "hours" } });
    await settle();
    fireEvent.change(screen.getByLabelText("To"), { target: { value: "06:30" } });
    await settle();
    fireEvent.change(screen.getByLabelText("Download hours"), { target: { value: "any" } });
    await settle();
    const saved = bridge
      .callsOf("save_settings")
      .map((args) => (args?.settings as AppSettings).downloadHours);
    expect(saved).toEqual([{ from: "01:00", to: "07:00" }, { from: "01:00", to: "06:30" }, null]);
  });
});
