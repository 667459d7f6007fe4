// SPDX-License-Identifier: GPL-3.0-or-later
// File name templates (yt-dlp's output templates) and a sample of the name
// one gives, worked out here as yt-dlp would for the fields a preview knows.
import { c, t } from "ttag";

export const defaultFileNameTemplate = "%(title).180B [%(id)s].%(ext)s";

/** Each template on offer with its label. */
export const fileNamePresets = (): ReadonlyArray<readonly [template: string, label: string]> => [
  // Translators: file name choices, each naming the parts of the name; [id] is the video's id as the site gives it.
  [defaultFileNameTemplate, t`Title [id]`],
  ["%(title).180B.%(ext)s", t`Title`],
  ["%(channel,uploader).80B – %(title).160B.%(ext)s", t`Channel – Title`],
  ["%(upload_date>%Y-%m-%d)s – %(title).180B.%(ext)s", t`Date – Title`],
];

/** The fields of yt-dlp's info that a sample uses, by yt-dlp's names. */
export type SampleFields = Partial<Record<string, string | null | undefined>>;

const field = /%%|%\(([^)]*)\)([-#0+ ]*\d*(?:\.\d+)?)([a-zA-Z])/g;
const encoder = new TextEncoder();

function cutToBytes(text: string, bytes: number): string {
  let out = "";
  let used = 0;
  for (const char of text) {
    used += encoder.encode(char).length;
    if (used > bytes) break;
    out += char;
  }
  return out;
}

function formatDate(yyyymmdd: string, format: string): string {
  const parts: Record<string, string> = {
    Y: yyyymmdd.slice(0, 4),
    y: yyyymmdd.slice(2, 4),
    m: yyyymmdd.slice(4, 6),
    d: yyyymmdd.slice(6, 8),
  };
  return format.replace(/%([Yymd%])/g, (_, code: string) => (code === "%" ? "%" : parts[code]!));
}

/**
 * The name `template` gives for these fields: alternatives ("a,b"), a
 * default ("|x"), dates ("upload_date>%Y-%m-%d") and lengths (".80B" in
 * bytes, ".80s" in characters); a missing field reads "NA", and "/" inside
 * a value cannot make a folder.
 */
export function sampleFileName(template: string, fields: SampleFields): string {
  return template.replace(field, (whole, spec: string, flags: string, type: string) => {
    if (whole === "%%") return "%";
    const bar = spec.indexOf("|");
    const fallback = bar >= 0 ? spec.slice(bar + 1) : undefined;
    const [names = "", dateFormat] = (bar >= 0 ? spec.slice(0, bar) : spec).split(">", 2);
    const found = names
      .split(",")
      .map((name) => fields[name.trim()])
      .find((value) => value != null && value !== "");
    let value = found ?? fallback ?? "NA";
    if (found != null && dateFormat && /^\d{8}$/.test(found)) value = formatDate(found, dateFormat);
    value = value.replaceAll("/", "⧸");
    const precision = /\.(\d+)$/.exec(flags);
    if (precision) {
      const limit = Number(precision[1]);
      value = type === "B" ? cutToBytes(value, limit) : [...value].slice(0, limit).join("");
    }
    return value;
  });
}

/** Stand-ins for what no preview has told yet. */
export const exampleFields = (): SampleFields => {
  // Translators: a made-up channel name, shown in a sample file name.
  const channel = c("sample").t`Harbour Films`;
  return {
    // Translators: a made-up video title, shown in a sample file name.
    title: c("sample").t`Sunset over the harbour`,
    id: "a1b2c3d4",
    channel,
    uploader: channel,
    upload_date: "20250314",
  };
};

/** The fields of a preview, with the extension of the chosen format. */
export function previewFields(
  preview: {
    title: string;
    videoId?: string | null;
    channel?: string | null;
    uploadDate?: string | null;
  } | null,
  ext: string,
): SampleFields {
  if (!preview) return { ...exampleFields(), ext };
  return {
    title: preview.title,
    id: preview.videoId,
    channel: preview.channel,
    uploader: preview.channel,
    upload_date: preview.uploadDate,
    ext,
  };
}
