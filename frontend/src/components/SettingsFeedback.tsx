// SPDX-License-Identifier: GPL-3.0-or-later
// What the settings screen says before a choice breaks something: browsers
// without a profile, and each tool's failure in its own row.
import { t } from "ttag";
import { TriangleAlert } from "lucide-preact";
import { browserChoices } from "../browsers";
import type { PageState, PageStore } from "../store";
import { TOOL_PLACE } from "../store/tools";
import type { AppSettings, ManagedTool } from "../types";
import { NoticeBody } from "./Notice";
import "./SettingsFeedback.css";

/** A browser's entry in the list, marked when it has a profile here. */
export function profileLabel(value: string, label: string, profiles: string[] | null): string {
  // Translators: ${ label } is a web browser's name, as in "Firefox · profile found".
  return profiles?.includes(value) ? t`${label} · profile found` : label;
}

/** Under the cookie switch: the chosen browser has no profile to read cookies from. */
export function CookieWarning(props: { settings: AppSettings; profiles: string[] | null }) {
  const { settings, profiles } = props;
  if (!settings.useBrowserCookies || !profiles || profiles.includes(settings.cookieBrowser))
    return null;
  const label =
    browserChoices.find(([value]) => value === settings.cookieBrowser)?.[1] ??
    settings.cookieBrowser;
  return (
    <p class="cookie-warning" role="alert">
      <TriangleAlert size={13} strokeWidth={2} aria-hidden="true" />
      <span>
        {
          /* Translators: ${ label } is a web browser's name. */ t`No ${label} profile found: previews will fail`
        }
      </span>
    </p>
  );
}

/** A tool's failure, in its row: where the button that caused it is. */
export function ToolNotice(props: {
  tool: ManagedTool | "ffmpeg";
  state: PageState;
  store: PageStore;
}) {
  const { state } = props;
  if (!state.noticeText || state.noticePlace !== TOOL_PLACE[props.tool]) return null;
  return <NoticeBody view={state} store={props.store} class="tool-notice" />;
}
