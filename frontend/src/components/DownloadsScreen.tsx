// SPDX-License-Identifier: GPL-3.0-or-later
import { Component } from "preact";
import type { PageState, PageStore } from "../store";
import { Composer } from "./Composer";
import { Library } from "./Library";
import { Notice } from "./Notice";
import { WatchedList } from "./WatchedList";
import "./DownloadsScreen.css";

// What a key typed in the search changes: read by the library alone.
const librarySearchKeys: ReadonlySet<string> = new Set<keyof PageState>([
  "searchText",
  "statusFilter",
  "searchOpen",
  "searchFocus",
]);

/** Whether anything but the library's search changed between two states. */
export function changedBeyondSearch(previous: PageState, next: PageState): boolean {
  for (const key in next) {
    if (librarySearchKeys.has(key)) continue;
    if (next[key as keyof PageState] !== previous[key as keyof PageState]) return true;
  }
  return false;
}

interface Props {
  state: PageState;
  store: PageStore;
}

// The composer and its notice, left alone while the user types in the search,
// so that a key costs the list's drawing only. While the pointer is over the
// list the section does not shrink (a readiness line or an error that goes),
// so the list under the pointer stays where it is.
class FormSection extends Component<Props> {
  private heldHeight: number | undefined;

  shouldComponentUpdate(next: Props) {
    return next.store !== this.props.store || changedBeyondSearch(this.props.state, next.state);
  }
  render({ state, store }: Props) {
    if (!state.pointerOverList) this.heldHeight = undefined;
    else if (this.heldHeight === undefined && this.base instanceof HTMLElement)
      this.heldHeight = this.base.offsetHeight;
    return (
      <section
        class="download-form-section"
        style={this.heldHeight ? { minHeight: `${this.heldHeight}px` } : undefined}
      >
        <Composer state={state} store={store} />
        <Notice state={state} store={store} />
      </section>
    );
  }
}

export function DownloadsScreen({ state, store }: Props) {
  return (
    <>
      <FormSection state={state} store={store} />
      <WatchedList state={state} store={store} />
      <Library state={state} store={store} />
    </>
  );
}
