// SPDX-License-Identifier: GPL-3.0-or-later
// The state holder that every part of the store shares: changes, listeners,
// the notice's life and teardown.
import { errorText, type Backend } from "../bridge";
import { initialState, noNotice, notice, type Changes, type PageState, type Patch } from "./state";

// A success notice is read at a glance; errors stay until the next action.
export const SUCCESS_NOTICE_MS = 4000;
// How long a removal offers Undo; the backend keeps the record a little longer.
export const UNDO_NOTICE_MS = 8000;
// How long a change that is only read (a download's progress) may wait for
// others: twenty downloads' events then make five changes a second, not a hundred.
export const HELD_CHANGE_MS = 200;

/** Sees every change before the listeners do, and may amend it. */
export type Reaction = (previous: PageState, next: PageState) => PageState;

export class StoreCore {
  private current: PageState = initialState;
  private closed = false;
  private readonly listeners = new Set<() => void>();
  private readonly reactions: Reaction[] = [];
  private readonly teardowns: Array<() => void> = [];
  private noticeTimer: ReturnType<typeof setTimeout> | undefined;
  private readonly held = new Map<string, (state: PageState) => Changes>();
  private heldTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(readonly backend: Backend) {}

  get state(): PageState {
    return this.current;
  }

  get disposed(): boolean {
    return this.closed;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  react(reaction: Reaction): void {
    this.reactions.push(reaction);
  }

  onDispose(teardown: () => void): void {
    this.teardowns.push(teardown);
  }

  /**
   * Applies `patch` within HELD_CHANGE_MS, together with the others held
   * meanwhile. A later patch of the same key takes the earlier one's place;
   * any `set` first applies what is held, so nothing overtakes it.
   */
  hold(key: string, patch: (state: PageState) => Changes): void {
    if (this.closed) return;
    this.held.set(key, patch);
    this.heldTimer ??= setTimeout(() => this.set({}), HELD_CHANGE_MS);
  }

  set(patch: Patch): void {
    if (this.closed) return;
    const previous = this.current;
    let base = previous;
    if (this.held.size > 0) {
      for (const held of this.held.values()) base = { ...base, ...held(base) };
      this.held.clear();
      clearTimeout(this.heldTimer);
      this.heldTimer = undefined;
    }
    const changes = typeof patch === "function" ? patch(base) : patch;
    let next: PageState = { ...base, ...changes };
    for (const reaction of this.reactions) next = reaction(previous, next);
    this.current = next;
    if ("noticeText" in changes) this.scheduleNoticeClear();
    for (const listener of this.listeners) listener();
  }

  /**
   * Empties the notice, runs the call and shows `failure` of its error text if
   * it fails: on the card `place` names, or in the screen's own place.
   */
  async attempt<T>(
    failure: (error: string) => string,
    call: () => Promise<T>,
    onSuccess?: (value: T) => void,
    place = "",
  ) {
    this.set(noNotice);
    let value: T;
    try {
      value = await call();
    } catch (error) {
      this.set({ ...notice(failure(errorText(error))), noticePlace: place });
      return;
    }
    onSuccess?.(value);
  }

  /** Late answers are ignored from here on. */
  dispose(): void {
    this.closed = true;
    for (const teardown of this.teardowns) teardown();
    clearTimeout(this.noticeTimer);
    this.noticeTimer = undefined;
    clearTimeout(this.heldTimer);
    this.held.clear();
    this.listeners.clear();
  }

  private scheduleNoticeClear(): void {
    clearTimeout(this.noticeTimer);
    this.noticeTimer = undefined;
    const { noticeText, noticeKind, noticeOffer } = this.current;
    if (!noticeText || noticeKind !== "success") return;
    const undo = noticeOffer?.kind === "undo";
    // A question waits for its answer.
    if (noticeOffer && !undo) return;
    this.noticeTimer = setTimeout(
      () => {
        this.noticeTimer = undefined;
        this.set(noNotice);
      },
      undo ? UNDO_NOTICE_MS : SUCCESS_NOTICE_MS,
    );
  }
}
