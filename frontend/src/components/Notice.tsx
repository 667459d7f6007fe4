// SPDX-License-Identifier: GPL-3.0-or-later
import { t } from "ttag";
import { CircleAlert, CircleCheck, X } from "lucide-preact";
import { formatNumber } from "../format";
import { retryLabel } from "./QueueBar";
import type { NoticeKind, NoticeOffer, PageState, PageStore } from "../store";
import "./Notice.css";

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
      return { label: t`Undo`, run: store.undoRemoval };
    case "confirm-removal":
      return { label: t`Remove`, run: store.confirmOfferedRemoval };
    case "confirm-batch":
      return {
        label:
          offer.action === "pause"
            ? t`Pause all`
            : offer.action === "resume"
              ? t`Resume all`
              : retryLabel(formatNumber(offer.ids.length)),
        run: store.confirmOfferedBatch,
      };
    case "remove-missing":
      return { label: t`Remove from history`, run: () => store.removeMissing(offer.item) };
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
      <span class="notice-text" dir="auto">
        {noticeText}
      </span>
      {noticeRetry && (
        <button type="button" class="notice-action" onClick={() => void store.retryYtDlp()}>
          {t`Try again`}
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
        aria-label={t`Close notice`}
        title={t`Close`}
        onClick={store.dismissNotice}
      >
        <X size={12} strokeWidth={2.2} aria-hidden="true" />
      </button>
    </p>
  );
}

const isToolPlace = (place: string) => place.startsWith("tool:");

/** The downloads screen's own notices: its own, and a tool's (the tools card is elsewhere). */
export const screenPlaces = (place: string) => place === "" || isToolPlace(place);
/** The settings screen's line: every notice but a tool's, which its row shows. */
export const settingsPlaces = (place: string) => !isToolPlace(place);

/**
 * The notice whose place `show` accepts, in the room kept for it under the
 * composer unless `class` places it otherwise.
 */
export function Notice({
  state,
  store,
  class: extra,
  show = screenPlaces,
}: {
  state: PageState;
  store: PageStore;
  class?: string;
  show?: (place: string) => boolean;
}) {
  if (!state.noticeText || !show(state.noticePlace)) return null;
  return <NoticeBody view={state} store={store} class={extra ?? "reserved"} />;
}
