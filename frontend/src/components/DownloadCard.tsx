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
  RefreshCw,
  Trash2,
  X,
} from "lucide-preact";
import { Component, type ComponentChildren } from "preact";
import { statusLine } from "../format";
import { hasFile, type PageStore } from "../store";
import type { DownloadItem } from "../types";
import { CardMenu } from "./CardMenu";
import { ErrorText } from "./ErrorText";
import { RetryLine } from "./RetryLine";
import { NoticeBody, type NoticeView } from "./Notice";
import { ROW_HEIGHT } from "./listWindow";
import "./DownloadCard.css";

// Each icon is one element tree made once: a card drawn again for another
// download skips the icons that stay, rather than building them anew.
const action = { size: 14, strokeWidth: 1.8 };
const thumb = { size: 18, strokeWidth: 1.9 };
const icons = {
  check: <Check size={10} strokeWidth={3} />,
  thumbQueued: <Hourglass {...thumb} />,
  thumbPaused: <Pause {...thumb} />,
  thumbFailed: <CircleAlert {...thumb} />,
  thumbPlay: <Play {...thumb} />,
  pause: <Pause {...action} strokeWidth={2.2} />,
  cancel: <X {...action} strokeWidth={2.2} />,
  play: <Play {...action} />,
  copy: <Copy {...action} />,
  reveal: <FolderOpen {...action} />,
  remove: <Trash2 {...action} strokeWidth={1.7} />,
  update: <RefreshCw {...action} />,
};
const spinner = <span class="spinner" />;

function Thumbnail({ item }: { item: DownloadItem }) {
  if (item.thumbnailUrl) return <img src={item.thumbnailUrl} alt="" />;
  switch (item.status) {
    case "downloading":
      return spinner;
    case "queued":
      return icons.thumbQueued;
    case "paused":
      return icons.thumbPaused;
    case "failed":
      return icons.thumbFailed;
    default:
      return icons.thumbPlay;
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

/** A card's props, as the library's row hands them on. */
export interface CardProps {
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
  // Only read to draw the texts again when the language changes.
  language: string;
  // Whether yt-dlp is updated by itself (a failure as outdated was tried again).
  updatesOn: boolean;
  store: PageStore;
  // Drawn for another search a moment ago and kept, out of sight, until the next frame.
  hidden?: boolean;
}

type ContentProps = Omit<CardProps, "position" | "size" | "hidden">;

export function DownloadCard(props: CardProps) {
  // The contents get no part of the place, or every move would draw them again.
  const { position, size, hidden, ...content } = props;
  return (
    <article
      class={`download-card${content.selected ? " selected" : ""}`}
      aria-posinset={position}
      aria-setsize={size}
      tabIndex={-1}
      hidden={hidden}
      style={{ top: `${(position - 1) * ROW_HEIGHT}px` }}
    >
      <CardContent {...content} />
    </article>
  );
}

/** Whether any prop changed, by identity: items and notices are replaced, never changed. */
export function propsDiffer<P extends object>(previous: P, next: P): boolean {
  for (const key in next) if (next[key] !== previous[key]) return true;
  for (const key in previous) if (!(key in next)) return true;
  return false;
}

// What the card shows does not follow its place: a search that moves the
// card or changes the list's length leaves it as it is.
class CardContent extends Component<ContentProps> {
  shouldComponentUpdate(next: ContentProps) {
    return propsDiffer(this.props, next);
  }
  render(props: ContentProps) {
    return cardContent(props);
  }
}

function cardContent(props: ContentProps) {
  const { item, selected, errorOpen, queuePosition, notice, store } = props;
  // Translators: in the card's labels for screen readers, ${ title } is the video's title.
  const { title, status } = item;
  const running = status === "downloading";
  // Failed for want of a network, and tried again by itself soon.
  const retryAt = status === "failed" ? item.retryAt : undefined;
  const outdated = status === "failed" && item.errorKind === "outdated";
  const updating = outdated && item.updating === true;
  const playable = hasFile(item);
  const percent = Math.min(100, Math.max(0, item.progress ?? 0));
  return (
    <>
      <label class={`download-select${running ? " locked" : ""}`}>
        <input
          type="checkbox"
          aria-label={t`Select ${title}`}
          checked={selected}
          disabled={running}
          onChange={() => store.toggleSelected(item.id)}
        />
        <span class="select-box" aria-hidden="true">
          {selected && icons.check}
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
        {retryAt !== undefined ? (
          <RetryLine at={retryAt} error={item.error} />
        ) : updating ? (
          <p class="kind-line" title={item.error ?? undefined}>
            {t`Updating yt-dlp and trying again…`}
          </p>
        ) : outdated && props.updatesOn ? (
          <p class="kind-line" title={item.error ?? undefined}>
            {t`yt-dlp is up to date. The site may have changed: try the nightly channel in Settings.`}
          </p>
        ) : status === "failed" && item.error ? (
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
        {(running || status === "queued" || retryAt !== undefined) && (
          <Action
            class="pause-action"
            label={t`Pause ${title}`}
            tip={t`Pause download`}
            run={() => store.pauseItem(item)}
          >
            {icons.pause}
          </Action>
        )}
        {(running || status === "queued") && (
          <Action
            class="cancel-action"
            label={t`Cancel ${title}`}
            tip={t`Cancel download and remove it`}
            run={() => store.cancelItem(item)}
          >
            {icons.cancel}
          </Action>
        )}
        {outdated && !updating && !props.updatesOn && (
          <Action
            class="update-action"
            label={t`Update yt-dlp and try ${title} again`}
            tip={t`Update yt-dlp and try again`}
            run={() => store.updateAndRetry(item)}
          >
            {icons.update}
          </Action>
        )}
        {(status === "paused" || status === "failed") && !updating && (
          <Action
            class="resume-action"
            label={t`Resume ${title}`}
            tip={t`Resume download`}
            run={() => store.resumeItem(item)}
          >
            {icons.play}
          </Action>
        )}
        {status === "failed" && item.error && (
          <Action
            class="copy-action"
            label={t`Copy the error of ${title}`}
            tip={t`Copy error text`}
            run={() => store.copyText(item.error ?? "")}
          >
            {icons.copy}
          </Action>
        )}
        {playable && (
          <>
            <Action
              label={t`Show ${title} in folder`}
              tip={t`Show in folder`}
              run={() => store.revealItem(item)}
            >
              {icons.reveal}
            </Action>
            <Action label={t`Play ${title}`} tip={t`Play video`} run={() => store.playItem(item)}>
              {icons.play}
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
            {icons.remove}
          </Action>
        )}
      </div>
      <CardMenu item={item} store={store} />
    </>
  );
}
