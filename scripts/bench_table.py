#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Turns the JSON results of one `make bench` run into a markdown table of
ratios, each between two benchmarks measured side by side in that run.

usage: bench_table.py RESULTS_DIR  (holds <bench>.json from --benchmark_out)
"""
import json
import pathlib
import re
import sys

ANY = r"(?:/.*)?"  # Google Benchmark's suffixes (iterations:N, manual_time, ...)

# (measure, case, Pellora's benchmark, its baseline, figure compared, goal).
# Names are full-match patterns over "<executable>:<benchmark name>"; a group
# in both patterns pairs rows by its value ("{}" in the case shows it), and a
# baseline without a group stands beside every row. The figure is "time"
# (real time) or the name of a counter. The goal is the highest ratio that
# meets it, a {case key: ratio} map, or None.
SHELL = "shell_startup_bench:StartupToFirstCommand/"
BURST = "shell_startup_bench:ProgressBurst/"
SEARCH = "shell_startup_bench:SearchKeystroke/"
PAIRS = [
    ("History rewrite vs plain write of the same bytes", "{} records",
     r"store_bench:BM_PersistDownloads/(\d+)", r"store_bench:BM_PlainWrite/(\d+)", "time", None),
    ("Durable history rewrite (fsync) vs plain write", "{} records",
     r"store_bench:BM_PersistDownloadsDurable/(\d+)", r"store_bench:BM_PlainWrite/(\d+)", "time",
     None),
    ("Preview from yt-dlp's JSON vs a bare parse", "same document",
     r"preview_bench:BM_PreviewFromInfoJson" + ANY, r"preview_bench:BM_PlainParse" + ANY, "time",
     None),
    ("Start-up to first command vs a minimal WebKitGTK window", "software drawing",
     SHELL + "pellora" + ANY, SHELL + "minimal" + ANY, "time", 0.9),
    ("Memory (PSS) vs a minimal WebKitGTK window", "software drawing",
     SHELL + "pellora" + ANY, SHELL + "minimal" + ANY, "pss_MB", 0.85),
    ("Start to downloads screen vs a minimal WebKitGTK window", "{} history entries, yt-dlp copy",
     SHELL + r"history-(\d+)" + ANY, SHELL + "minimal" + ANY, "time", {"1000": 1.0}),
    ("Memory (PSS) at the downloads screen vs a minimal WebKitGTK window", "{} history entries",
     SHELL + r"history-(\d+)" + ANY, SHELL + "minimal" + ANY, "pss_MB", {"1000": 0.85}),
    ("Start to downloads screen, long history vs short", "10,000 vs 10 entries",
     SHELL + "history-10000" + ANY, SHELL + "history-10" + ANY, "time", 1.2),
    ("Memory (PSS), long history vs short", "10,000 vs 10 entries",
     SHELL + "history-10000" + ANY, SHELL + "history-10" + ANY, "pss_MB", 1.2),
    ("Web process CPU through a progress burst, long history vs short",
     "20 downloads × 5 events/s, 1,000 vs 10 entries", BURST + "burst-1000" + ANY,
     BURST + "burst-10" + ANY, "web_cpu_s", 1.2),
    ("Web process CPU through a progress burst vs the same cards with no events",
     "20 running cards, 1,000 entries", BURST + "burst-1000" + ANY, BURST + "quiet-1000" + ANY,
     "web_cpu_s", None),
    ("pause_download answer while 20 downloads report progress vs a quiet program",
     "a waiting entry, 1,000 entries", r"queue_bench:BM_PauseAnswer/busy:1" + ANY,
     r"queue_bench:BM_PauseAnswer/busy:0" + ANY, "time", 1.5),
    ("get_app_state, unchanged yt-dlp copy, vs running it for its version", "Debian's yt-dlp",
     r"progress_bench:BM_AppStateUnchangedCopy" + ANY, r"progress_bench:BM_VersionRun" + ANY,
     "time", None),
    ("get_video_preview of an RSS feed vs the same yt-dlp run alone",
     "5,000 items, Debian's yt-dlp", r"playlist_bench:BM_FeedPreviewCommand" + ANY,
     r"playlist_bench:BM_FeedYtDlpAlone" + ANY, "time", 1.1),
    ("check_watch with nothing new vs yt-dlp's flat listing alone",
     "5,000 items, Debian's yt-dlp", r"playlist_bench:BM_WatchCheckNothingNew" + ANY,
     r"playlist_bench:BM_FeedYtDlpAlone" + ANY, "time", 1.1),
    ("Memory (PSS) with a playlist preview vs a one-video preview", "5,000 entries",
     SHELL + "playlist-5000" + ANY, SHELL + "preview-1" + ANY, "pss_MB", 1.2),
    ("Browser host's hand-over to the running window vs a second start's (`pellora URL`)",
     "one address, fresh process", r"browser_handover_bench:BM_BrowserHost" + ANY,
     r"browser_handover_bench:BM_SecondStart" + ANY, "time", None),
    ("delete_downloads vs one durable write of the whole history", "8,000 of 10,000 entries",
     r"removal_bench:BM_RemoveMany" + ANY, r"removal_bench:BM_OneHistoryWrite" + ANY, "time", 2.0),
    ("restore_downloads vs one durable write of the whole history", "8,000 into 2,000 entries",
     r"removal_bench:BM_RestoreMany" + ANY, r"removal_bench:BM_OneHistoryWrite" + ANY, "time",
     None),
    ("start_downloads vs a plain write of the history it leaves", "{} items, limit 3",
     r"playlist_bench:BM_StartDownloads/(\d+)" + ANY,
     r"playlist_bench:BM_PlainWriteOfBatchHistory/(\d+)" + ANY, "time", 1.5),
    ("start_downloads vs a durable write (fsync) of the same bytes", "{} items, limit 3",
     r"playlist_bench:BM_StartDownloads/(\d+)" + ANY,
     r"playlist_bench:BM_DurableWriteOfBatchHistory/(\d+)" + ANY, "time", None),
]

# Pairs measured inside one benchmark: (measure, case, benchmark, Pellora's
# counter, the baseline's counter, goal), both in seconds or both counts.
COUNTER_PAIRS = [
    ("Download through the engine vs yt-dlp alone", "200 MB, wall time",
     r"engine_bench:BM_DownloadThroughEngine" + ANY, "engine_s", "alone_s", None),
    ("History writes in one download vs its seconds + status changes",
     "{} records, 1000 steps in 2 s",
     r"progress_bench:BM_ProgressSteps/(\d+)" + ANY, "writes", "writes_allowed", 1.0),
    ("Queue: one download's exit to the next one's start vs yt-dlp's own start-up",
     "limit 1, Debian's yt-dlp", r"queue_bench:BM_QueueHandOff" + ANY, "handoff_s",
     "ytdlp_startup_s", None),
    ("Outdated: update's end to the first repaired retry's start vs a resume's start",
     "20 failing jobs, one update", r"repair_bench:BM_OutdatedRepair" + ANY, "retry_start_s",
     "resume_start_s", None),
    ("One key in the search field, key to drawn list, long history vs short",
     "10,000 vs 10 entries, real web view, side by side", SEARCH + "side-by-side" + ANY,
     "key_10000_s", "key_10_s", 1.2),
    ("A 1-minute clip of a 2-hour HLS video vs the whole download of a 1-minute video",
     "wall time, Debian's yt-dlp", r"clip_bench:BM_ClipOfALongSegmentedVideo" + ANY, "clip_s",
     "whole_minute_s", 1.5),
]

# Figures that are ratios already, from inside one benchmark, with a goal or None.
SHARES = [
    ("CPU of the engine vs yt-dlp's own CPU, same download", "200 MB",
     r"engine_bench:BM_DownloadThroughEngine" + ANY, "our_cpu_share", None),
    ("Bytes a 1-minute clip of a 2-hour HLS video fetches vs its share of the whole",
     "6-second segments", r"clip_bench:BM_ClipOfALongSegmentedVideo" + ANY, "fetched_vs_share",
     1.2),
]

# Single figures with a goal of their own: (measure, case, benchmark, counter
# in seconds, highest value that meets the goal).
ABSOLUTE = [
    ("Our CPU per progress step", "{} records",
     r"progress_bench:BM_ProgressSteps/(\d+)" + ANY, "cpu_per_step_s", 1e-4),
    ("Our CPU per check_watch with nothing new", "5,000 items",
     r"playlist_bench:BM_WatchCheckNothingNew" + ANY, "own_cpu_s", 0.05),
    ("Our CPU per second while watches wait, none due", "{} watches",
     r"playlist_bench:BM_IdleWatches/(\d+)" + ANY, "cpu_per_s", 0.001),
    ("Queue: one download's exit to the next one's start", "limit 1, Debian's yt-dlp",
     r"queue_bench:BM_QueueHandOff" + ANY, "handoff_s", 0.1),
    ("Outdated: update's end to the first repaired retry's start", "20 failing jobs",
     r"repair_bench:BM_OutdatedRepair" + ANY, "retry_start_s", 0.1),
    ("One key in the search field, key to drawn list (median key)", "10,000 entries",
     SEARCH + "side-by-side" + ANY, "key_10000_s", 0.016),
    ("One key in the search field, key to drawn list (median key)", "10 entries",
     SEARCH + "side-by-side" + ANY, "key_10_s", 0.016),
    ("One key in the search field, key to list laid out, before drawing", "10,000 entries",
     SEARCH + "side-by-side" + ANY, "laid_out_10000_s", None),
    ("One key in the search field, key to list laid out, before drawing", "10 entries",
     SEARCH + "side-by-side" + ANY, "laid_out_10_s", None),
    ("Web process CPU per key in the search field", "10,000 entries",
     SEARCH + "side-by-side" + ANY, "web_cpu_10000_s", None),
    ("Web process CPU per key in the search field", "10 entries",
     SEARCH + "side-by-side" + ANY, "web_cpu_10_s", None),
]

# Counts with a goal of their own: (measure, case, benchmark, counter, highest
# value that meets the goal).
COUNTS = [
    ("yt-dlp processes a batch starts at once", "{} items, limit 3",
     r"playlist_bench:BM_StartDownloads/(\d+)" + ANY, "processes", 3),
    ("Update runs for downloads failing as outdated together", "20 failing jobs",
     r"repair_bench:BM_OutdatedRepair" + ANY, "update_runs", 1),
    ("Threads a batch adds", "{} items, limit 3",
     r"playlist_bench:BM_StartDownloads/(\d+)" + ANY, "threads_added", None),
]

NOT_MEASURED = "not measured (benchmark not built)"


def load(folder):
    runs = {}
    for file in sorted(pathlib.Path(folder).glob("*.json")):
        try:
            data = json.loads(file.read_text())
        except ValueError:
            continue
        for b in data.get("benchmarks", []):
            if b.get("error_occurred"):
                continue
            # Repeated benchmarks report aggregates; the median stands for them.
            if b.get("run_type") == "aggregate":
                if b.get("aggregate_name") != "median":
                    continue
                runs[f"{file.stem}:{b['run_name']}"] = b
            elif f"{file.stem}:{b['name']}" not in runs:
                runs[f"{file.stem}:{b['name']}"] = b
    return runs


def figure(b, what):
    if what != "time":
        return b.get(what)
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b.get("time_unit", "ns")]
    return b["real_time"] * scale


def show(value, what):
    if value == 0:
        return "0"
    if what == "pss_MB":
        return f"{value:.1f} MB"
    for unit, scale in (("s", 1), ("ms", 1e-3), ("µs", 1e-6)):
        if value >= scale:
            return f"{value / scale:.3g} {unit}"
    return f"{value / 1e-9:.3g} ns"


def matches(pattern, runs):
    found = []
    for name, b in runs.items():
        m = re.fullmatch(pattern, name)
        if m:
            found.append(((m.group(1) if m.groups() else ""), b))
    # Sizes in rising order, whatever order the runs were interleaved in.
    found.sort(key=lambda pair: (not pair[0].isdigit(),
                                 int(pair[0]) if pair[0].isdigit() else 0, pair[0]))
    yield from found


def goal_for(goal, key):
    return goal.get(key) if isinstance(goal, dict) else goal


def judged(value, limit, text):
    if limit is None:
        return "—", ""
    return f"≤ {text(limit)}", "" if value <= limit else "✗ missed"


def ratio_text(r):
    return f"{r:.2f}×" if r >= 0.01 else f"{r:.2g}×"


def rows(runs):
    out = []
    for measure, case, ours, base, what, goal in PAIRS:
        baselines = dict(matches(base, runs))
        found = False
        for key, b in matches(ours, runs):
            partner = baselines.get(key, baselines.get(""))
            mine, theirs = figure(b, what), partner and figure(partner, what)
            if mine is None or not theirs:
                continue
            found = True
            ratio = mine / theirs
            out.append((measure, case.format(key), show(mine, what), show(theirs, what),
                        ratio_text(ratio), *judged(ratio, goal_for(goal, key), ratio_text)))
        if not found:
            out.append((measure, "—", "—", "—", NOT_MEASURED, "—", ""))
    for measure, case, bench, mine, theirs, goal in COUNTER_PAIRS:
        hits = [(key, b) for key, b in matches(bench, runs) if b.get(mine) and b.get(theirs)]
        for key, b in hits:
            counts = "time" if mine.endswith("_s") else "count"
            shown = (lambda v: show(v, "time")) if counts == "time" else (lambda v: f"{v:.0f}")
            ratio = b[mine] / b[theirs]
            out.append((measure, case.format(key), shown(b[mine]), shown(b[theirs]),
                        ratio_text(ratio), *judged(ratio, goal_for(goal, key), ratio_text)))
        if not hits:
            out.append((measure, "—", "—", "—", NOT_MEASURED, "—", ""))
    for measure, case, ours, counter, goal in SHARES:
        hits = [b[counter] for _, b in matches(ours, runs) if counter in b]
        if not hits:
            out.append((measure, case, "—", "—", NOT_MEASURED, "—", ""))
            continue
        share = lambda v: f"{v:.3g}×"
        out.append((measure, case, "—", "—", share(hits[0]), *judged(hits[0], goal, share)))
    for measure, case, bench, counter, limit in ABSOLUTE:
        hits = [(key, b[counter]) for key, b in matches(bench, runs) if counter in b]
        for key, value in hits:
            out.append((measure, case.format(key), show(value, "time"), "—", "—",
                        *judged(value, limit, lambda v: show(v, "time"))))
        if not hits:
            out.append((measure, "—", "—", "—", NOT_MEASURED, "—", ""))
    for measure, case, bench, counter, limit in COUNTS:
        hits = [(key, b[counter]) for key, b in matches(bench, runs) if counter in b]
        for key, value in hits:
            out.append((measure, case.format(key), f"{value:.0f}", "—", "—",
                        *judged(value, limit, lambda v: f"{v:.0f}")))
        if not hits:
            out.append((measure, "—", "—", "—", NOT_MEASURED, "—", ""))
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    runs = load(sys.argv[1])
    print("| Measure | Case | Pellora | Baseline | Ratio | Goal | |")
    print("|---|---|---|---|---|---|---|")
    for row in rows(runs):
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    main()
