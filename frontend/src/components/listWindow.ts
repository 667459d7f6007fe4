// SPDX-License-Identifier: GPL-3.0-or-later
// Every card has the same height, held here alone: the list hands it to
// styles.css as --card-height. So the cards in view follow from the scroll
// position by arithmetic alone.
export const CARD_HEIGHT = 58;
export const ROW_GAP = 6;
export const ROW_HEIGHT = CARD_HEIGHT + ROW_GAP;
// Cards drawn beyond each edge of the viewport, so a scroll step rarely
// reaches an edge before the next frame has drawn it.
export const OVERSCAN = 6;

/** The half-open range of rows to draw for a viewport `offset` px below the list's top. */
export function listWindow(count: number, offset: number, height: number) {
  const first = Math.max(0, Math.floor(offset / ROW_HEIGHT) - OVERSCAN);
  const last = Math.min(count, Math.ceil((offset + height) / ROW_HEIGHT) + OVERSCAN);
  return { first: Math.min(first, count), last: Math.max(last, Math.min(first, count)) };
}
