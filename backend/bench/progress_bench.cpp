// SPDX-License-Identifier: GPL-3.0-or-later
// What a download's progress steps cost with a long history, and how often
// they rewrite the history file; and get_app_state with an unchanged copy of
// yt-dlp beside the version run it replaces.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <thread>

#include "commands/commands.hpp"
#include "downloads/download_records.hpp"
#include "sample_history.hpp"
#include "store/store.hpp"
#include "support/items.hpp"
#include "support/temp_dir.hpp"
#include "tools/yt_dlp.hpp"

namespace pellora {
namespace {

class DroppedEvents : public EventSink {
 public:
  void emit(std::string_view, std::string payload) override { benchmark::DoNotOptimize(payload); }
};

using bench::sample_history;

double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

ino_t history_inode(const std::filesystem::path& data_dir) {
  struct stat info {};
  return ::stat((data_dir / kHistoryFile).c_str(), &info) == 0 ? info.st_ino : 0;
}

constexpr int kSteps = 1000;  // one per 0.1 %
constexpr auto kDownloadTime = std::chrono::seconds(2);

// One download of kSteps progress steps spread over kDownloadTime, in a
// history of N records: created, stepped, completed. Each history write
// replaces the file, so a new inode counts one write.
void BM_ProgressSteps(benchmark::State& state) {
  const auto records = static_cast<std::size_t>(state.range(0));
  double cpu_per_step = 0, writes = 0, allowed = 0;
  for (auto _ : state) {
    testing::TempDir dir;
    DownloadList downloads;
    DroppedEvents events;
    *downloads.lock() = sample_history(records - 1);
    DownloadItem running = testing::download_item("1800000000-1")
                               .url("https://www.example.com/watch?v=new")
                               .title("New");
    const auto start = std::chrono::steady_clock::now();
    {
      auto list = downloads.lock();
      list->insert(list->begin(), running);
      (void)persist_downloads(dir.path(), *list);
    }
    int write_count = 1;
    ino_t inode = history_inode(dir.path());
    double cpu = 0;
    for (int step = 1; step <= kSteps; ++step) {
      std::this_thread::sleep_until(start + kDownloadTime * step / kSteps);
      running.progress = step / 10.0;
      const double before = thread_cpu_seconds();
      update_download_progress(downloads, dir.path(), events, running);
      cpu += thread_cpu_seconds() - before;
      if (ino_t now = history_inode(dir.path()); now != inode) ++write_count, inode = now;
    }
    running.status = DownloadStatus::complete;
    running.progress.reset();
    update_download_record(downloads, dir.path(), events, running);
    if (history_inode(dir.path()) != inode) ++write_count;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    cpu_per_step = cpu / kSteps;
    writes = write_count;
    allowed = std::ceil(seconds) + 2;  // its seconds, plus created and complete
  }
  state.counters["cpu_per_step_s"] = cpu_per_step;
  state.counters["writes"] = writes;
  state.counters["writes_allowed"] = allowed;
}

// get_app_state with Debian's yt-dlp as an unchanged managed copy, against
// running that copy for its version, as every start used to.
void BM_AppStateUnchangedCopy(benchmark::State& state) {
  testing::TempDir dir;
  std::filesystem::copy_file("/usr/bin/yt-dlp", dir / "yt-dlp");
  CommandContext context;
  context.state = create_state(dir.path());
  (void)commands::get_app_state(context, Args("get_app_state", Json::object()));  // learns it
  for (auto _ : state) {
    auto reply = commands::get_app_state(context, Args("get_app_state", Json::object()));
    benchmark::DoNotOptimize(reply);
  }
}

void BM_VersionRun(benchmark::State& state) {
  testing::TempDir dir;
  std::filesystem::copy_file("/usr/bin/yt-dlp", dir / "yt-dlp");
  for (auto _ : state) benchmark::DoNotOptimize(installed_version(dir / "yt-dlp"));
}

BENCHMARK(BM_ProgressSteps)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppStateUnchangedCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VersionRun)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pellora

BENCHMARK_MAIN();
