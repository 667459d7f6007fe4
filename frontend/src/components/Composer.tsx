// SPDX-License-Identifier: GPL-3.0-or-later
import { Copy, Download, Link, Play } from "lucide-preact";
import { useEffect, useRef } from "preact/hooks";
import { formatDuration, formatLabel, percentLine, qualityLabel } from "../format";
import { formatGroups, isAudioFormat } from "../formats";
import { derive, type PageState, type PageStore } from "../store";
import { ErrorText } from "./ErrorText";

/** Video formats, then audio formats, each in a group of its own when offered. */
function formatOptionGroups(formats: string[]): Array<[label: string, values: string[]]> {
  const { video, audio } = formatGroups(formats);
  const groups: Array<[string, string[]]> = [
    ["Video", video],
    ["Audio", audio],
  ];
  return groups.filter(([, values]) => values.length > 0);
}

/** Without offered values (no preview yet) the list holds one empty placeholder entry. */
function Dropdown(props: {
  caption: string;
  label: string;
  values: string[] | undefined;
  groups?: (values: string[]) => Array<[label: string, values: string[]]>;
  labelOf: (value: string) => string;
  value: string;
  placeholder: string;
  disabled: boolean;
  onChoose: (value: string) => void;
}) {
  const { values } = props;
  const disabled = !values || props.disabled;
  const option = (value: string) => (
    <option key={value} value={value}>
      {props.labelOf(value)}
    </option>
  );
  return (
    <label class={`dropdown-field${disabled ? " disabled" : ""}`}>
      <span class="dropdown-caption">{props.caption}</span>
      <select
        aria-label={props.label}
        value={values ? props.value : ""}
        disabled={disabled}
        onChange={(event) => props.onChoose(event.currentTarget.value)}
      >
        {values && props.groups ? (
          props.groups(values).map(([label, members]) => (
            <optgroup key={label} label={label}>
              {members.map(option)}
            </optgroup>
          ))
        ) : values ? (
          values.map(option)
        ) : (
          <option value="">{props.placeholder}</option>
        )}
      </select>
    </label>
  );
}

/** "Getting yt-dlp ready… 45%", and that a typed address waits for it. */
function readinessLine(percent: number | undefined, previewWaiting: boolean): string {
  const line = percentLine("Getting yt-dlp ready…", percent);
  if (!previewWaiting) return line;
  return percent === undefined ? `${line} the preview follows` : `${line}, the preview follows`;
}

export function Composer({ state, store }: { state: PageState; store: PageStore }) {
  const { preview, previewLoading, selectedOptions, submitting, ytDlpBusy } = state;
  const urlField = useRef<HTMLInputElement>(null);
  // Each time the downloads screen is shown the field takes the focus.
  useEffect(() => urlField.current?.focus(), []);

  const canSubmit = !!preview && !submitting && !ytDlpBusy;

  return (
    <form
      class="download-composer"
      onSubmit={(event) => {
        event.preventDefault();
        if (canSubmit) void store.submitDownload();
      }}
    >
      <div class="url-row">
        <Link class="url-icon" size={16} strokeWidth={1.8} />
        <input
          ref={urlField}
          type="url"
          inputMode="url"
          aria-label="Video URL"
          placeholder="Paste a video URL…"
          value={state.urlText}
          onInput={(event) => store.setUrlText(event.currentTarget.value)}
        />
        {previewLoading && <span class="spinner preview-spinner" />}
      </div>
      <div class="options-row">
        <Dropdown
          caption="Quality"
          label="Video quality"
          values={preview?.supportedQualities}
          labelOf={qualityLabel}
          value={selectedOptions.quality}
          placeholder={previewLoading ? "Loading…" : "Best"}
          disabled={previewLoading || isAudioFormat(selectedOptions.format)}
          onChoose={store.setQuality}
        />
        <Dropdown
          caption="Format"
          label="Download format"
          values={preview?.supportedFormats}
          groups={formatOptionGroups}
          labelOf={formatLabel}
          value={selectedOptions.format}
          placeholder={previewLoading ? "Loading…" : "MP4"}
          disabled={previewLoading}
          onChoose={store.setFormat}
        />
        <button
          type="submit"
          class="download-button"
          aria-label="Download video"
          title="Download video"
          disabled={!canSubmit}
        >
          {submitting ? <span class="spinner" /> : <Download size={24} strokeWidth={1.8} />}
        </button>
      </div>
      {preview && (
        <div class="video-preview">
          {preview.thumbnailUrl ? (
            <img src={preview.thumbnailUrl} alt="" />
          ) : (
            <div class="preview-placeholder">
              <Play size={17} />
            </div>
          )}
          <div class="preview-copy">
            <strong title={preview.title}>{preview.title}</strong>
            <span>{formatDuration(preview.duration) || "Video ready"}</span>
          </div>
        </div>
      )}
      {ytDlpBusy && (
        <p class="readiness" role="status">
          <span class="spinner" aria-hidden="true" />
          {readinessLine(state.toolPercent["yt-dlp"], derive(state).previewWaiting)}
        </p>
      )}
      {state.previewError && (
        <div class="preview-error-row">
          <ErrorText
            class="preview-error"
            text={state.previewError}
            expanded={state.previewErrorOpen}
            onToggle={store.togglePreviewError}
          />
          <button
            type="button"
            class="copy-error"
            aria-label="Copy error text"
            title="Copy error text"
            onClick={() => void store.copyText(state.previewError)}
          >
            <Copy size={12} strokeWidth={2} />
          </button>
        </div>
      )}
      {state.youtubeHintText && <p class="composer-hint">{state.youtubeHintText}</p>}
    </form>
  );
}
