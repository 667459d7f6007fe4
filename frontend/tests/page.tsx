// SPDX-License-Identifier: GPL-3.0-or-later
// What the page tests share: a fake clock, the rendered page, and ways to let
// time pass with every answer's continuation run.
import { act, cleanup, render } from "@testing-library/preact";
import { afterEach, beforeEach, vi } from "vitest";
import { createBackend } from "../src/bridge";
import { App } from "../src/components/App";
import { HELD_CHANGE_MS, PROBE_DELAY_MS } from "../src/store";
import { FakeBridge } from "./fakeBridge";

export { PROBE_DELAY_MS };

/** Each test of the file runs on fake timers and leaves no page behind. */
export function useFakeClock(): void {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });
}

export const wait = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

/** Lets every settled call run its continuation without moving the clock. */
export const settle = () => wait(0);

/** The longest a running download's progress waits before it is shown. */
export const progressLands = () => wait(HELD_CHANGE_MS);

/** The pause in typing after which the preview probe goes out. */
export const probeDelay = () => wait(PROBE_DELAY_MS);

export async function renderApp(bridge = new FakeBridge()) {
  const view = render(<App backend={createBackend(bridge)} />);
  await settle();
  return { container: view.container as HTMLElement, bridge, unmount: view.unmount };
}
