// SPDX-License-Identifier: GPL-3.0-or-later
// The preview's choice of the whole video or a clip of it: two times typed,
// or a chapter's picked.
import { t } from "ttag";
import { chapterLabel, checkClip } from "../clip";
import type { PageState, PageStore } from "../store";
import type { VideoPreview } from "../types";
import "./ClipChooser.css";

const WHOLE = "whole";
const CLIP = "clip";
const NO_CHAPTER = "";

export function ClipChooser(props: { preview: VideoPreview; state: PageState; store: PageStore }) {
  const { preview, state, store } = props;
  const chapters = preview.chapters ?? [];
  const check = state.clipOn ? checkClip(state.clipFrom, state.clipTo, preview.duration) : null;
  // The chapter whose times the fields hold, if any.
  const chosen = chapters.findIndex(
    (chapter) =>
      check?.clip && check.clip.start === chapter.start && check.clip.end === chapter.end,
  );
  return (
    <div class="clip-chooser">
      <select
        class="clip-mode"
        aria-label={t`Part of the video`}
        value={state.clipOn ? CLIP : WHOLE}
        onChange={(event) => store.setClipOn(event.currentTarget.value === CLIP)}
      >
        <option value={WHOLE}>{t`Whole video`}</option>
        <option value={CLIP}>{t`Clip`}</option>
      </select>
      {state.clipOn && (
        <>
          <label class="clip-time">
            <span>{t`From`}</span>
            <input
              type="text"
              dir="ltr"
              spellcheck={false}
              autocomplete="off"
              placeholder="0:00"
              aria-invalid={!!check?.error}
              aria-describedby={check?.error ? "clip-error" : undefined}
              value={state.clipFrom}
              onInput={(event) => store.setClipFrom(event.currentTarget.value)}
            />
          </label>
          <label class="clip-time">
            <span>{t`To`}</span>
            <input
              type="text"
              dir="ltr"
              spellcheck={false}
              autocomplete="off"
              placeholder="1:02:03"
              aria-invalid={!!check?.error}
              aria-describedby={check?.error ? "clip-error" : undefined}
              value={state.clipTo}
              onInput={(event) => store.setClipTo(event.currentTarget.value)}
            />
          </label>
          {chapters.length > 0 && (
            <select
              class="clip-chapter"
              aria-label={t`Chapter`}
              value={chosen >= 0 ? String(chosen) : NO_CHAPTER}
              onChange={(event) => {
                const value = event.currentTarget.value;
                if (value !== NO_CHAPTER) store.chooseChapter(Number(value));
              }}
            >
              <option value={NO_CHAPTER}>{t`Pick a chapter…`}</option>
              {chapters.map((chapter, index) => (
                <option key={index} value={String(index)} dir="auto">
                  {chapterLabel(chapter, index)}
                </option>
              ))}
            </select>
          )}
          {check?.error && (
            <p id="clip-error" class="clip-error" role="alert">
              {check.error}
            </p>
          )}
        </>
      )}
    </div>
  );
}
