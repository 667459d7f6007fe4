// SPDX-License-Identifier: GPL-3.0-or-later
import { msgid, ngettext, t } from "ttag";
import type { PageState, PageStore } from "../store";
import { Dialog } from "./Dialog";

/** Before the window closes with downloads under way: they go on at the next start. */
export function CloseConfirm({ state, store }: { state: PageState; store: PageStore }) {
  const count = state.closeAsked;
  if (count === 0) return null;
  return (
    <Dialog
      label={t`Close Pellora?`}
      role="alertdialog"
      class="close-confirm"
      onClose={store.keepWindowOpen}
    >
      <p class="dialog-question">{t`Close Pellora?`}</p>
      <p class="dialog-note">
        {ngettext(
          msgid`${count} download will continue the next time Pellora starts.`,
          `${count} downloads will continue the next time Pellora starts.`,
          count,
        )}
      </p>
      <div class="dialog-actions">
        <button type="button" class="dialog-button" onClick={store.keepWindowOpen}>
          {t`Keep open`}
        </button>
        <button type="button" class="dialog-button" data-autofocus onClick={store.closeWindowNow}>
          {t`Close`}
        </button>
      </div>
    </Dialog>
  );
}
