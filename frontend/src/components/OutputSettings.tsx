// SPDX-License-Identifier: GPL-3.0-or-later
// The settings card for what a download writes: subtitles, embedded details
// and the file name.
import { c, jt, t } from "ttag";
import { useState } from "preact/hooks";
import { fileNamePresets, previewFields, sampleFileName } from "../fileNames";
import type { PageState, PageStore } from "../store";
import { normalizeLanguages, subtitleChoices } from "../subtitles";
import type { AppSettings, AudioQuality, SponsorBlockMode } from "../types";
import "./OutputSettings.css";

const CUSTOM = "custom";

type EmbedSetting = "embedMetadata" | "embedThumbnail" | "embedChapters";

const embedRows = (): ReadonlyArray<
  readonly [setting: EmbedSetting, title: string, line: string]
> => [
  ["embedMetadata", t`Embed details`, t`Title, channel and date inside the file.`],
  ["embedThumbnail", t`Embed cover`, t`The thumbnail as cover art (not in WebM).`],
  ["embedChapters", t`Embed chapters`, t`Chapter marks in videos and M4A.`],
];

const audioQualities = (): ReadonlyArray<readonly [value: AudioQuality, label: string]> => [
  ["best", c("quality").t`Best`],
  ...(["320", "256", "192", "128"] as const).map(
    (rate) =>
      [
        rate,
        /* Translators: ${ rate } is a bitrate such as 320; kbit/s is kilobits per second. */ t`${rate} kbit/s`,
      ] as const,
  ),
];

const sponsorBlockModes = (): ReadonlyArray<readonly [value: SponsorBlockMode, label: string]> => [
  ["off", c("SponsorBlock").t`Off`],
  ["mark", t`Mark as chapters`],
  ["remove", c("SponsorBlock").t`Remove`],
];

// yt-dlp's SponsorBlock categories, in its own order.
const sponsorBlockCategories = (): ReadonlyArray<readonly [name: string, label: string]> => [
  ["sponsor", t`Sponsor`],
  ["intro", t`Intro`],
  ["outro", t`Outro`],
  ["selfpromo", t`Self-promotion`],
  ["preview", t`Preview and recap`],
  ["filler", t`Filler`],
  ["interaction", t`Reminder to like or subscribe`],
  ["music_offtopic", t`Non-music part of a music video`],
];

function SettingSelect<V extends string>(props: {
  id: string;
  title: string;
  line: string;
  choices: ReadonlyArray<readonly [value: V, label: string]>;
  value: V;
  onChoose: (value: V) => void;
}) {
  return (
    <div class={`setting-row ${props.id}-row`}>
      <div>
        <h3 id={`${props.id}-title`}>{props.title}</h3>
        <p>{props.line}</p>
      </div>
      <select
        class="setting-select"
        aria-labelledby={`${props.id}-title`}
        value={props.value}
        onChange={(event) => props.onChoose(event.currentTarget.value as V)}
      >
        {props.choices.map(([value, label]) => (
          <option key={value} value={value}>
            {label}
          </option>
        ))}
      </select>
    </div>
  );
}

function SettingSwitch(props: { title: string; line: string; on: boolean; onToggle: () => void }) {
  return (
    <div class="setting-row embed-row">
      <div>
        <h3>{props.title}</h3>
        <p>{props.line}</p>
      </div>
      <button
        type="button"
        role="switch"
        aria-checked={props.on}
        aria-label={props.title}
        class={`switch${props.on ? " on" : ""}`}
        onClick={props.onToggle}
      >
        <span class="switch-knob" />
      </button>
    </div>
  );
}

/** The categories as check boxes; the list keeps yt-dlp's order. */
function SponsorBlockCategories(props: { chosen: string[]; onChoose: (list: string[]) => void }) {
  const all = sponsorBlockCategories();
  return (
    <fieldset class="sponsor-block-categories">
      <legend>{t`Segments`}</legend>
      {all.map(([name, label]) => {
        const on = props.chosen.includes(name);
        return (
          <label key={name}>
            <input
              type="checkbox"
              checked={on}
              onChange={() =>
                props.onChoose(
                  all
                    .map(([other]) => other)
                    .filter((other) => (other === name ? !on : props.chosen.includes(other))),
                )
              }
            />
            {label}
          </label>
        );
      })}
    </fieldset>
  );
}

/**
 * A drop-down of fixed choices plus Custom, which shows a text field. A
 * stored value that is no fixed choice reads as Custom.
 */
function ChoiceWithCustom(props: {
  id: string;
  title: string;
  line: string;
  fieldLabel: string;
  placeholder: string;
  choices: ReadonlyArray<readonly [value: string, label: string]>;
  value: string;
  onChoose: (value: string) => void;
  normalize?: (text: string) => string;
  // The text the backend refused, kept in the field beside its answer.
  refused?: { text: string; error: string } | undefined;
}) {
  const { refused } = props;
  const fixed = props.choices.some(([value]) => value === props.value);
  const [customChosen, setCustomChosen] = useState(false);
  const custom = customChosen || !fixed || !!refused;
  const errorId = `${props.id}-error`;
  return (
    <>
      <div class="setting-row">
        <div>
          <h3 id={`${props.id}-title`}>{props.title}</h3>
          <p>{props.line}</p>
        </div>
        <select
          class="setting-select"
          aria-labelledby={`${props.id}-title`}
          value={custom ? CUSTOM : props.value}
          onChange={(event) => {
            const value = event.currentTarget.value;
            setCustomChosen(value === CUSTOM);
            if (value !== CUSTOM) props.onChoose(value);
          }}
        >
          {props.choices.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
          <option value={CUSTOM}>
            {
              /* Translators: the choice that shows a field for a value of one's own. */ c("choice")
                .t`Custom`
            }
          </option>
        </select>
      </div>
      {custom && (
        <input
          type="text"
          class={`setting-text ${props.id}-custom`}
          aria-label={props.fieldLabel}
          placeholder={props.placeholder}
          spellcheck={false}
          value={refused ? refused.text : props.value}
          aria-invalid={refused ? "true" : undefined}
          aria-describedby={refused ? errorId : undefined}
          onChange={(event) => {
            const text = event.currentTarget.value;
            props.onChoose(props.normalize ? props.normalize(text) : text);
          }}
        />
      )}
      {custom && refused && (
        <p id={errorId} class="setting-error" role="alert">
          {refused.error}
        </p>
      )}
    </>
  );
}

export function OutputSettings(props: {
  settings: AppSettings;
  state: PageState;
  store: PageStore;
}) {
  const { settings, state, store } = props;
  const ffmpegMissing = !state.ffmpegStatus?.installed;
  const fields = previewFields(state.preview, state.selectedOptions.format || "mp4");
  // A file name reads left to right, whatever the page's direction.
  const sample = <bdi dir="ltr">{sampleFileName(settings.fileNameTemplate, fields)}</bdi>;
  return (
    <div class="setting-card output-card">
      <ChoiceWithCustom
        id="subtitles"
        title={t`Subtitles`}
        line={t`Kept inside video files.`}
        fieldLabel={t`Subtitle languages`}
        placeholder="en,de.*"
        choices={subtitleChoices(navigator.language)}
        value={settings.subtitleLanguages}
        normalize={normalizeLanguages}
        refused={state.refusedSettings.subtitleLanguages}
        onChoose={(value) => void store.changeSetting("subtitleLanguages", value)}
      />
      {embedRows().map(([setting, title, line]) => (
        <SettingSwitch
          key={setting}
          title={title}
          line={line}
          on={settings[setting]}
          onToggle={() => void store.changeSetting(setting, !settings[setting])}
        />
      ))}
      <SettingSwitch
        title={t`Square covers`}
        line={t`Music files get their cover cut to a centred square.`}
        on={settings.squareAudioCover}
        onToggle={() => void store.changeSetting("squareAudioCover", !settings.squareAudioCover)}
      />
      <SettingSelect
        id="audio-quality"
        title={t`Audio quality`}
        line={t`Bitrate of MP3, M4A and Opus files; FLAC is lossless.`}
        choices={audioQualities()}
        value={settings.audioQuality}
        onChoose={(value) => void store.changeSetting("audioQuality", value)}
      />
      <SettingSelect
        id="sponsor-block"
        title={t`SponsorBlock`}
        line={t`Sponsored and other segments that viewers marked, on sites SponsorBlock knows.`}
        choices={sponsorBlockModes()}
        value={settings.sponsorBlock}
        onChoose={(value) => void store.changeSetting("sponsorBlock", value)}
      />
      {settings.sponsorBlock !== "off" && (
        <SponsorBlockCategories
          chosen={settings.sponsorBlockCategories}
          onChoose={(list) => void store.changeSetting("sponsorBlockCategories", list)}
        />
      )}
      {ffmpegMissing && (
        <p class="needs-ffmpeg">
          {t`Subtitles and embedding need FFmpeg, which was not found, so downloads leave them out until it is installed.`}
        </p>
      )}
      <div class="divider" />
      <ChoiceWithCustom
        id="file-name"
        title={t`File name`}
        line={t`Inside the save folder; a / makes subfolders.`}
        fieldLabel={t`File name template`}
        placeholder="%(title)s.%(ext)s"
        choices={fileNamePresets().map(([template, label]) => [template, label] as const)}
        value={settings.fileNameTemplate}
        refused={state.refusedSettings.fileNameTemplate}
        onChoose={(value) => void store.changeSetting("fileNameTemplate", value)}
      />
      {state.refusedSettings.fileNameTemplate ? (
        <p class="file-name-sample not-in-force">
          {
            /* Translators: shown under a file name template that was refused; ${ sample } is a name the template still in use gives. */ jt`Not in force: downloads are still named as before, such as ${sample}`
          }
        </p>
      ) : (
        <p class="file-name-sample">
          {
            /* Translators: ${ sample } is the file name the chosen template gives. */ jt`Sample: ${sample}`
          }
        </p>
      )}
    </div>
  );
}
