import type { PageState, PageStore } from "../store";
import { Composer } from "./Composer";
import { Library } from "./Library";

export function DownloadsScreen({ state, store }: { state: PageState; store: PageStore }) {
  return (
    <>
      <section class="download-form-section">
        <Composer state={state} store={store} />
        {state.noticeText && <p class="notice">{state.noticeText}</p>}
      </section>
      <Library state={state} store={store} />
    </>
  );
}
