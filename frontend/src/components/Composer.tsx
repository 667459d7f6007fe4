// SPDX-License-Identifier: GPL-3.0-or-later
import { c, t } from "ttag";
import { Copy, Download, Link, Play } from "lucide-preact";
import { useEffect, useRef } from "preact/hooks";
import { addressesIn, SEVERAL_ADDRESS_OPTIONS } from "../addresses";
import { canClip, checkClip } from "../clip";
import { formatDuration, formatLabel, qualityLabel } from "../format";
import { formatGroups, isAudioFormat } from "../formats";
import { batchCount, derive, isBatch, type PageState, type PageStore } from "../store";
import { AddressList } from "./AddressList";
import { ClipboardChip } from "./ClipboardChip";
import { ClipChooser } from "./ClipChooser";
import { ErrorText } from "./ErrorText";
import { KnownAddress } from "./KnownAddress";
import { downloadCountText, PlaylistPreview } from "./PlaylistPreview";
import "./Composer.css";

/** Video formats, then audio formats, each in a group of its own when offered. */
function formatOptionGroups(formats: string[]): Array<[label: string, values: string[]]> {
  const { video, audio } = formatGroups(formats);
  const groups: Array<[string, string[]]> = [
    // Translators: the groups of the format list.
    [c("formats").t`Video`, video],
    [c("formats").t`Audio`, audio],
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
  if (percent === undefined) {
    return previewWaiting ? t`Getting yt-dlp ready… the preview follows` : t`Getting yt-dlp ready…`;
  }
  return previewWaiting
    ? t`Getting yt-dlp ready… ${percent}%, the preview follows`
    : t`Getting yt-dlp ready… ${percent}%`;
}

export function Composer({ state, store }: { state: PageState; store: PageStore }) {
  const { preview, previewLoading, selectedOptions, submitting, ytDlpBusy } = state;
  const urlField = useRef<HTMLInputElement>(null);
  // Each time the downloads screen is shown the field takes the focus; from
  // the first time on it takes what was typed before it could.
  useEffect(() => {
    urlField.current?.focus();
    store.takeEarlyTyping();
  }, []);

  const batch = isBatch(state);
  const several = state.urlList.length > 0;
  const offered = preview ?? (several ? SEVERAL_ADDRESS_OPTIONS : undefined);
  const clipInvalid =
    state.clipOn &&
    canClip(preview) &&
    !checkClip(state.clipFrom, state.clipTo, preview.duration).clip;
  // A watch lists the source itself: what is ticked now does not matter.
  const watching = !!preview?.playlist && state.keepUpToDate;
  const canSubmit =
    (!!preview || several) &&
    !submitting &&
    !ytDlpBusy &&
    (!batch || watching || batchCount(state) > 0) &&
    !clipInvalid;
  const buttonLabel = watching
    ? t`Keep up to date`
    : batch
      ? downloadCountText(batchCount(state))
      : t`Download video`;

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
          class="url-field"
          dir="auto"
          aria-label={t`Video URL`}
          aria-invalid={state.previewError ? true : undefined}
          aria-describedby={state.previewError ? "url-problem" : undefined}
          placeholder={t`Paste a video URL…`}
          value={state.urlText}
          onInput={(event) => store.setUrlText(event.currentTarget.value)}
          onPaste={(event) => {
            // A URL field would join the lines of a pasted list into one address.
            const text = event.clipboardData?.getData("text/plain") ?? "";
            if (addressesIn(text).length < 2) return;
            event.preventDefault();
            store.setUrlText(text.trim().replace(/\s+/g, " "));
          }}
          onKeyDown={(event) => {
            if (event.key === "Enter" && !canSubmit) store.enterAddress();
          }}
        />
        {previewLoading && <span class="spinner preview-spinner" />}
      </div>
      <ClipboardChip state={state} store={store} />
      <div class="options-row">
        <Dropdown
          caption={t`Quality`}
          label={t`Video quality`}
          values={offered?.supportedQualities}
          labelOf={qualityLabel}
          value={selectedOptions.quality}
          placeholder={previewLoading ? t`Loading…` : c("quality").t`Best`}
          disabled={previewLoading || isAudioFormat(selectedOptions.format)}
          onChoose={store.setQuality}
        />
        <Dropdown
          caption={t`Format`}
          label={t`Download format`}
          values={offered?.supportedFormats}
          groups={formatOptionGroups}
          labelOf={formatLabel}
          value={selectedOptions.format}
          placeholder={previewLoading ? t`Loading…` : "MP4"}
          disabled={previewLoading}
          onChoose={store.setFormat}
        />
        <button
          type="submit"
          class="download-button"
          aria-label={buttonLabel}
          title={buttonLabel}
          disabled={!canSubmit}
        >
          {submitting ? <span class="spinner" /> : <Download size={24} strokeWidth={1.8} />}
        </button>
      </div>
      {preview?.playlist && <PlaylistPreview state={state} store={store} />}
      {several && <AddressList state={state} />}
      {preview && !preview.playlist && (
        <div class="video-preview">
          {preview.thumbnailUrl ? (
            <img src={preview.thumbnailUrl} alt="" />
          ) : (
            <div class="preview-placeholder">
              <Play size={17} />
            </div>
          )}
          <div class="preview-copy">
            <strong title={preview.title} dir="auto">
              {preview.title}
            </strong>
            <span>{formatDuration(preview.duration) || t`Video ready`}</span>
          </div>
        </div>
      )}
      {canClip(preview) && <ClipChooser preview={preview} state={state} store={store} />}
      <KnownAddress state={state} store={store} />
      {ytDlpBusy && (
        <p class="readiness" role="status">
          <span class="spinner" aria-hidden="true" />
          {readinessLine(state.toolPercent["yt-dlp"], derive(state).previewWaiting)}
        </p>
      )}
      {state.previewError && (
        <div class="preview-error-row">
          <ErrorText
            id="url-problem"
            class="preview-error"
            text={state.previewError}
            expanded={state.previewErrorOpen}
            onToggle={store.togglePreviewError}
          />
          <button
            type="button"
            class="copy-error"
            aria-label={t`Copy error text`}
            title={t`Copy error text`}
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
