// SPDX-License-Identifier: GPL-3.0-or-later
import type { PageState, PageStore } from "../store";
import { Composer } from "./Composer";
import { Library } from "./Library";
import { Notice } from "./Notice";

export function DownloadsScreen({ state, store }: { state: PageState; store: PageStore }) {
  return (
    <>
      <section class="download-form-section">
        <Composer state={state} store={store} />
        <Notice state={state} store={store} />
      </section>
      <Library state={state} store={store} />
    </>
  );
}
