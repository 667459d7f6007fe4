// SPDX-License-Identifier: GPL-3.0-or-later
// How the page speaks of the JavaScript runtime that yt-dlp needs for YouTube.
import { t } from "ttag";
import type { JsRuntimeStatus } from "./types";

export const noRuntimeLine = () => t`Not found — YouTube may offer fewer formats`;

/** "Deno 2.9.6 (managed)", "Node 22.1.0", "Node 20.20.2 is too old" or the not-found line. */
export function jsRuntimeLine(status: JsRuntimeStatus): string {
  if (!status.name) return noRuntimeLine();
  const named = `${status.name} ${status.version ?? ""}`.trim();
  // Translators: ${ named } is a JavaScript runtime and its version, as in "Node 20.20.2".
  if (!status.usable) return t`${named} is too old`;
  // Translators: ${ named } is a JavaScript runtime that Pellora fetched itself, as in "Deno 2.9.6".
  return status.managed ? t`${named} (managed)` : named;
}

/** The hint under the composer for a YouTube address while no runtime is usable. */
export function youtubeHint(status: JsRuntimeStatus): string {
  const line = jsRuntimeLine(status);
  return status.name
    ? t`JavaScript runtime: ${line} — YouTube may offer fewer formats`
    : t`JavaScript runtime: ${line}`;
}

const YOUTUBE_HOSTS = ["youtube.com", "youtu.be", "youtube-nocookie.com"];

export function isYouTubeUrl(text: string): boolean {
  let host: string;
  try {
    host = new URL(text.trim()).hostname.toLowerCase();
  } catch {
    return false;
  }
  return YOUTUBE_HOSTS.some((name) => host === name || host.endsWith(`.${name}`));
}
