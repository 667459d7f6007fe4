// SPDX-License-Identifier: GPL-3.0-or-later
import { fireEvent, screen } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import { FakeBridge } from "./fakeBridge";
import { renderApp, settle, useFakeClock } from "./page";

useFakeClock();

async function openSettings(bridge: FakeBridge) {
  const view = await renderApp(bridge);
  fireEvent.click(screen.getByRole("button", { name: "Open settings" }));
  await settle();
  return view;
}

const hostsLine = (container: HTMLElement) =>
  container.querySelector(".browser-hosts")?.textContent ?? null;

describe("the browser extension row", () => {
  it.each([
    [["firefox", "chromium"], "Pellora's browser host is ready in Firefox, Chromium"],
    [["chrome"], "Pellora's browser host is ready in Google Chrome"],
    [[], "No browser with Pellora's browser host was found"],
  ])("with hosts %o says %s", async (hosts, line) => {
    const bridge = new FakeBridge().on("get_browser_hosts", () => hosts);
    const { container, unmount } = await openSettings(bridge);
    expect(screen.getByRole("heading", { name: "Browser extension" })).toBeTruthy();
    expect(container.textContent).toContain("/usr/share/pellora/pellora.xpi");
    expect(container.textContent).toContain("/usr/share/pellora/browser-extension");
    expect(hostsLine(container)).toBe(line);
    expect(bridge.callsOf("get_browser_hosts")).toHaveLength(1);
    unmount();
  });

  it("still says how to add the extension when the browsers cannot be asked", async () => {
    const bridge = new FakeBridge().fail("get_browser_hosts", "no home folder");
    const { container, unmount } = await openSettings(bridge);
    expect(screen.getByRole("heading", { name: "Browser extension" })).toBeTruthy();
    expect(hostsLine(container)).toBe(null);
    expect(container.querySelector(".notice")).toBeNull();
    unmount();
  });

  it("asks again each time the settings open", async () => {
    const bridge = new FakeBridge();
    const { unmount } = await openSettings(bridge);
    fireEvent.click(screen.getByRole("button", { name: "Back to downloads" }));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Open settings" }));
    await settle();
    expect(bridge.callsOf("get_browser_hosts")).toHaveLength(2);
    unmount();
  });
});
