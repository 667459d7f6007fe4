// SPDX-License-Identifier: GPL-3.0-or-later
import { describe, expect, it } from "vitest";
import {
  formatDownloadedAt,
  formatDuration,
  formatLabel,
  formatProgress,
  formatRunning,
  formatSpeed,
  isHttpUrl,
  ordinal,
  qualityLabel,
  queueSummary,
  speedLimitKiB,
  speedLimitParts,
  statusLine,
} from "../src/format";
import { item } from "./fakeBridge";

// Intl puts a narrow no-break space before AM/PM in current ICU data.
const plainSpaces = (text: string) => text.replace(/\s/g, " ");

describe("formatDuration", () => {
  it.each([
    [null, ""],
    [undefined, ""],
    [0, "0:00"],
    [9, "0:09"],
    [59.9, "0:59"],
    [75, "1:15"],
    [600, "10:00"],
    [3599, "59:59"],
    [3600, "1:00:00"],
    [3725, "1:02:05"],
    [36000 + 61, "10:01:01"],
    [90061, "25:01:01"],
  ])("%s seconds read %j", (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });
});

describe("formatProgress", () => {
  it.each([
    [null, "0% downloaded"],
    [0, "0% downloaded"],
    [0.4, "0% downloaded"],
    [42.5, "43% downloaded"],
    [42.49, "42% downloaded"],
    [99.5, "100% downloaded"],
    [100, "100% downloaded"],
    [104.2, "104% downloaded"],
  ])("%s reads %j", (percent, text) => {
    expect(formatProgress(percent)).toBe(text);
  });
});

describe("formatSpeed", () => {
  it.each([
    [0, "0 B/s"],
    [850.4, "850 B/s"],
    [999.6, "1.0 kB/s"],
    [1500, "1.5 kB/s"],
    [99_940, "99.9 kB/s"],
    [250_400, "250 kB/s"],
    [2_100_000, "2.1 MB/s"],
    [12_345_678, "12.3 MB/s"],
    [3.2e9, "3.2 GB/s"],
  ])("%s bytes per second read %j", (speed, text) => {
    expect(formatSpeed(speed)).toBe(text);
  });
});

describe("formatRunning", () => {
  it.each([
    [{ progress: 42.6, speed: 2_100_000, eta: 80 }, "43% · 2.1 MB/s · 1:20 left"],
    [{ progress: 5, speed: 512_000, eta: 3725 }, "5% · 512 kB/s · 1:02:05 left"],
    [{ progress: 5, speed: null, eta: 59 }, "5% · 0:59 left"],
    [{ progress: 5, speed: 900, eta: null }, "5% · 900 B/s"],
    [{ progress: null, speed: 900, eta: 3 }, "900 B/s · 0:03 left"],
    [{ progress: 42.6, speed: null, eta: null }, "43% downloaded"],
    [{ progress: 42.6 }, "43% downloaded"],
  ])("%j reads %j", (item, text) => {
    expect(formatRunning(item)).toBe(text);
  });
});

describe("formatDownloadedAt", () => {
  it.each([0, null, undefined])("%s reads Downloaded", (seconds) => {
    expect(formatDownloadedAt(seconds)).toBe("Downloaded");
  });

  it.each([
    // 2025-01-05 15:07:42 UTC
    [1736089662, "en-US", "UTC", "Jan 5, 3:07 PM"],
    [1736089662, "en-US", "Asia/Tokyo", "Jan 6, 12:07 AM"],
    [1736089662, "en-GB", "UTC", "5 Jan, 15:07"],
    // 2024-11-30 09:05 UTC
    [1732957500, "en-US", "UTC", "Nov 30, 9:05 AM"],
  ])("%s in %s, %s reads %j", (seconds, locale, zone, text) => {
    expect(plainSpaces(formatDownloadedAt(seconds, locale, zone))).toBe(text);
  });

  it.each(["ar-EG", "fa", "bn"])("writes Latin digits in %s, whose own digits differ", (locale) => {
    const text = formatDownloadedAt(1736089662, locale, "UTC");
    expect(text).toMatch(/5/);
    expect(text.replace(/[0-9]/g, "")).not.toMatch(/\p{Nd}/u);
  });

  it("uses the web view's locale when none is given", () => {
    const text = formatDownloadedAt(1736089662);
    expect(text).not.toBe("Downloaded");
    expect(text).not.toMatch(/2025|42/);
  });
});

describe("isHttpUrl", () => {
  it.each([
    ["https://videos.test/watch?v=1", true],
    ["http://videos.test", true],
    ["HTTPS://VIDEOS.TEST/A", true],
    ["http://localhost:8080/a b", true],
    ["https://x", true],
    ["videos.test/watch?v=1", false],
    ["www.videos.test", false],
    ["ftp://videos.test/file", false],
    ["file:///home/ada/clip.mp4", false],
    ["javascript:alert(1)", false],
    ["https://", false],
    ["http//videos.test", false],
    ["", false],
  ])("%j gives %s", (text, expected) => {
    expect(isHttpUrl(text)).toBe(expected);
  });
});

describe("option labels", () => {
  it.each([
    ["best", "Best available"],
    ["1080", "1080p"],
    ["144", "144p"],
  ])("quality %s reads %s", (quality, label) => expect(qualityLabel(quality)).toBe(label));

  it.each([
    ["mp4", "MP4"],
    ["webm", "WebM"],
    ["mkv", "MKV"],
    ["mp3", "MP3"],
    ["m4a", "M4A"],
    ["opus", "Opus"],
    ["flac", "FLAC"],
    ["avi", "AVI"],
  ])("format %s reads %s", (format, label) => expect(formatLabel(format)).toBe(label));
});

describe("statusLine", () => {
  const date = formatDownloadedAt(1700000000);
  it.each([
    ["downloading without progress", item({ status: "downloading" }), "0% downloaded"],
    ["downloading", item({ status: "downloading", progress: 42.5 }), "43% downloaded"],
    [
      "downloading with speed and time left",
      item({ status: "downloading", progress: 42.5, speed: 2_100_000, eta: 80 }),
      "43% · 2.1 MB/s · 1:20 left",
    ],
    ["paused after a run", item({ status: "paused", speed: 2_100_000, eta: 80 }), "Paused"],
    ["paused with its last progress", item({ status: "paused", progress: 42.6 }), "Paused · 43%"],
    [
      "failed with a reason",
      item({ status: "failed", error: "HTTP Error 403: Forbidden" }),
      "HTTP Error 403: Forbidden",
    ],
    ["failed without a reason", item({ status: "failed", error: null }), "Download failed"],
    ["failed with an empty reason", item({ status: "failed", error: "" }), ""],
    ["complete", item(), `1080p · MP4 · ${date}`],
    ["complete at best", item({ quality: "best", format: "webm" }), `Best · WebM · ${date}`],
    ["complete as Opus", item({ format: "opus" }), `1080p · Opus · ${date}`],
    ["complete without quality", item({ quality: "" }), date],
    ["complete without format", item({ format: "" }), date],
    ["complete at time 0", item({ downloadedAt: 0 }), "1080p · MP4 · Downloaded"],
    [
      "unknown status, drawn as complete",
      item({ status: "archived", format: "mp3" }),
      `1080p · MP3 · ${date}`,
    ],
  ])("%s", (_name, download, text) => {
    expect(statusLine(download)).toBe(text);
  });

  it.each([
    ["a resumed card before its first progress", item({ status: "downloading" }), "Resuming…"],
    [
      "a resumed card once it reports",
      item({ status: "downloading", progress: 12 }),
      "12% downloaded",
    ],
  ])("%s", (_name, download, text) => {
    expect(statusLine(download, undefined, true)).toBe(text);
  });
});

describe("the queue's words", () => {
  it.each([
    [1, "1st"],
    [2, "2nd"],
    [3, "3rd"],
    [4, "4th"],
    [11, "11th"],
    [12, "12th"],
    [13, "13th"],
    [21, "21st"],
    [22, "22nd"],
    [23, "23rd"],
    [101, "101st"],
    [111, "111th"],
    [1002, "1002nd"],
  ])("%i is %s", (n, text) => expect(ordinal(n)).toBe(text));

  it.each([
    [3, "Waiting · 3rd in line"],
    [1, "Waiting · 1st in line"],
    [undefined, "Waiting"],
  ])("a waiting card %j in line reads %s", (position, text) => {
    expect(statusLine(item({ status: "queued", progress: 20 }), position)).toBe(text);
  });

  it.each([
    [2, 5, 0, "2 downloading · 5 waiting"],
    [1, 0, 4, "1 downloading"],
    [0, 3, 0, "3 waiting"],
    [0, 0, 4, "4 paused"],
    [0, 0, 0, ""],
    [0, 12_345, 0, "12345 waiting"],
  ])("%i running, %i waiting, %i paused read %j", (running, waiting, paused, text) => {
    expect(queueSummary(running, waiting, paused)).toBe(text);
  });
});

describe("speed limits", () => {
  it.each([
    [0, undefined, null],
    [-5, "KB/s", null],
    [500, undefined, { amount: 500, unit: "KB/s" }],
    [1024, undefined, { amount: 1, unit: "MB/s" }],
    [1536, undefined, { amount: 1536, unit: "KB/s" }],
    [1536, "MB/s", { amount: 1.5, unit: "MB/s" }],
    [2048, "KB/s", { amount: 2048, unit: "KB/s" }],
    [500, "MB/s", { amount: 0.49, unit: "MB/s" }],
  ] as const)("%i KiB/s in %s reads %j", (kib, unit, parts) => {
    expect(speedLimitParts(kib, unit)).toEqual(parts);
  });

  it.each([
    [500, "KB/s", 500],
    [2.5, "MB/s", 2560],
    [0.3, "KB/s", 0],
    [1.3, "MB/s", 1331],
  ] as const)("%d %s is stored as %i KiB/s", (amount, unit, kib) => {
    expect(speedLimitKiB(amount, unit)).toBe(kib);
  });
});
