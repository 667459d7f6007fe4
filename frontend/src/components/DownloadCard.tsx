// SPDX-License-Identifier: GPL-3.0-or-later
import { t } from "ttag";
import {
  Check,
  CircleAlert,
  Copy,
  FolderOpen,
  Hourglass,
  Pause,
  Play,
  Trash2,
  X,
} from "lucide-preact";
import type { ComponentChildren } from "preact";
import { statusLine } from "../format";
import { hasFile, type PageStore } from "../store";
import type { DownloadItem } from "../types";
import { CardMenu } from "./CardMenu";
import { ErrorText } from "./ErrorText";
import { NoticeBody, type NoticeView } from "./Notice";
import { ROW_HEIGHT } from "./listWindow";

const action = { size: 14, strokeWidth: 1.8 };
const thumb = { size: 18, strokeWidth: 1.9 };

function Thumbnail({ item }: { item: DownloadItem }) {
  if (item.thumbnailUrl) return <img src={item.thumbnailUrl} alt="" />;
  switch (item.status) {
    case "downloading":
      return <span class="spinner" />;
    case "queued":
      return <Hourglass {...thumb} />;
    case "paused":
      return <Pause {...thumb} />;
    case "failed":
      return <CircleAlert {...thumb} />;
    default:
      return <Play {...thumb} />;
  }
}

function Action(props: {
  class?: string;
  label: string;
  tip: string;
  run: () => Promise<void>;
  children: ComponentChildren;
}) {
  return (
    <button
      type="button"
      class={props.class}
      aria-label={props.label}
      title={props.tip}
      onClick={() => void props.run()}
    >
      {props.children}
    </button>
  );
}

export function DownloadCard(props: {
  item: DownloadItem;
  selected: boolean;
  errorOpen: boolean;
  // A waiting card's place in line.
  queuePosition: number | undefined;
  // Its place in the whole history, for assistive technology and the row's offset.
  position: number;
  size: number;
  // A notice that came from this card's own actions.
  notice: NoticeView | undefined;
  // Resumed and not yet reporting progress.
  resuming: boolean;
  store: PageStore;
}) {
  const { item, selected, errorOpen, queuePosition, position, size, notice, store } = props;
  // Translators: in the card's labels for screen readers, ${ title } is the video's title.
  const { title, status } = item;
  const running = status === "downloading";
  const playable = hasFile(item);
  const percent = Math.min(100, Math.max(0, item.progress ?? 0));
  return (
    <article
      class={`download-card${selected ? " selected" : ""}`}
      aria-posinset={position}
      aria-setsize={size}
      tabIndex={-1}
      style={{ top: `${(position - 1) * ROW_HEIGHT}px` }}
    >
      <label class={`download-select${running ? " locked" : ""}`}>
        <input
          type="checkbox"
          aria-label={t`Select ${title}`}
          checked={selected}
          disabled={running}
          onChange={() => store.toggleSelected(item.id)}
        />
        <span class="select-box" aria-hidden="true">
          {selected && <Check size={10} strokeWidth={3} />}
        </span>
      </label>
      {playable ? (
        // Like Play; the Play button stays the keyboard's way.
        <div
          class={`download-thumbnail ${status} playable`}
          title={t`Play video`}
          onClick={() => void store.playItem(item)}
        >
          <Thumbnail item={item} />
        </div>
      ) : (
        <div class={`download-thumbnail ${status}`}>
          <Thumbnail item={item} />
        </div>
      )}
      <div class="download-copy">
        <h3 title={title} dir="auto">
          {title}
        </h3>
        {status === "failed" && item.error ? (
          <ErrorText
            text={item.error}
            expanded={errorOpen}
            onToggle={() => store.toggleErrorText(item.id)}
          />
        ) : (
          <p title={playable ? item.filePath : undefined}>
            {statusLine(item, queuePosition, props.resuming)}
          </p>
        )}
        {running && (
          <div
            class="progress-track"
            role="progressbar"
            aria-label={t`Progress of ${title}`}
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={Math.round(percent)}
          >
            <span class="progress-fill" style={{ transform: `scaleX(${percent / 100})` }} />
          </div>
        )}
      </div>
      {notice && <NoticeBody view={notice} store={store} class="card-notice" />}
      <div class="download-actions">
        {(running || status === "queued") && (
          <Action
            class="pause-action"
            label={t`Pause ${title}`}
            tip={t`Pause download`}
            run={() => store.pauseItem(item)}
          >
            <Pause {...action} strokeWidth={2.2} />
          </Action>
        )}
        {(running || status === "queued") && (
          <Action
            class="cancel-action"
            label={t`Cancel ${title}`}
            tip={t`Cancel download and remove it`}
            run={() => store.cancelItem(item)}
          >
            <X {...action} strokeWidth={2.2} />
          </Action>
        )}
        {(status === "paused" || status === "failed") && (
          <Action
            class="resume-action"
            label={t`Resume ${title}`}
            tip={t`Resume download`}
            run={() => store.resumeItem(item)}
          >
            <Play {...action} />
          </Action>
        )}
        {status === "failed" && item.error && (
          <Action
            class="copy-action"
            label={t`Copy the error of ${title}`}
            tip={t`Copy error text`}
            run={() => store.copyText(item.error ?? "")}
          >
            <Copy {...action} />
          </Action>
        )}
        {playable && (
          <>
            <Action
              label={t`Show ${title} in folder`}
              tip={t`Show in folder`}
              run={() => store.revealItem(item)}
            >
              <FolderOpen {...action} />
            </Action>
            <Action label={t`Play ${title}`} tip={t`Play video`} run={() => store.playItem(item)}>
              <Play {...action} />
            </Action>
          </>
        )}
        {!running && status !== "queued" && (
          <Action
            class="delete-action"
            label={t`Remove ${title} from history`}
            tip={t`Remove from history (keeps the file)`}
            run={() => store.removeItem(item)}
          >
            <Trash2 {...action} strokeWidth={1.7} />
          </Action>
        )}
      </div>
      <CardMenu item={item} store={store} />
    </article>
  );
}
