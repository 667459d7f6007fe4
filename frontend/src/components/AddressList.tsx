// SPDX-License-Identifier: GPL-3.0-or-later
// Several addresses pasted at once: listed, and started together.
import { msgid, ngettext, t } from "ttag";
import { addressLabel } from "../addresses";
import type { PageState } from "../store";
import { downloadCountText } from "./PlaylistPreview";
import "./AddressList.css";
import "./PlaylistPreview.css";

export function AddressList({ state }: { state: PageState }) {
  const { urlList } = state;
  const count = urlList.length;
  return (
    <div class="address-list">
      <ul aria-label={t`Addresses to download`}>
        {urlList.map((address) => (
          <li key={address} title={address} dir="ltr">
            {addressLabel(address)}
          </li>
        ))}
      </ul>
      <div class="playlist-footer">
        <span>{ngettext(msgid`${count} address`, `${count} addresses`, count)}</span>
        <button type="submit" class="batch-button" disabled={state.submitting || state.ytDlpBusy}>
          {downloadCountText(urlList.length)}
        </button>
      </div>
    </div>
  );
}
