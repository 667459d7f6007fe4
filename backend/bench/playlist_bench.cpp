// SPDX-License-Identifier: GPL-3.0-or-later
// Playlists: the preview of a 5,000-item feed beside the same yt-dlp run
// alone (Debian's yt-dlp, a local server's RSS feed), a watch's check of it
// that finds nothing new beside the same, the CPU twenty idle watches cost,
// and a batch of 1,000 downloads beside a plain write of the history it
// leaves, with the number of yt-dlp processes it starts at once.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <thread>

#include "commands/commands.hpp"
#include "downloads/session.hpp"
#include "downloads/watch_timer.hpp"
#include "inspection/inspection.hpp"
#include "store/store.hpp"
#include "support/app_harness.hpp"
#include "support/media_server.hpp"
#include "support/processes.hpp"

namespace pellora {
namespace {

using testing::CommandHarness;
using testing::PrivateHome;

struct Program : PrivateHome, CommandHarness {
  explicit Program(const std::string& yt_dlp_script) {
    std::filesystem::create_directories(data_dir);
    testing::write_text_file(data_dir / "yt-dlp", yt_dlp_script, true);
    (void)save_settings(data_dir, {false, (root / "videos").string(), false, "chrome"});
    start_program();
  }
};

// A feed of 5,000 items, served for the whole run.
struct Feed {
  Program program{"#!/bin/sh\nexec /usr/bin/python3 /usr/bin/yt-dlp \"$@\"\n"};
  std::filesystem::path media = program.root / "media";
  std::unique_ptr<testing::MediaServer> server;
  std::string url;
  Feed() {
    std::filesystem::create_directories(media);
    testing::write_feed(media, "channel", "A channel", {}, "clip.mp4", 5000);
    server = std::make_unique<testing::MediaServer>(media);
    url = server->url("/feed/channel");
  }
};

Feed& feed() {
  static Feed instance;
  return instance;
}

// The CPU time this process has used, on every thread; children's is not
// counted. Unlike the wall time it barely moves with the machine's load.
double own_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_FeedPreviewCommand(benchmark::State& state) {
  auto& f = feed();
  double own_cpu = 0;
  for (auto _ : state) {
    const double before = own_cpu_seconds();
    auto answer = f.program.call("get_video_preview", {{"url", f.url}});
    own_cpu += own_cpu_seconds() - before;
    if (!answer) return state.SkipWithError(answer.error().c_str());
    benchmark::DoNotOptimize(answer->size());
  }
  state.counters["own_cpu_s"] = own_cpu / static_cast<double>(state.iterations());
}

void BM_FeedYtDlpAlone(benchmark::State& state) {
  auto& f = feed();
  const auto args = probe_arguments(f.url, AppSettings{});
  for (auto _ : state) {
    auto run = run_captured(f.program.data_dir / "yt-dlp", args);
    if (!run || !run->status.success()) return state.SkipWithError("yt-dlp failed");
    benchmark::DoNotOptimize(run->out.size());
  }
}

// A check of a watch that has seen every entry of the feed.
void BM_WatchCheckNothingNew(benchmark::State& state) {
  auto& f = feed();
  static const std::string id = [&] {
    auto watch = f.program.call("add_watch", {{"url", f.url},
                                              {"options", {{"quality", "best"}, {"format", "mp4"}}},
                                              {"everyHours", std::uint64_t{6}},
                                              {"downloadExisting", false}});
    return watch ? Json::parse(*watch).value("id", "") : "";
  }();
  if (id.empty()) return state.SkipWithError("add_watch failed");
  double own_cpu = 0;
  for (auto _ : state) {
    const double before = own_cpu_seconds();
    auto answer = f.program.call("check_watch", {{"id", id}});
    own_cpu += own_cpu_seconds() - before;
    if (!answer || *answer != "0") return state.SkipWithError("check_watch failed");
  }
  state.counters["own_cpu_s"] = own_cpu / static_cast<double>(state.iterations());
}

// The program's CPU for each second that `watches` watches, none of them
// due, wait on their timer.
void BM_IdleWatches(benchmark::State& state) {
  Program program("#!/bin/sh\nexit 1\n");
  std::vector<Watch> watches;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    Watch watch;
    watch.id = "1800000000-" + std::to_string(i);
    watch.url = "https://www.example.com/channel/" + std::to_string(i);
    watch.options = {"best", "mp4"};
    watch.last_checked_at = unix_seconds();
    watches.push_back(std::move(watch));
  }
  program.shared_state()->watches->watches = watches;
  downloads::WatchTimer timer(commands::download_services(program.context()));
  double own_cpu = 0;
  double seconds = 0;
  for (auto _ : state) {
    const double before = own_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    own_cpu += own_cpu_seconds() - before;
  }
  state.counters["cpu_per_s"] = own_cpu / seconds;
}

std::size_t thread_count() {
  std::size_t count = 0;
  DIR* tasks = opendir("/proc/self/task");
  while (dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
  closedir(tasks);
  return count;
}

// Stand-in runs that note their start and wait until stopped.
constexpr const char* kWaitingYtDlp =
    "#!/bin/sh\n"
    "[ \"$1\" = --version ] && { echo 2025.01.15; exit 0; }\n"
    "echo $$ >> \"$(dirname \"$0\")/starts\"\n"
    "exec sleep 1000\n";

std::size_t started_runs(const std::filesystem::path& data_dir) {
  std::ifstream in(data_dir / "starts");
  std::size_t lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

Json batch_args(std::size_t count) {
  Json items = Json::array();
  for (std::size_t i = 0; i < count; ++i)
    items.push_back({{"url", "https://www.example.com/watch?v=" + std::to_string(i * 7919)},
                     {"title", "A fairly ordinary video title number " + std::to_string(i)},
                     {"duration", 600 + i},
                     {"thumbnailUrl", nullptr}});
  return {{"items", items},
          {"options", {{"quality", "1080"}, {"format", "mp4"}}},
          {"folder", "A channel"}};
}

struct Batch {
  double seconds = 0;
  double own_cpu_seconds = 0;
  std::size_t processes = 0;
  double threads_added = 0;
  std::string history;  // the file it left
};

// One batch in a fresh program; only the command's answer is timed, from
// arguments already read, as the page's bridge hands them over.
std::optional<Batch> run_batch(Json args) {
  auto program = std::make_unique<Program>(kWaitingYtDlp);
  const std::size_t threads_before = thread_count();
  const double cpu_before = own_cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  auto answer = program->call("start_downloads", std::move(args));
  Batch batch;
  batch.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  batch.own_cpu_seconds = own_cpu_seconds() - cpu_before;
  if (!answer) return std::nullopt;
  // The limit's runs start; a moment later no more have.
  for (int i = 0; i < 500 && started_runs(program->data_dir) < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  batch.processes = started_runs(program->data_dir);
  batch.threads_added = static_cast<double>(thread_count()) - static_cast<double>(threads_before);
  batch.history = testing::read_text_file(program->data_dir / "downloads.json");
  downloads::shut_down(*program->shared_state());
  program->runtime.wait_idle();
  return batch;
}

void BM_StartDownloads(benchmark::State& state) {
  const Json args = batch_args(static_cast<std::size_t>(state.range(0)));
  std::optional<Batch> batch;
  double own_cpu = 0;
  for (auto _ : state) {
    batch = run_batch(args);
    if (!batch) return state.SkipWithError("start_downloads failed");
    state.SetIterationTime(batch->seconds);
    own_cpu += batch->own_cpu_seconds;
  }
  state.counters["own_cpu_s"] = own_cpu / static_cast<double>(state.iterations());
  state.counters["processes"] = static_cast<double>(batch->processes);
  state.counters["threads_added"] = batch->threads_added;
}

// The same bytes as a batch leaves them, written with nothing else, the way
// a careful program replaces a file: a new file beside it, each byte
// written, renamed over the old one. Plainly, and durably as the history is
// written (the data synced before the rename, the folder after it).
void plain_write(benchmark::State& state, bool durable) {
  static const auto batch = run_batch(batch_args(static_cast<std::size_t>(state.range(0))));
  if (!batch) return state.SkipWithError("start_downloads failed");
  const std::string_view history = batch->history;
  testing::TempDir dir;
  const auto path = dir / "downloads.json";
  const auto temporary = dir / ".downloads.json.tmp";
  for (auto _ : state) {
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    for (std::string_view left = history; !left.empty();) {
      const ssize_t n = ::write(fd, left.data(), left.size());
      if (n <= 0) return state.SkipWithError("write failed");
      left.remove_prefix(static_cast<std::size_t>(n));
    }
    if (durable) ::fdatasync(fd);
    ::close(fd);
    ::rename(temporary.c_str(), path.c_str());
    if (durable) {
      int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::fsync(folder);
      ::close(folder);
    }
  }
  state.counters["history_bytes"] = static_cast<double>(history.size());
}

void BM_PlainWriteOfBatchHistory(benchmark::State& state) { plain_write(state, false); }
void BM_DurableWriteOfBatchHistory(benchmark::State& state) { plain_write(state, true); }

BENCHMARK(BM_FeedPreviewCommand)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FeedYtDlpAlone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_WatchCheckNothingNew)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_IdleWatches)->Arg(0)->Arg(20)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartDownloads)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();
BENCHMARK(BM_PlainWriteOfBatchHistory)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DurableWriteOfBatchHistory)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pellora

BENCHMARK_MAIN();
