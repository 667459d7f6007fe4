// SPDX-License-Identifier: GPL-3.0-or-later
// Every card has the same height, held here alone: the list hands it to
// Library.css as --card-height. So the cards in view follow from the scroll
// position by arithmetic alone.
export const CARD_HEIGHT = 58;
export const ROW_GAP = 6;
export const ROW_HEIGHT = CARD_HEIGHT + ROW_GAP;
// Cards drawn beyond each edge of the viewport, so a scroll step rarely
// reaches an edge before the next frame has drawn it.
export const OVERSCAN = 6;

/** The half-open range of rows to draw for a viewport `offset` px below the list's top. */
export function listWindow(count: number, offset: number, height: number, overscan = OVERSCAN) {
  const first = Math.max(0, Math.floor(offset / ROW_HEIGHT) - overscan);
  const last = Math.min(count, Math.ceil((offset + height) / ROW_HEIGHT) + overscan);
  return { first: Math.min(first, count), last: Math.max(last, Math.min(first, count)) };
}

/**
 * The element slot of each drawn card's key: a key keeps its slot while it
 * stays drawn, and a key new to the window takes a slot another one left, so
 * a new search or a scroll step patches cards rather than building them.
 */
export function assignSlots(
  previous: ReadonlyMap<string, number>,
  keys: readonly string[],
): Map<string, number> {
  const slots = new Map<string, number>();
  for (const key of keys) {
    const slot = previous.get(key);
    if (slot !== undefined) slots.set(key, slot);
  }
  const used = new Set(slots.values());
  const free = [...previous.values()].filter((slot) => !used.has(slot)).sort((a, b) => a - b);
  let fresh = 0;
  for (const key of keys) {
    if (slots.has(key)) continue;
    let slot = free.shift();
    if (slot === undefined) {
      while (used.has(fresh)) fresh++;
      slot = fresh;
    }
    used.add(slot);
    slots.set(key, slot);
  }
  return slots;
}
