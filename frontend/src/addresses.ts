// SPDX-License-Identifier: GPL-3.0-or-later
// Several addresses pasted or dropped at once.
import { isHttpUrl } from "./format";
import { downloadFormats } from "./formats";

/** The http and https addresses of a text, split at white space, each once, in order. */
export function addressesIn(text: string): string[] {
  const seen = new Set<string>();
  const addresses: string[] = [];
  for (const word of text.split(/\s+/)) {
    if (!isHttpUrl(word)) continue;
    // Spellings that name the same page ("HTTPS://A.test/x", "https://a.test/x") count once.
    const key = new URL(word).href;
    if (seen.has(key)) continue;
    seen.add(key);
    addresses.push(word);
  }
  return addresses;
}

/** "videos.test/watch?v=1": what tells the addresses of a list apart. */
export function addressLabel(address: string): string {
  const url = new URL(address);
  return `${url.host}${url.pathname === "/" ? "" : url.pathname}${url.search}`;
}

/**
 * The choices for several addresses, which are not probed: those the backend
 * offers for a playlist, whose entries list no formats either.
 */
export const SEVERAL_ADDRESS_OPTIONS = {
  supportedQualities: ["best", "2160", "1440", "1080", "720", "480", "360", "240", "144"],
  supportedFormats: [...downloadFormats],
};

/**
 * An address as a person would paste it: a playlist's entry may carry
 * yt-dlp's own hand-over data in its fragment, which only yt-dlp reads.
 */
export function pastableAddress(url: string): string {
  const hash = url.indexOf("#");
  return hash >= 0 && url.startsWith("__youtubedl_smuggle=", hash + 1) ? url.slice(0, hash) : url;
}
