// SPDX-License-Identifier: GPL-3.0-or-later
// The outside tools: the managed yt-dlp, FFmpeg and the JavaScript runtime.
import { t } from "ttag";
import { errorText } from "../bridge";
import type { StoreCore } from "./core";
import { noNotice, notice } from "./state";

/** A tool's failure is shown in its own row of the tools card. */
export const TOOL_PLACE = { "yt-dlp": "tool:yt-dlp", ffmpeg: "tool:ffmpeg", deno: "tool:deno" };

export function toolActions(core: StoreCore) {
  const { backend } = core;
  // What the last yt-dlp check asked for, so that "Try again" repeats it.
  let lastYtDlpCheck: { checkForUpdate: boolean; successNotice?: string } = {
    checkForUpdate: false,
  };

  const recheckJsRuntime = async (quietly = false): Promise<void> => {
    core.set({ jsRuntimeChecking: true });
    try {
      const jsRuntimeStatus = await backend.getJsRuntimeStatus();
      core.set({ jsRuntimeStatus });
    } catch (error) {
      if (!quietly) {
        const reason = errorText(error);
        core.set({
          ...notice(t`Could not check the JavaScript runtime: ${reason}`),
          noticePlace: TOOL_PLACE.deno,
        });
      }
    } finally {
      core.set({ jsRuntimeChecking: false });
    }
  };

  /** Fetches Deno in the background when no runtime is usable; the backend decides. */
  const provideJsRuntime = async (): Promise<void> => {
    if (core.state.jsRuntimeFetching || core.state.jsRuntimeStatus?.usable) return;
    core.set({ jsRuntimeFetching: true, jsRuntimeError: "" });
    try {
      const jsRuntimeStatus = await backend.provideJsRuntime();
      core.set({ jsRuntimeStatus });
    } catch (error) {
      core.set({ jsRuntimeError: errorText(error) });
      if (!core.state.jsRuntimeStatus) void recheckJsRuntime(true);
    } finally {
      core.set((s) => ({
        jsRuntimeFetching: false,
        toolPercent: { ...s.toolPercent, deno: undefined },
      }));
    }
  };

  /** Runs while `ytDlpBusy` is set, and clears it. */
  const runYtDlpCheck = async (checkForUpdate: boolean, successNotice?: string): Promise<void> => {
    lastYtDlpCheck = { checkForUpdate, successNotice };
    // Set again by this check's own word when it finds no network.
    core.set({ ytDlpOffline: false });
    try {
      const ytDlpVersionText = await backend.initializeYtDlp(checkForUpdate);
      // Offline, the tools row says so; "up to date" would not be true.
      core.set(
        successNotice === undefined || core.state.ytDlpOffline
          ? { ytDlpVersionText }
          : { ytDlpVersionText, ...notice(successNotice, "success") },
      );
    } catch (error) {
      core.set({ ...notice(errorText(error), "error", true), noticePlace: TOOL_PLACE["yt-dlp"] });
      if (!core.state.jsRuntimeStatus) void recheckJsRuntime(true);
      return;
    } finally {
      core.set((s) => ({
        ytDlpBusy: false,
        toolPercent: { ...s.toolPercent, "yt-dlp": undefined },
      }));
    }
    // yt-dlp is ready; the runtime (fetched first if none is usable) follows
    // without holding it up.
    void provideJsRuntime();
  };

  return {
    runYtDlpCheck,
    checkYtDlpNow: async (): Promise<void> => {
      core.set({ ytDlpBusy: true, ...noNotice });
      await runYtDlpCheck(true, "yt-dlp is up to date");
    },

    retryYtDlp: async (): Promise<void> => {
      core.set({ ytDlpBusy: true, ...noNotice });
      const { checkForUpdate, successNotice } = lastYtDlpCheck;
      await runYtDlpCheck(checkForUpdate, successNotice);
    },

    recheckFfmpeg: async (): Promise<void> => {
      core.set({ ffmpegChecking: true });
      try {
        const ffmpegStatus = await backend.getFfmpegStatus();
        core.set({ ffmpegStatus });
      } catch (error) {
        const reason = errorText(error);
        core.set({
          ...notice(t`Could not check FFmpeg: ${reason}`),
          noticePlace: TOOL_PLACE.ffmpeg,
        });
      } finally {
        core.set({ ffmpegChecking: false });
      }
    },

    recheckJsRuntime,
    provideJsRuntime,
  };
}
