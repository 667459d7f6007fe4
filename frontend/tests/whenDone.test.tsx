// SPDX-License-Identifier: GPL-3.0-or-later
// What happens once the queue is done: the choice in the queue bar, the
// countdown with Cancel that the backend's "when-done" event starts, and a
// refusal in one line.
import { fireEvent, screen } from "@testing-library/preact";
import { act } from "preact/test-utils";
import { describe, expect, it } from "vitest";
import { appState, FakeBridge, running } from "./fakeBridge";
import { renderApp, settle, useFakeClock, wait } from "./page";

useFakeClock();

const withRunning = () =>
  new FakeBridge().on("get_app_state", () => appState({ downloads: [running] }));

describe("when the queue is done", () => {
  it("sends the choice from the queue bar", async () => {
    const bridge = withRunning();
    await renderApp(bridge);
    const choice = screen.getByLabelText("When the downloads are done") as HTMLSelectElement;
    expect(choice.value).toBe("nothing");
    expect([...choice.options].map((o) => o.textContent)).toEqual([
      "Do nothing",
      "Quit Pellora",
      "Suspend",
      "Power off",
    ]);
    fireEvent.change(choice, { target: { value: "suspend" } });
    await settle();
    expect(bridge.callsOf("set_when_done")).toEqual([{ action: "suspend" }]);
    expect(choice.value).toBe("suspend");
  });

  it("counts down each second, and Cancel gives the choice up", async () => {
    const bridge = new FakeBridge();
    await renderApp(bridge);
    act(() => bridge.emit("when-done", { action: "suspend", seconds: 60, error: null }));
    await wait(1000);
    expect(screen.getByRole("status").textContent).toContain("Suspending in 0:59");
    await wait(58000);
    expect(screen.getByRole("status").textContent).toContain("Suspending in 0:01");
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await settle();
    expect(bridge.callsOf("set_when_done")).toEqual([{ action: "nothing" }]);
    expect(screen.queryByText(/Suspending in/)).toBeNull();
  });

  it.each([
    ["quit", "Quitting in 1:00"],
    ["poweroff", "Powering off in 1:00"],
  ])("says what %s does", async (action, text) => {
    const bridge = new FakeBridge();
    await renderApp(bridge);
    act(() => bridge.emit("when-done", { action, seconds: 60, error: null }));
    await settle();
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("shows a refusal and the choice back at nothing", async () => {
    const bridge = withRunning();
    await renderApp(bridge);
    act(() =>
      bridge.emit("when-done", {
        action: "nothing",
        seconds: null,
        error: "The computer did not suspend: Interactive authentication required.",
      }),
    );
    await settle();
    expect(
      screen.getByText("The computer did not suspend: Interactive authentication required."),
    ).toBeTruthy();
    expect((screen.getByLabelText("When the downloads are done") as HTMLSelectElement).value).toBe(
      "nothing",
    );
  });
});
