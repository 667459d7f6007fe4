// SPDX-License-Identifier: GPL-3.0-or-later
// The settings card for what a download writes: subtitles, embedded details
// and the file name.
import { c, jt, t } from "ttag";
import { useState } from "preact/hooks";
import { fileNamePresets, previewFields, sampleFileName } from "../fileNames";
import type { PageState, PageStore } from "../store";
import { normalizeLanguages, subtitleChoices } from "../subtitles";
import type { AppSettings } from "../types";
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
}) {
  const fixed = props.choices.some(([value]) => value === props.value);
  const [customChosen, setCustomChosen] = useState(false);
  const custom = customChosen || !fixed;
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
          value={props.value}
          onChange={(event) => {
            const text = event.currentTarget.value;
            props.onChoose(props.normalize ? props.normalize(text) : text);
          }}
        />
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
        onChoose={(value) => void store.changeSetting("subtitleLanguages", value)}
      />
      {embedRows().map(([setting, title, line]) => {
        const on = settings[setting];
        return (
          <div key={setting} class="setting-row embed-row">
            <div>
              <h3>{title}</h3>
              <p>{line}</p>
            </div>
            <button
              type="button"
              role="switch"
              aria-checked={on}
              aria-label={title}
              class={`switch${on ? " on" : ""}`}
              onClick={() => void store.changeSetting(setting, !on)}
            >
              <span class="switch-knob" />
            </button>
          </div>
        );
      })}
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
        onChoose={(value) => void store.changeSetting("fileNameTemplate", value)}
      />
      <p class="file-name-sample">
        {
          /* Translators: ${ sample } is the file name the chosen template gives. */ jt`Sample: ${sample}`
        }
      </p>
    </div>
  );
}
