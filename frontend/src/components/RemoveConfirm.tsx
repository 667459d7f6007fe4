// SPDX-License-Identifier: GPL-3.0-or-later
import { msgid, ngettext, t } from "ttag";
import type { PageState, PageStore } from "../store";
import { Dialog } from "./Dialog";

/** The question before a removal from the keyboard; Enter accepts, Escape keeps. */
export function RemoveConfirm({ state, store }: { state: PageState; store: PageStore }) {
  const asked = state.removalAsked;
  if (!asked) return null;
  const count = asked.ids.length;
  const title = state.downloadList.find((item) => item.id === asked.ids[0])?.title ?? "";
  const question = asked.selection
    ? ngettext(
        msgid`Remove ${count} selected download from history?`,
        `Remove ${count} selected downloads from history?`,
        count,
      )
    : // Translators: ${ title } is the title of the video whose download is removed.
      t`Remove “${title}” from history?`;
  return (
    <Dialog
      label={t`Remove from history`}
      role="alertdialog"
      class="remove-confirm"
      onClose={store.cancelRemoval}
    >
      <p class="dialog-question">{question}</p>
      <p class="dialog-note">
        {ngettext(msgid`The file stays on disk.`, `The files stay on disk.`, count)}
      </p>
      <div class="dialog-actions">
        <button type="button" class="dialog-button" onClick={store.cancelRemoval}>
          {t`Cancel`}
        </button>
        <button
          type="button"
          class="dialog-button danger"
          data-autofocus
          onClick={() => void store.confirmRemoval()}
        >
          {t`Remove`}
        </button>
      </div>
    </Dialog>
  );
}
