// SPDX-License-Identifier: GPL-3.0-or-later
// Lists in and out from the settings screen: a list of addresses lands in
// the composer as a paste does, the history goes to the chosen file.
import { fireEvent, screen } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import { FakeBridge } from "./fakeBridge";
import { renderApp, settle, useFakeClock } from "./page";

useFakeClock();

const button = (name: string) => screen.getByRole("button", { name });

async function openSettings(bridge: FakeBridge) {
  await renderApp(bridge);
  fireEvent.click(button("Open settings"));
}

describe("lists", () => {
  it("puts an imported list in the composer as several addresses, and says what was skipped", async () => {
    const bridge = new FakeBridge()
      .on("choose_import_file", () => "/home/ada/Downloads/list.txt")
      .on("import_addresses", () => ({
        addresses: ["https://videos.test/a", "https://videos.test/b"],
        skipped: 1,
      }));
    await openSettings(bridge);
    fireEvent.click(button("Import addresses…"));
    await settle();
    expect(bridge.callsOf("import_addresses")).toEqual([{ path: "/home/ada/Downloads/list.txt" }]);
    expect((screen.getByLabelText("Video URL") as HTMLInputElement).value).toBe(
      "https://videos.test/a https://videos.test/b",
    );
    expect(screen.getAllByRole("button", { name: "Download 2 videos" }).length).toBeGreaterThan(0);
    expect(
      screen.getByText("Took 2 addresses from the list. 1 line held no address."),
    ).toBeTruthy();
  });

  it("does nothing when the chooser is closed, and shows the backend's refusal", async () => {
    const bridge = new FakeBridge();
    await openSettings(bridge);
    fireEvent.click(button("Import addresses…"));
    await settle();
    expect(bridge.callsOf("import_addresses")).toEqual([]);

    bridge
      .on("choose_import_file", () => "/v/huge.txt")
      .on("import_addresses", () => {
        throw new Error("A list may hold at most 10,000 lines");
      });
    fireEvent.click(button("Import addresses…"));
    await settle();
    expect(screen.getByText("A list may hold at most 10,000 lines")).toBeTruthy();
  });

  it.each([
    ["Export history as CSV…", "csv"],
    ["Export history as JSON…", "json"],
  ])("%s asks for a file and writes it", async (label, format) => {
    const bridge = new FakeBridge().on("choose_export_file", () => `/v/history.${format}`);
    await openSettings(bridge);
    fireEvent.click(button(label));
    await settle();
    expect(bridge.callsOf("choose_export_file")).toEqual([{ format }]);
    expect(bridge.callsOf("export_history")).toEqual([{ path: `/v/history.${format}`, format }]);
    expect(screen.getByText("History exported")).toBeTruthy();
  });
});
