// SPDX-License-Identifier: GPL-3.0-or-later
// What the download engine costs on top of yt-dlp, and how fast records are
// stored while several downloads report progress at once.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>

#include "commands/dispatcher.hpp"
#include "core/process.hpp"
#include "downloads/download_engine.hpp"
#include "sample_history.hpp"
#include "store/store.hpp"
#include "support/items.hpp"
#include "support/media_server.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_queue.hpp"
#include "tools/ffmpeg.hpp"

namespace pellora {
namespace {

// Two benchmarks share the engine's record storing, and this sink drops its events so that no
// listener adds to the cost. The first has threads update one shared history; the second fetches a
// generated file from a local server, once through the engine and once by a bare yt-dlp run, and
// sums time and CPU for each side. The file and server are built once and reused, while each run
// gets its own output folder, deleted after measuring.
class NullEvents : public EventSink {
 public:
  void emit(std::string_view, std::string) override {}
};

using bench::sample_history;

// Four downloads report progress into a 10,000-entry history at once.
void BM_UpdateDownloadRecord(benchmark::State& state) {
  // Static, because all four threads must work on the same folder and list.
  static testing::TempDir dir;
  static DownloadList downloads;
  static NullEvents events;
  // One thread fills the list, before the timed loop, which the library starts for all threads
  // together.
  if (state.thread_index() == 0) *downloads.lock() = sample_history(10000);
  // Threads 0 to 3 take samples 0, 10, 20 and 30, so no two report on the same one.
  DownloadItem record = bench::sample_download(static_cast<std::size_t>(state.thread_index()) * 10);
  double progress = 0;
  for (auto _ : state) {
    record.progress = progress += 0.1;
    update_download_record(downloads, dir.path(), events, record, Durability::relaxed);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpdateDownloadRecord)->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// User plus system time; 2 s and 500,000 µs give 2.5. With RUSAGE_CHILDREN the kernel counts only
// children that have ended and been waited for, so a reading taken while yt-dlp runs misses it.
double cpu_seconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct LocalFile {
  testing::TempDir root;
  // Declared after root, so it is destroyed first, while the folder it serves still exists.
  std::optional<testing::MediaServer> server;
  LocalFile() {
    std::filesystem::create_directories(root / "media");
    std::ofstream out(root / "media" / "big.mp4", std::ios::binary);
    std::string block(1 << 20, '\0');
    for (int i = 0; i < 200; ++i) {
      // The block number goes into every 64th byte, so the 200 blocks of 1 MiB differ from one
      // another.
      for (std::size_t k = 0; k < block.size(); k += 64) block[k] = static_cast<char>(i + k);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    // Flushes the last buffered bytes before the server can hand out the file.
    out.close();
    server.emplace(root / "media", 1 << 30);
    std::filesystem::create_directories(root / "data");
    std::filesystem::copy_file("/usr/bin/yt-dlp", root / "data" / "yt-dlp");
  }
};

LocalFile& local_file() {
  static LocalFile file;
  return file;
}

struct DownloadRun {
  double seconds = 0;
  double our_cpu = 0;
  double child_cpu = 0;
};

// One 200 MB download into a fresh folder, through the engine or by the same
// yt-dlp command line alone.
DownloadRun download_once(LocalFile& file, bool engine, int run, std::string& error) {
  auto out = file.root / ("out-" + std::to_string(engine) + "-" + std::to_string(run));
  AppSettings settings{false, out.string(), false, "chrome"};
  DownloadOptions options{"best", "mp4"};
  const auto url = file.server->url("/big.mp4");
  const auto yt_dlp = file.root / "data" / "yt-dlp";
  double self_before = cpu_seconds(RUSAGE_SELF), children_before = cpu_seconds(RUSAGE_CHILDREN);
  const DownloadItem record = testing::download_item("bench-" + std::to_string(run)).url(url);
  auto start = std::chrono::steady_clock::now();
  if (engine) {
    DownloadList downloads;
    downloads.lock()->push_back(record);
    NullEvents events;
    ProcessMap processes;
    PausedIds paused;
    // Storing what the engine reports counts towards its figures; the lone run has no such work.
    auto update = [&](const DownloadItem& copy) {
      update_download_record(downloads, file.root / "data", events, copy, Durability::relaxed);
    };
    auto final = run_download(yt_dlp, settings, options, record, update, processes, paused);
    if (final.status != DownloadStatus::complete) error = final.error.value_or("failed");
  } else {
    auto done = run_captured(yt_dlp, download_arguments(settings, options, record, ffmpeg_path()));
    if (!done || !done->status.success()) error = "yt-dlp alone failed";
  }
  // The engine's list and maps are already destroyed here, so their teardown is measured too.
  DownloadRun result;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.our_cpu = cpu_seconds(RUSAGE_SELF) - self_before;
  result.child_cpu = cpu_seconds(RUSAGE_CHILDREN) - children_before;
  // Comes after the readings, so deleting the download is not measured.
  std::filesystem::remove_all(out);
  return result;
}

// The engine against yt-dlp alone on the same download, taking turns within
// each iteration (first one, then the other, the order swapped every time) so
// that neither side always meets a cold or a busy disk.
void BM_DownloadThroughEngine(benchmark::State& state) {
  auto& file = local_file();
  int run = 0;
  DownloadRun engine, alone;
  std::string error;
  for (auto _ : state) {
    const bool engine_first = run % 2 == 0;
    double this_engine_run = 0;
    // Run 0 goes engine, alone; run 1 alone, engine. Four iterations give each side the first
    // place twice.
    for (bool with_engine : {engine_first, !engine_first}) {
      auto measured = download_once(file, with_engine, run, error);
      if (with_engine) this_engine_run = measured.seconds;
      auto& total = with_engine ? engine : alone;
      total.seconds += measured.seconds;
      total.our_cpu += measured.our_cpu;
      total.child_cpu += measured.child_cpu;
    }
    ++run;
    if (!error.empty()) state.SkipWithError(error.c_str());
    // Only the engine's time becomes the benchmark's own; the lone run shows up in the counters.
    state.SetIterationTime(this_engine_run);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["engine_s"] = engine.seconds / runs;
  state.counters["alone_s"] = alone.seconds / runs;
  state.counters["our_cpu_s"] = engine.our_cpu / runs;
  state.counters["ytdlp_cpu_s"] = engine.child_cpu / runs;
  // 0.5 s of ours against 10 s of yt-dlp's gives 0.05; the check avoids dividing by zero.
  state.counters["our_cpu_share"] = engine.child_cpu > 0 ? engine.our_cpu / engine.child_cpu : 0;
}
BENCHMARK(BM_DownloadThroughEngine)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pellora

BENCHMARK_MAIN();
