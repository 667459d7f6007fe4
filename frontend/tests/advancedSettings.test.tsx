// SPDX-License-Identifier: GPL-3.0-or-later
// The settings card for the proxy, the extra yt-dlp options and Windows-safe
// file names: what each sends, and a refusal shown as the backend words it.
import { fireEvent, screen } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import type { AppSettings } from "../src/types";
import { appState, FakeBridge, settings } from "./fakeBridge";
import { renderApp, settle, useFakeClock } from "./page";

useFakeClock();

const savedSettings = (bridge: FakeBridge) =>
  bridge.callsOf("save_settings").map((args) => args?.settings as AppSettings);

async function openSettings(bridge: FakeBridge) {
  await renderApp(bridge);
  fireEvent.click(screen.getByRole("button", { name: "Open settings" }));
}

describe("advanced settings", () => {
  it("sends the proxy and the extra options as typed, without the spaces around them", async () => {
    const bridge = new FakeBridge();
    await openSettings(bridge);
    fireEvent.change(screen.getByLabelText("Proxy address"), {
      target: { value: "  socks5://127.0.0.1:1080 " },
    });
    await settle();
    fireEvent.change(screen.getByLabelText("Extra options for yt-dlp"), {
      target: { value: "--retries 20 --user-agent 'A B'" },
    });
    await settle();
    expect(savedSettings(bridge).map((saved) => [saved.proxy, saved.extraArguments ?? ""])).toEqual(
      [
        ["socks5://127.0.0.1:1080", ""],
        ["socks5://127.0.0.1:1080", "--retries 20 --user-agent 'A B'"],
      ],
    );
  });

  it("shows the stored values and turns Windows-safe names on and off", async () => {
    const bridge = new FakeBridge().on("get_app_state", () =>
      appState({
        settings: settings({ proxy: "http://127.0.0.1:3128", extraArguments: "--no-mtime" }),
      }),
    );
    await openSettings(bridge);
    expect((screen.getByLabelText("Proxy address") as HTMLInputElement).value).toBe(
      "http://127.0.0.1:3128",
    );
    expect((screen.getByLabelText("Extra options for yt-dlp") as HTMLInputElement).value).toBe(
      "--no-mtime",
    );
    const toggle = screen.getByRole("switch", { name: "Windows-safe file names" });
    expect(toggle.getAttribute("aria-checked")).toBe("false");
    fireEvent.click(toggle);
    await settle();
    expect(toggle.getAttribute("aria-checked")).toBe("true");
    fireEvent.click(toggle);
    await settle();
    expect(savedSettings(bridge).map((saved) => saved.windowsFileNames)).toEqual([true, false]);
  });

  it("shows the backend's refusal of an option", async () => {
    const bridge = new FakeBridge().on("save_settings", () => {
      throw new Error("Pellora sets this option itself: --output");
    });
    await openSettings(bridge);
    fireEvent.change(screen.getByLabelText("Extra options for yt-dlp"), {
      target: { value: "--output x" },
    });
    await settle();
    expect(screen.getByText("Pellora sets this option itself: --output")).toBeTruthy();
  });
});
