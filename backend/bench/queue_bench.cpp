// SPDX-License-Identifier: GPL-3.0-or-later
// What the download controls cost a user who waits on them: a pause answered
// while twenty downloads report progress, beside the same pause in a quiet
// program; and the gap between a download's end and the start of the next
// queued one, beside yt-dlp's own start-up.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "commands/commands.hpp"
#include "core/process.hpp"
#include "downloads/download_records.hpp"
#include "sample_history.hpp"
#include "store/store.hpp"
#include "support/app_harness.hpp"
#include "support/media_server.hpp"

namespace pellora {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A program with years of history already read, its commands reached as the
// page reaches them.
struct Program : testing::PrivateHome, testing::CommandHarness {
  explicit Program(const AppSettings& settings) {
    std::filesystem::create_directories(data_dir);
    std::filesystem::copy_file("/usr/bin/yt-dlp", data_dir / "yt-dlp");
    (void)save_settings(data_dir, settings);
    (void)persist_downloads(data_dir, bench::sample_history(1000));
    start_program();
  }
};

DownloadItem running_download(std::size_t i) {
  DownloadItem d = bench::sample_download(100000 + i);
  d.status = DownloadStatus::downloading;
  d.progress = 0;
  d.file_path.reset();
  d.error.reset();
  return d;
}

// Twenty downloads each report progress five times a second, through the
// function the download workers use, until stopped.
class ProgressReporters {
 public:
  ProgressReporters(AppState& state, EventSink& events) {
    for (std::size_t i = 0; i < 20; ++i)
      threads_.emplace_back([this, &state, &events, i] {
        DownloadItem record = running_download(i);
        auto next = Clock::now() + std::chrono::milliseconds(10 * i);
        std::unique_lock lock(mutex_);
        while (!cv_.wait_until(lock, next, [this] { return stop_; })) {
          lock.unlock();
          record.progress = std::fmod(*record.progress + 0.1, 100.0);
          update_download_progress(*state.downloads, state.data_dir, events, record);
          lock.lock();
          next += std::chrono::milliseconds(200);
        }
      });
  }
  ~ProgressReporters() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& thread : threads_) thread.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// pause_download of a waiting entry, from the command to its answer: the
// status change is decided under the list's lock and written durably, so it
// meets every progress write of the busy variant.
void BM_PauseAnswer(benchmark::State& state) {
  const bool busy = state.range(0) != 0;
  AppSettings settings{false, "/nonexistent/videos", false, "chrome"};
  settings.max_concurrent_downloads = 1;
  Program program(settings);
  auto shared = program.shared_state();
  DownloadItem waiting = running_download(999);
  waiting.status = DownloadStatus::queued;
  {
    auto list = shared->downloads->lock();
    for (std::size_t i = 0; i < 20; ++i) list->insert(list->begin(), running_download(i));
    list->insert(list->begin(), waiting);
  }
  std::optional<ProgressReporters> reporters;
  if (busy) reporters.emplace(*shared, *program.events);
  for (auto _ : state) {
    {
      auto list = shared->downloads->lock();
      std::ranges::find(*list, waiting.id, &DownloadItem::id)->status = DownloadStatus::queued;
    }
    const auto start = Clock::now();
    auto answer = program.call("pause_download", {{"id", waiting.id}});
    state.SetIterationTime(seconds_since(start));
    if (!answer) state.SkipWithError(answer.error().c_str());
  }
}
BENCHMARK(BM_PauseAnswer)
    ->ArgName("busy")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A stand-in for the managed yt-dlp that notes, in nanoseconds, when each
// download run starts and ends around the real one.
constexpr const char* kTimedYtDlp = R"sh(#!/bin/sh
case "$*" in *--newline*) ;; *) exec /usr/bin/yt-dlp "$@" ;; esac
echo "start $(date +%s%N)" >> "$0.log"
/usr/bin/yt-dlp "$@"
status=$?
echo "end $(date +%s%N)" >> "$0.log"
exit $status
)sh";

std::vector<std::pair<std::string, double>> timed_runs(const std::filesystem::path& log) {
  std::vector<std::pair<std::string, double>> runs;
  std::ifstream in(log);
  std::string what;
  long long nanoseconds = 0;
  while (in >> what >> nanoseconds) runs.emplace_back(what, static_cast<double>(nanoseconds) / 1e9);
  return runs;
}

// Limit 1 and two downloads: the second starts when the first ends. The gap
// from the first process's exit to the second's start, against the time
// yt-dlp itself takes to start and answer its version.
void BM_QueueHandOff(benchmark::State& state) {
  AppSettings settings{false, "", false, "chrome"};
  settings.max_concurrent_downloads = 1;
  testing::TempDir media;
  testing::make_video(media / "clip.mp4", 1);
  testing::MediaServer server(media.path(), 1 << 30);
  Program program(settings);
  settings.save_directory = (program.root / "videos").string();
  (void)program.call("save_settings", {{"settings", Json::parse(to_json(settings))}});
  const auto yt_dlp = program.data_dir / "yt-dlp";
  {
    std::filesystem::remove(yt_dlp);
    std::ofstream(yt_dlp) << kTimedYtDlp;
    std::filesystem::permissions(yt_dlp, std::filesystem::perms::owner_all);
  }
  const auto log = program.data_dir / "yt-dlp.log";
  double handoff = 0, startup = 0;
  int run = 0;
  for (auto _ : state) {
    std::filesystem::remove(log);
    std::vector<std::string> ids;
    for (const char* which : {"a", "b"}) {
      const auto name = "clip-" + std::to_string(run) + which + ".mp4";
      std::filesystem::copy_file(media / "clip.mp4", media / name);
      auto answer = program.call(
          "start_download",
          {{"url", server.url("/" + name)}, {"options", {{"quality", "best"}, {"format", "mp4"}}}});
      if (!answer) state.SkipWithError(answer.error().c_str());
      ids.push_back(Json::parse(answer.value_or(R"({"id":""})"))["id"]);
    }
    ++run;
    const auto ended = [&](const std::string& id) {
      for (auto& item : program.events_for(id))
        if (item.status == DownloadStatus::complete || item.status == DownloadStatus::failed)
          return true;
      return false;
    };
    if (!program.ui.run_until([&] { return ended(ids[0]) && ended(ids[1]); },
                              std::chrono::seconds(120))) {
      state.SkipWithError("the downloads did not end");
      break;
    }
    auto runs = timed_runs(log);
    if (runs.size() != 4 || runs[1].first != "end" || runs[2].first != "start") {
      state.SkipWithError("the runs overlapped or were not logged");
      break;
    }
    const double gap = runs[2].second - runs[1].second;
    handoff += gap;
    state.SetIterationTime(gap);

    const auto start = Clock::now();
    benchmark::DoNotOptimize(run_captured("/usr/bin/yt-dlp", {"--version"}));
    startup += seconds_since(start);
  }
  program.runtime.wait_idle();
  const double runs = static_cast<double>(state.iterations());
  state.counters["handoff_s"] = handoff / runs;
  state.counters["ytdlp_startup_s"] = startup / runs;
}
BENCHMARK(BM_QueueHandOff)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pellora

BENCHMARK_MAIN();
