#!/usr/bin/env python3
"""Turns the JSON results of one `make bench` run into a markdown table of
ratios, each between two benchmarks measured side by side in that run.

usage: bench_table.py RESULTS_DIR  (holds <bench>.json from --benchmark_out)
"""
import json
import pathlib
import re
import sys

ANY = r"(?:/.*)?"  # Google Benchmark's suffixes (iterations:N, manual_time, ...)

# (measure, case, Pellora's benchmark, its baseline, figure compared). Names
# are full-match patterns over "<executable>:<benchmark name>"; a group in
# both patterns pairs rows by its value ("{}" in the case shows it). The
# figure is "time" (real time) or the name of a counter.
PAIRS = [
    ("History rewrite vs plain write of the same bytes", "{} records",
     r"store_bench:BM_PersistDownloads/(\d+)", r"store_bench:BM_PlainWrite/(\d+)", "time"),
    ("Durable history rewrite (fsync) vs plain write", "{} records",
     r"store_bench:BM_PersistDownloadsDurable/(\d+)", r"store_bench:BM_PlainWrite/(\d+)", "time"),
    ("Preview from yt-dlp's JSON vs a bare parse", "same document",
     r"preview_bench:BM_PreviewFromInfoJson" + ANY, r"preview_bench:BM_PlainParse" + ANY, "time"),
    ("Start-up to first command vs a minimal WebKitGTK window", "software drawing",
     r"shell_startup_bench:StartupToFirstCommand/pellora" + ANY,
     r"shell_startup_bench:StartupToFirstCommand/minimal" + ANY, "time"),
    ("Memory (PSS) vs a minimal WebKitGTK window", "software drawing",
     r"shell_startup_bench:StartupToFirstCommand/pellora" + ANY,
     r"shell_startup_bench:StartupToFirstCommand/minimal" + ANY, "pss_MB"),
]

# Pairs measured inside one benchmark, taking turns: (measure, case,
# benchmark, Pellora's counter, the baseline's counter), both in seconds.
COUNTER_PAIRS = [
    ("Download through the engine vs yt-dlp alone", "200 MB, wall time",
     r"engine_bench:BM_DownloadThroughEngine" + ANY, "engine_s", "alone_s"),
]

# Figures that are ratios already, from inside one benchmark.
SHARES = [
    ("CPU of the engine vs yt-dlp's own CPU, same download", "200 MB",
     r"engine_bench:BM_DownloadThroughEngine" + ANY, "our_cpu_share"),
]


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
    if what == "pss_MB":
        return f"{value:.1f} MB"
    for unit, scale in (("s", 1), ("ms", 1e-3), ("µs", 1e-6)):
        if value >= scale:
            return f"{value / scale:.3g} {unit}"
    return f"{value / 1e-9:.3g} ns"


def matches(pattern, runs):
    for name, b in runs.items():
        m = re.fullmatch(pattern, name)
        if m:
            yield (m.group(1) if m.groups() else ""), b


def rows(runs):
    out = []
    for measure, case, ours, base, what in PAIRS:
        baselines = dict(matches(base, runs))
        found = False
        for key, b in matches(ours, runs):
            partner = baselines.get(key)
            mine, theirs = figure(b, what), partner and figure(partner, what)
            if mine is None or not theirs:
                continue
            found = True
            out.append((measure, case.format(key), show(mine, what), show(theirs, what), f"{mine / theirs:.2f}×"))
        if not found:
            out.append((measure, "—", "—", "—", "not measured (benchmark not built)"))
    for measure, case, bench, mine, theirs in COUNTER_PAIRS:
        hits = [b for _, b in matches(bench, runs) if b.get(mine) and b.get(theirs)]
        if hits:
            b = hits[0]
            out.append((measure, case, show(b[mine], "time"), show(b[theirs], "time"), f"{b[mine] / b[theirs]:.2f}×"))
        else:
            out.append((measure, case, "—", "—", "not measured (benchmark not built)"))
    for measure, case, ours, counter in SHARES:
        hits = [b[counter] for _, b in matches(ours, runs) if counter in b]
        out.append((measure, case, "—", "—", f"{hits[0]:.3g}×" if hits else "not measured (benchmark not built)"))
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    runs = load(sys.argv[1])
    print("| Measure | Case | Pellora | Baseline | Ratio |")
    print("|---|---|---|---|---|")
    for row in rows(runs):
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    main()
