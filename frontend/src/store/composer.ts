// SPDX-License-Identifier: GPL-3.0-or-later
// The composer: the typed address, its preview probe, the chosen options and
// the start of a download.
import { t } from "ttag";
import { addressesIn, SEVERAL_ADDRESS_OPTIONS } from "../addresses";
import { errorText } from "../bridge";
import { isHttpUrl } from "../format";
import { isYouTubeUrl, youtubeHint } from "../jsRuntime";
import type { DownloadItem, DownloadOptions, VideoPreview } from "../types";
import { canClip, checkClip, clipTimeText } from "../clip";
import { addAllStarted, batchItems, isBatch } from "./batch";
import type { StoreCore } from "./core";
import { withTickets } from "./derive";
import { noNotice, notice, type PageState } from "./state";
import { mergeWatch } from "./watches";

// The pause in typing after which a preview probe is sent.
export const PROBE_DELAY_MS = 650;
// The same words as the native side's answers to an address it cannot take.
const invalidAddress = () => t`Enter a valid video URL`;
const onlyWebAddresses = () => t`Only http and https URLs are supported`;

/** Why text that is no http or https address gets no preview. */
export function addressProblem(text: string): string {
  return /^[a-z][a-z0-9+.-]*:\/\//i.test(text) ? onlyWebAddresses() : invalidAddress();
}

/** Keeps the chosen quality and format when the new video offers them. */
export function reconcileOptions(
  options: DownloadOptions,
  preview: Pick<VideoPreview, "supportedQualities" | "supportedFormats">,
): DownloadOptions {
  const pick = (current: string, offered: string[], fallback: string) =>
    offered.includes(current) ? current : (offered[0] ?? fallback);
  return {
    quality: pick(options.quality, preview.supportedQualities, "best"),
    format: pick(options.format, preview.supportedFormats, "mp4"),
  };
}

/**
 * The composer's one start at a time: the started downloads go first and the
 * field empties once the backend has taken them; a failure keeps the field.
 */
async function start(core: StoreCore, call: () => Promise<DownloadItem[]>): Promise<void> {
  core.set({ ...noNotice, submitting: true });
  try {
    const started = await call();
    core.set((s) => ({
      downloadList: addAllStarted(s.downloadList, started),
      queueTickets: withTickets(s.queueTickets, s.downloadList, started),
      urlText: "",
      preview: null,
    }));
  } catch (error) {
    core.set(notice(errorText(error)));
  } finally {
    core.set({ submitting: false });
  }
}

/**
 * "Keep this folder up to date": the backend lists the source and watches it,
 * queueing what it lists now only when asked to. The field empties once it
 * is watched; a failure keeps the field.
 */
async function watchSource(core: StoreCore): Promise<void> {
  const { urlText, selectedOptions, watchEveryHours, watchDownloadExisting } = core.state;
  core.set({ ...noNotice, submitting: true });
  try {
    const watch = await core.backend.addWatch(
      urlText.trim(),
      selectedOptions,
      watchEveryHours,
      watchDownloadExisting,
    );
    core.set((s) => ({
      watches: mergeWatch(s.watches, watch),
      urlText: "",
      preview: null,
      keepUpToDate: false,
      watchDownloadExisting: false,
    }));
  } catch (error) {
    core.set(notice(errorText(error)));
  } finally {
    core.set({ submitting: false });
  }
}

export function composerActions(core: StoreCore) {
  let probeGeneration = 0;
  let probeTimer: ReturnType<typeof setTimeout> | undefined;
  // The address of each probe sent and not answered, by generation.
  const running = new Map<number, string>();

  // A probe runs yt-dlp for seconds: one for an address the page no longer
  // shows is stopped, not left to finish unheard.
  const cancelAllBut = (wanted: string | null) => {
    const unwanted = new Set<string>();
    for (const [generation, url] of running) {
      if (url === wanted) continue;
      running.delete(generation);
      unwanted.add(url);
    }
    for (const url of unwanted) void core.backend.cancelVideoPreview(url).catch(() => {});
  };

  /** Invalidates any earlier probe and schedules one for the current text. */
  const restartProbe = (state: PageState): PageState => {
    const generation = ++probeGeneration;
    clearTimeout(probeTimer);
    probeTimer = undefined;
    const url = state.urlText.trim();
    // Several addresses are listed, not probed as one.
    const addresses = addressesIn(url);
    const urlList = addresses.length > 1 ? addresses : [];
    const wanted = !state.ytDlpBusy && urlList.length === 0 && isHttpUrl(url) ? url : null;
    cancelAllBut(wanted);
    if (wanted !== null) {
      probeTimer = setTimeout(() => void probe(generation, wanted), PROBE_DELAY_MS);
    } else if (url && urlList.length === 0 && !isHttpUrl(url)) {
      // After the same pause: text that is no address says so at the field.
      probeTimer = setTimeout(() => {
        probeTimer = undefined;
        if (generation === probeGeneration) core.set({ previewError: addressProblem(url) });
      }, PROBE_DELAY_MS);
    }
    return {
      ...state,
      preview: null,
      clipOn: false,
      clipFrom: "",
      clipTo: "",
      previewError: "",
      previewLoading: false,
      previewErrorOpen: false,
      youtubeHintText: "",
      urlList,
      ...(urlList.length > 0 && {
        selectedOptions: reconcileOptions(state.selectedOptions, SEVERAL_ADDRESS_OPTIONS),
      }),
      playlistUnchecked: new Set<number>(),
      playlistFolder: true,
      keepUpToDate: false,
      watchDownloadExisting: false,
    };
  };

  const probe = async (generation: number, url: string): Promise<void> => {
    probeTimer = undefined;
    core.set({ previewLoading: true });
    const current = () => generation === probeGeneration;
    running.set(generation, url);
    try {
      const preview = await core.backend.getVideoPreview(url);
      if (current()) {
        core.set((s) => {
          const hint =
            !s.youtubeHintShown &&
            s.jsRuntimeStatus &&
            !s.jsRuntimeStatus.usable &&
            isYouTubeUrl(url)
              ? youtubeHint(s.jsRuntimeStatus)
              : "";
          return {
            preview,
            // A clip starts as the whole video, to be narrowed.
            clipFrom: clipTimeText(0),
            clipTo: preview.duration != null ? clipTimeText(preview.duration) : "",
            selectedOptions: reconcileOptions(s.selectedOptions, preview),
            ...(hint && { youtubeHintText: hint, youtubeHintShown: true }),
          };
        });
      }
    } catch (error) {
      // A cancelled probe's "Preview cancelled" is never current, so never shown.
      if (current()) core.set({ previewError: errorText(error) });
    } finally {
      running.delete(generation);
      if (current()) core.set({ previewLoading: false });
    }
  };

  core.react((previous, next) =>
    next.urlText !== previous.urlText || next.ytDlpBusy !== previous.ytDlpBusy
      ? restartProbe(next)
      : next,
  );
  core.onDispose(() => {
    clearTimeout(probeTimer);
    probeTimer = undefined;
    cancelAllBut(null);
  });

  let hearsTypedText = false;

  return {
    setUrlText: (urlText: string) => core.set({ urlText }),

    /**
     * Once the address field has the focus: what was typed before it could
     * take keys comes first, ahead of anything typed since.
     */
    takeEarlyTyping: () => {
      if (hearsTypedText || core.disposed) return;
      hearsTypedText = true;
      const stop = core.backend.onTypedEarly((text) =>
        core.set((s) => ({ urlText: text + s.urlText })),
      );
      core.onDispose(stop);
    },

    /**
     * Enter while Download cannot run: text that is no address reads as the
     * probe would read it, and a failed preview is probed again at once.
     */
    enterAddress: () => {
      const { urlText, ytDlpBusy, previewLoading, previewError } = core.state;
      const url = urlText.trim();
      // A list of addresses is the batch's to read.
      if (!url || ytDlpBusy || previewLoading || core.state.urlList.length > 1) return;
      if (!isHttpUrl(url)) {
        clearTimeout(probeTimer);
        core.set({ previewError: addressProblem(url), previewErrorOpen: false });
        return;
      }
      if (!previewError) return;
      const generation = ++probeGeneration;
      clearTimeout(probeTimer);
      cancelAllBut(null);
      core.set({ previewError: "", previewErrorOpen: false });
      void probe(generation, url);
    },
    setQuality: (quality: string) =>
      core.set((s) => ({ selectedOptions: { ...s.selectedOptions, quality } })),
    setFormat: (format: string) =>
      core.set((s) => ({ selectedOptions: { ...s.selectedOptions, format } })),
    setClipOn: (clipOn: boolean) => core.set({ clipOn }),
    setClipFrom: (clipFrom: string) => core.set({ clipFrom }),
    setClipTo: (clipTo: string) => core.set({ clipTo }),
    /** A chapter's times fill both fields. */
    chooseChapter: (index: number) => {
      const chapter = core.state.preview?.chapters?.[index];
      if (!chapter) return;
      core.set({
        clipOn: true,
        clipFrom: clipTimeText(chapter.start),
        clipTo: clipTimeText(chapter.end),
      });
    },
    togglePreviewError: () => core.set((s) => ({ previewErrorOpen: !s.previewErrorOpen })),

    /** A link or address dropped on the window is taken as if it had been typed. */
    dropAddress: (text: string) => {
      let address = text.trim();
      // The field is one line: several addresses stand side by side.
      if (addressesIn(address).length > 1) address = address.replace(/\s+/g, " ");
      if (address) core.set({ screen: "downloads", urlText: address });
    },

    submitDownload: async (): Promise<void> => {
      const { urlText, submitting, selectedOptions, preview } = core.state;
      if (submitting) return;
      if (preview?.playlist && core.state.keepUpToDate) return watchSource(core);
      if (isBatch(core.state)) {
        const { items, folder } = batchItems(core.state);
        if (items.length === 0) return;
        return start(core, () => core.backend.startDownloads(items, selectedOptions, folder));
      }
      const url = urlText.trim();
      if (!url) return;
      let options = selectedOptions;
      if (core.state.clipOn && canClip(preview)) {
        const checked = checkClip(core.state.clipFrom, core.state.clipTo, preview.duration);
        if (!checked.clip) return;
        options = { ...selectedOptions, clip: checked.clip };
      }
      return start(core, async () => [await core.backend.startDownload(url, options, preview)]);
    },
  };
}
