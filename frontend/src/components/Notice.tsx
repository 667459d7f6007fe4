// SPDX-License-Identifier: GPL-3.0-or-later
import { CircleAlert, CircleCheck, X } from "lucide-preact";
import type { NoticeKind, NoticeOffer, PageState, PageStore } from "../store";

export interface NoticeView {
  noticeText: string;
  noticeKind: NoticeKind;
  noticeRetry: boolean;
  noticeOffer: NoticeOffer | null;
}

/** The button an offer adds beside the close button. */
function offerButton(offer: NoticeOffer | null, store: PageStore) {
  switch (offer?.kind) {
    case "undo":
      return { label: "Undo", run: store.undoRemoval };
    case "confirm-removal":
      return { label: "Remove", run: store.confirmRemoval };
    case "remove-missing":
      return { label: "Remove from history", run: () => store.removeMissing(offer.item) };
    default:
      return null;
  }
}

/**
 * One notice: a success and an error differ in colour, icon and role. It
 * takes no room where it is shown, so nothing moves when it comes or goes.
 */
export function NoticeBody({
  view,
  store,
  class: extra,
}: {
  view: NoticeView;
  store: PageStore;
  class?: string;
}) {
  const { noticeText, noticeKind, noticeRetry, noticeOffer } = view;
  const Icon = noticeKind === "success" ? CircleCheck : CircleAlert;
  const offer = offerButton(noticeOffer, store);
  return (
    <p
      class={`notice ${noticeKind}${extra ? ` ${extra}` : ""}`}
      role={noticeKind === "success" ? "status" : "alert"}
    >
      <Icon class="notice-icon" size={14} strokeWidth={2} aria-hidden="true" />
      <span class="notice-text">{noticeText}</span>
      {noticeRetry && (
        <button type="button" class="notice-action" onClick={() => void store.retryYtDlp()}>
          Try again
        </button>
      )}
      {offer && (
        <button type="button" class="notice-action" onClick={() => void offer.run()}>
          {offer.label}
        </button>
      )}
      <button
        type="button"
        class="notice-close"
        aria-label="Close notice"
        title="Close"
        onClick={store.dismissNotice}
      >
        <X size={12} strokeWidth={2.2} aria-hidden="true" />
      </button>
    </p>
  );
}

/**
 * The screen's own notice, floating over the top of what follows it. A
 * card's notice shows on its card, or here with `anyPlace` (the settings
 * screen, where no card is).
 */
export function Notice({
  state,
  store,
  class: extra,
  anyPlace = false,
}: {
  state: PageState;
  store: PageStore;
  class?: string;
  anyPlace?: boolean;
}) {
  if (!state.noticeText || (state.noticePlace !== "" && !anyPlace)) return null;
  return <NoticeBody view={state} store={store} class={extra ?? "floating"} />;
}
