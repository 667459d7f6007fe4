// SPDX-License-Identifier: GPL-3.0-or-later
import { CircleAlert, CircleCheck } from "lucide-preact";
import type { PageState, PageStore } from "../store";

/** The shared notice line: a success and an error differ in colour, icon and role. */
export function Notice({
  state,
  store,
  class: extra,
}: {
  state: PageState;
  store: PageStore;
  class?: string;
}) {
  const { noticeText, noticeKind, noticeRetry } = state;
  if (!noticeText) return null;
  const Icon = noticeKind === "success" ? CircleCheck : CircleAlert;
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
    </p>
  );
}
