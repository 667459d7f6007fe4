// SPDX-License-Identifier: GPL-3.0-or-later
import { c, t } from "ttag";
import { ArrowLeft, FolderOpen, RefreshCw } from "lucide-preact";
import { useEffect } from "preact/hooks";
import { browserChoices } from "../browsers";
import { speedLimitParts } from "../format";
import { languageChoices, languageTag } from "../i18n";
import { jsRuntimeLine } from "../jsRuntime";
import type { PageState, PageStore } from "../store";
import type { AppSettings } from "../types";
import { AdvancedSettings } from "./AdvancedSettings";
import { ListSettings } from "./ListSettings";
import { Notice, settingsPlaces } from "./Notice";
import { OutputSettings } from "./OutputSettings";
import { BrowserExtension } from "./BrowserExtension";
import { CookieWarning, profileLabel, ToolNotice } from "./SettingsFeedback";
import "./SettingsScreen.css";

function SwitchRow(props: {
  class: string;
  title: string;
  line: string;
  setting: "alwaysCheckUpdates" | "useBrowserCookies";
  settings: AppSettings;
  store: PageStore;
}) {
  const on = props.settings[props.setting];
  return (
    <div class={props.class}>
      <div>
        <h3>{props.title}</h3>
        <p>{props.line}</p>
      </div>
      <button
        type="button"
        role="switch"
        aria-checked={on}
        aria-label={props.title}
        class={`switch${on ? " on" : ""}`}
        onClick={() => void props.store.changeSetting(props.setting, !on)}
      >
        <span class="switch-knob" />
      </button>
    </div>
  );
}

function RefreshButton(props: { busy: boolean; label: string; onPress: () => void }) {
  return (
    <button
      type="button"
      aria-label={props.label}
      title={props.label}
      disabled={props.busy}
      onClick={props.onPress}
    >
      <RefreshCw size={14} class={props.busy ? "animate-spin" : undefined} />
    </button>
  );
}

function LanguageRow({ settings, store }: { settings: AppSettings; store: PageStore }) {
  return (
    <div class="setting-row language-row">
      <div>
        <h3 id="language-title">{t`Language`}</h3>
        <p>{t`For Pellora's texts, numbers and dates.`}</p>
      </div>
      <select
        class="setting-select"
        aria-labelledby="language-title"
        value={settings.language ?? ""}
        onChange={(event) => void store.changeSetting("language", event.currentTarget.value)}
      >
        <option value="">
          {
            // Translators: the language choice that follows the desktop's language.
            c("language").t`System default`
          }
        </option>
        {languageChoices.map(([code, name]) => (
          <option key={code} value={code} lang={languageTag(code)}>
            {name}
          </option>
        ))}
      </select>
    </div>
  );
}

function ChannelRow({ settings, store }: { settings: AppSettings; store: PageStore }) {
  const choose = async (value: string) => {
    if (value !== "stable" && value !== "nightly") return;
    // The copy moves to the chosen channel at once, when the choice was kept.
    if (await store.changeSetting("ytDlpChannel", value)) await store.checkYtDlpNow();
  };
  return (
    <div class="setting-row channel-row">
      <div>
        <h3 id="channel-title">{t`yt-dlp releases`}</h3>
        <p>{t`Nightly builds catch up with a changed site sooner.`}</p>
      </div>
      <select
        class="setting-select"
        aria-labelledby="channel-title"
        value={settings.ytDlpChannel ?? "stable"}
        onChange={(event) => void choose(event.currentTarget.value)}
      >
        <option value="stable">
          {
            // Translators: yt-dlp's release channel of tested releases.
            c("channel").t`Stable`
          }
        </option>
        <option value="nightly">
          {
            // Translators: yt-dlp's release channel of daily builds.
            c("channel").t`Nightly`
          }
        </option>
      </select>
    </div>
  );
}

function Preferences(props: { settings: AppSettings; state: PageState; store: PageStore }) {
  const { settings, state, store } = props;
  return (
    <div class="setting-card">
      <LanguageRow settings={settings} store={store} />
      <div class="divider" />
      <SwitchRow
        class="setting-row"
        title={t`Check for updates`}
        line={t`Keep yt-dlp current when Pellora opens.`}
        setting="alwaysCheckUpdates"
        settings={settings}
        store={store}
      />
      <div class="divider" />
      <ChannelRow settings={settings} store={store} />
      <div class="divider" />
      <SwitchRow
        class="setting-row cookie-row"
        title={t`Use browser cookies`}
        line={t`Use a signed-in browser session for restricted videos.`}
        setting="useBrowserCookies"
        settings={settings}
        store={store}
      />
      <CookieWarning settings={settings} profiles={state.browserProfiles} />
      <label class={`cookie-browser${settings.useBrowserCookies ? "" : " disabled"}`}>
        <span class="cookie-browser-caption">{t`Browser`}</span>
        <select
          value={settings.cookieBrowser}
          disabled={!settings.useBrowserCookies}
          onChange={(event) => void store.changeSetting("cookieBrowser", event.currentTarget.value)}
        >
          {browserChoices.map(([value, label]) => (
            <option key={value} value={value}>
              {profileLabel(value, label, state.browserProfiles)}
            </option>
          ))}
        </select>
      </label>
    </div>
  );
}

const slotChoices = Array.from({ length: 10 }, (_, i) => String(i + 1));

function Downloads(props: { settings: AppSettings; state: PageState; store: PageStore }) {
  const { settings, state, store } = props;
  const limit = speedLimitParts(settings.speedLimitKiB, state.speedLimitUnit);
  const chooseUnit = (unit: string) =>
    void store.chooseSpeedUnit(unit === "KB/s" || unit === "MB/s" ? unit : null);
  return (
    <div class="setting-card downloads-card">
      <div class="setting-row">
        <div>
          <h3 id="slots-title">{t`Downloads at once`}</h3>
          <p>{t`More wait their turn.`}</p>
        </div>
        <select
          class="setting-select"
          aria-labelledby="slots-title"
          value={String(settings.maxConcurrentDownloads)}
          onChange={(event) =>
            void store.changeSetting("maxConcurrentDownloads", Number(event.currentTarget.value))
          }
        >
          {slotChoices.map((value) => (
            <option key={value} value={value}>
              {value}
            </option>
          ))}
        </select>
      </div>
      <div class="divider" />
      <div class="setting-row speed-row">
        <div>
          <h3 id="speed-title">{t`Speed limit`}</h3>
          <p>{t`For each download.`}</p>
        </div>
        <div class="speed-limit">
          {limit && (
            <input
              type="number"
              class="setting-select"
              aria-labelledby="speed-title"
              min={0}
              step="any"
              value={limit.amount}
              onChange={(event) => {
                const amount = event.currentTarget.valueAsNumber;
                if (Number.isFinite(amount)) void store.setSpeedLimit(amount, limit.unit);
              }}
            />
          )}
          <select
            class="setting-select"
            aria-label={t`Speed limit unit`}
            value={limit ? limit.unit : "off"}
            onChange={(event) => chooseUnit(event.currentTarget.value)}
          >
            <option value="off">
              {/* Translators: the speed limit's choice for no limit. */ c("speed limit").t`Off`}
            </option>
            <option value="KB/s">{c("speed limit").t`KB/s`}</option>
            <option value="MB/s">{c("speed limit").t`MB/s`}</option>
          </select>
        </div>
      </div>
      <div class="divider" />
      <DownloadHoursRow settings={settings} store={store} />
    </div>
  );
}

// The night hours a quota is often free in: what the hours start at.
const firstHours = { from: "01:00", to: "07:00" };

function DownloadHoursRow({ settings, store }: { settings: AppSettings; store: PageStore }) {
  const hours = settings.downloadHours ?? null;
  const change = (key: "from" | "to", value: string) => {
    if (hours && value) void store.changeSetting("downloadHours", { ...hours, [key]: value });
  };
  return (
    <div class="setting-row hours-row">
      <div>
        <h3 id="hours-title">{t`Download hours`}</h3>
        <p>{t`Outside them, downloads wait.`}</p>
      </div>
      <div class="speed-limit">
        <select
          class="setting-select"
          aria-labelledby="hours-title"
          value={hours ? "hours" : "any"}
          onChange={(event) =>
            void store.changeSetting(
              "downloadHours",
              event.currentTarget.value === "hours" ? firstHours : null,
            )
          }
        >
          <option value="any">{t`Any time`}</option>
          <option value="hours">{t`Between`}</option>
        </select>
        {hours && (
          <>
            <input
              type="time"
              class="setting-select"
              aria-label={t`From`}
              value={hours.from}
              onChange={(event) => change("from", event.currentTarget.value)}
            />
            <input
              type="time"
              class="setting-select"
              aria-label={t`To`}
              value={hours.to}
              onChange={(event) => change("to", event.currentTarget.value)}
            />
          </>
        )}
      </div>
    </div>
  );
}

function Tools({ state, store }: { state: PageState; store: PageStore }) {
  const { ffmpegStatus, installGuideOpen } = state;
  const installed = !!ffmpegStatus?.installed;
  // Translators: ${ version } is yt-dlp's version, or a status such as "Checking…".
  const version = state.ytDlpVersionText;
  return (
    <div class="settings-groups">
      <div class="setting-card">
        <div class="setting-row version-row">
          <div>
            <h3>yt-dlp</h3>
            <p>{t`Managed automatically · Version ${version}`}</p>
            {state.toolRefusal["yt-dlp"] && (
              <p class="tool-refusal">{state.toolRefusal["yt-dlp"]}</p>
            )}
            {state.ytDlpOffline && (
              <p class="tool-offline">{t`Could not check for updates: offline`}</p>
            )}
          </div>
          <RefreshButton
            busy={state.ytDlpBusy}
            label={t`Check yt-dlp for updates`}
            onPress={() => void store.checkYtDlpNow()}
          />
        </div>
        <ToolNotice tool="yt-dlp" state={state} store={store} />
        <div class="divider" />
        <div class="setting-row dependency-row">
          <div>
            <div class="flex flex-row gap-2 items-center">
              <h3>FFmpeg</h3>
              <span class={`dependency-state ${installed ? "ready" : "missing"}`}>
                {installed ? t`Installed` : t`Not found`}
              </span>
            </div>
            <p>
              {installed
                ? (ffmpegStatus?.version ?? "")
                : t`Required to merge video and audio, and convert formats.`}
            </p>
          </div>
          <div class="dependency-actions">
            <RefreshButton
              busy={state.ffmpegChecking}
              label={t`Check for FFmpeg again`}
              onPress={() => void store.recheckFfmpeg()}
            />
          </div>
        </div>
        <ToolNotice tool="ffmpeg" state={state} store={store} />
        {!installed && (
          <div class="dependency-guide">
            <button type="button" class="install-guide-button" onClick={store.toggleInstallGuide}>
              {installGuideOpen ? t`Hide install guide` : t`How to install FFmpeg`}
            </button>
            {installGuideOpen && ffmpegStatus && <pre>{ffmpegStatus.installGuide}</pre>}
          </div>
        )}
        <div class="divider" />
        <JsRuntimeRow state={state} store={store} />
      </div>
    </div>
  );
}

/** "Fetching Deno… 45%" while the fetch reports its progress. */
const fetchingDenoLine = (percent: number | undefined) =>
  percent === undefined ? t`Fetching Deno…` : t`Fetching Deno… ${percent}%`;

function JsRuntimeRow({ state, store }: { state: PageState; store: PageStore }) {
  const { jsRuntimeStatus: status, jsRuntimeFetching: fetching, jsRuntimeError: error } = state;
  return (
    <>
      <div class="setting-row dependency-row js-runtime-row">
        <div>
          <h3>{t`JavaScript runtime`}</h3>
          <p>{status ? jsRuntimeLine(status) : t`Checking…`}</p>
          {fetching && <p>{fetchingDenoLine(state.toolPercent.deno)}</p>}
          {state.toolRefusal.deno && <p class="tool-refusal">{state.toolRefusal.deno}</p>}
        </div>
        <div class="dependency-actions">
          <RefreshButton
            busy={state.jsRuntimeChecking || fetching}
            label={t`Check for a JavaScript runtime again`}
            onPress={() => void store.recheckJsRuntime()}
          />
        </div>
      </div>
      <ToolNotice tool="deno" state={state} store={store} />
      {status && !status.usable && (
        <div class="dependency-guide js-runtime-guide">
          <p>{status.installGuide}</p>
          {error && !fetching && (
            <>
              <p class="js-runtime-error">{error}</p>
              <button
                type="button"
                class="install-guide-button"
                onClick={() => void store.provideJsRuntime()}
              >
                {t`Try again`}
              </button>
            </>
          )}
        </div>
      )}
    </>
  );
}

export function SettingsScreen({ state, store }: { state: PageState; store: PageStore }) {
  const settings = state.currentSettings;
  useEffect(() => void store.loadBrowserProfiles(), [store]);
  return (
    <>
      <section class="settings-screen">
        <div class="settings-header">
          <button
            type="button"
            class="icon-button active"
            aria-label={t`Back to downloads`}
            onClick={store.showDownloads}
          >
            <ArrowLeft size={18} strokeWidth={1.9} class="flip-in-rtl" />
          </button>
          <div class="settings-heading">
            <p>{t`Preferences`}</p>
            <h1>{t`Settings`}</h1>
          </div>
        </div>
        {settings && (
          <div class="settings-groups">
            <Preferences settings={settings} state={state} store={store} />
            <button type="button" class="folder-card" onClick={() => void store.chooseSaveFolder()}>
              <span class="folder-icon">
                <FolderOpen size={18} strokeWidth={1.9} />
              </span>
              <span class="folder-copy">
                <strong>{t`Save downloads to`}</strong>
                <span class="folder-path" title={settings.saveDirectory} dir="ltr">
                  {settings.saveDirectory}
                </span>
              </span>
              <span class="chevron flip-in-rtl" aria-hidden="true">
                ›
              </span>
            </button>
            <Downloads settings={settings} state={state} store={store} />
            <OutputSettings settings={settings} state={state} store={store} />
            <BrowserExtension state={state} store={store} />
            <AdvancedSettings settings={settings} store={store} />
            <ListSettings store={store} />
            <Tools state={state} store={store} />
          </div>
        )}
        <Notice state={state} store={store} class="settings-notice" show={settingsPlaces} />
      </section>
      <p class="legal">
        <span>{t`Download only content you have permission to save.`}</span>
      </p>
    </>
  );
}
