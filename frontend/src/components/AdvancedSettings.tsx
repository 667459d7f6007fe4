// SPDX-License-Identifier: GPL-3.0-or-later
// The settings card for what an experienced user sets once: a proxy, yt-dlp
// options of their own, and file names that other systems accept.
import { t } from "ttag";
import type { PageStore } from "../store";
import type { AppSettings } from "../types";

function TextSetting(props: {
  id: string;
  title: string;
  line: string;
  fieldLabel: string;
  placeholder: string;
  value: string;
  onCommit: (value: string) => void;
}) {
  return (
    <div class={`${props.id}-setting`}>
      <div class="setting-row">
        <div>
          <h3>{props.title}</h3>
          <p>{props.line}</p>
        </div>
      </div>
      <input
        type="text"
        class="setting-text"
        aria-label={props.fieldLabel}
        placeholder={props.placeholder}
        spellcheck={false}
        autocomplete="off"
        dir="ltr"
        value={props.value}
        onChange={(event) => props.onCommit(event.currentTarget.value.trim())}
      />
    </div>
  );
}

export function AdvancedSettings({ settings, store }: { settings: AppSettings; store: PageStore }) {
  const windows = settings.windowsFileNames ?? false;
  const windowsTitle = t`Windows-safe file names`;
  return (
    <div class="setting-card advanced-card">
      <TextSetting
        id="proxy"
        title={t`Proxy`}
        line={t`Every download, update and fetch goes through it.`}
        fieldLabel={t`Proxy address`}
        placeholder="socks5://127.0.0.1:1080"
        value={settings.proxy ?? ""}
        onCommit={(value) => void store.changeSetting("proxy", value)}
      />
      <div class="divider" />
      <TextSetting
        id="extra-options"
        title={t`Extra yt-dlp options`}
        line={t`Added to each download after Pellora's own.`}
        fieldLabel={t`Extra options for yt-dlp`}
        placeholder="--retries 20 --user-agent 'Mozilla/5.0'"
        value={settings.extraArguments ?? ""}
        onCommit={(value) => void store.changeSetting("extraArguments", value)}
      />
      <div class="divider" />
      <div class="setting-row windows-row">
        <div>
          <h3>{windowsTitle}</h3>
          <p>{t`For USB sticks and shared folders.`}</p>
        </div>
        <button
          type="button"
          role="switch"
          aria-checked={windows}
          aria-label={windowsTitle}
          class={`switch${windows ? " on" : ""}`}
          onClick={() => void store.changeSetting("windowsFileNames", !windows)}
        >
          <span class="switch-knob" />
        </button>
      </div>
    </div>
  );
}
