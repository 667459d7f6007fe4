// SPDX-License-Identifier: GPL-3.0-or-later
import { describe, expect, it } from "vitest";
import { listWindow, OVERSCAN, ROW_HEIGHT } from "../src/components/listWindow";

describe("listWindow", () => {
  it.each([
    // count, offset, height, first, last
    [0, 0, 600, 0, 0],
    [3, 0, 600, 0, 3],
    [10_000, 0, 640, 0, 10 + OVERSCAN],
    [10_000, 100 * ROW_HEIGHT, 640, 100 - OVERSCAN, 110 + OVERSCAN],
    [10_000, 100 * ROW_HEIGHT + 10, 640, 100 - OVERSCAN, 111 + OVERSCAN],
    [10_000, 9_995 * ROW_HEIGHT, 640, 9_995 - OVERSCAN, 10_000],
    // Above the list (the heading is in view), and past its end.
    [50, -300, 640, 0, 6 + OVERSCAN],
    [50, 80 * ROW_HEIGHT, 640, 50, 50],
  ])("%i rows at %i px, %i px high: rows %i to %i", (count, offset, height, first, last) => {
    expect(listWindow(count, offset, height)).toEqual({ first, last });
  });

  it.each([
    // count, offset, height, first, last: the rows in view alone
    [10_000, 0, 640, 0, 10],
    [10_000, 100 * ROW_HEIGHT + 10, 640, 100, 111],
    [3, 0, 600, 0, 3],
  ])(
    "without spare rows, %i rows at %i px, %i px high: rows %i to %i",
    (count, offset, height, first, last) => {
      expect(listWindow(count, offset, height, 0)).toEqual({ first, last });
    },
  );
});
