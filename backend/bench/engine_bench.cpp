// What the download engine costs on top of yt-dlp, and how fast records are
// stored while several downloads report progress at once.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>

#include "app/dispatcher.hpp"
#include "app/download_engine.hpp"
#include "app/store.hpp"
#include "core/process.hpp"
#include "support/media_server.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_queue.hpp"

namespace pellora {
namespace {

class NullEvents : public EventSink {
 public:
  void emit(std::string_view, std::string) override {}
};

std::vector<DownloadItem> history(std::size_t count) {
  std::vector<DownloadItem> list;
  for (std::size_t i = 0; i < count; ++i) {
    DownloadItem d;
    d.id = "1700000000-" + std::to_string(i);
    d.url = "https://www.example.com/watch?v=" + std::to_string(i);
    d.title = "Video title number " + std::to_string(i);
    d.status = "complete";
    d.downloaded_at = 1700000000 + i;
    d.quality = "1080";
    d.format = "mp4";
    list.push_back(std::move(d));
  }
  return list;
}

// Four downloads report progress into a 10,000-entry history at once.
void BM_UpdateDownloadRecord(benchmark::State& state) {
  static testing::TempDir dir;
  static DownloadList downloads;
  static NullEvents events;
  if (state.thread_index() == 0) *downloads.lock() = history(10000);
  DownloadItem record = history(10000)[static_cast<std::size_t>(state.thread_index()) * 10];
  double progress = 0;
  for (auto _ : state) {
    record.progress = progress += 0.1;
    update_download_record(downloads, dir.path(), events, record, Durability::relaxed);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpdateDownloadRecord)->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);

double cpu_seconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct LocalFile {
  testing::TempDir root;
  std::optional<testing::MediaServer> server;
  LocalFile() {
    std::filesystem::create_directories(root / "media");
    std::ofstream out(root / "media" / "big.mp4", std::ios::binary);
    std::string block(1 << 20, '\0');
    for (int i = 0; i < 200; ++i) {
      for (std::size_t k = 0; k < block.size(); k += 64) block[k] = static_cast<char>(i + k);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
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

// The same 200 MB download, through the engine and by yt-dlp alone, alternated.
void BM_DownloadThroughEngine(benchmark::State& state) {
  auto& file = local_file();
  const bool engine = state.range(0) == 1;
  int run = 0;
  double our_cpu = 0, child_cpu = 0;
  for (auto _ : state) {
    auto out = file.root / ("out-" + std::to_string(engine) + "-" + std::to_string(run++));
    AppSettings settings{false, out.string(), false, "chrome"};
    DownloadOptions options{"best", "mp4"};
    const auto url = file.server->url("/big.mp4");
    double self_before = cpu_seconds(RUSAGE_SELF), children_before = cpu_seconds(RUSAGE_CHILDREN);
    auto start = std::chrono::steady_clock::now();
    if (engine) {
      DownloadItem record;
      record.id = "bench-" + std::to_string(run);
      record.url = url;
      record.status = "downloading";
      DownloadList downloads;
      downloads.lock()->push_back(record);
      NullEvents events;
      ProcessMap processes;
      PausedIds paused;
      auto update = [&](const DownloadItem& copy) {
        update_download_record(downloads, file.root / "data", events, copy, Durability::relaxed);
      };
      auto final = run_download(file.root / "data" / "yt-dlp", settings, options, record, update,
                                processes, paused);
      if (final.status != "complete") state.SkipWithError(final.error.value_or("failed").c_str());
    } else {
      auto args = download_arguments(settings, options, url, std::nullopt);
      auto done = run_captured(file.root / "data" / "yt-dlp", args);
      if (!done || !done->status.success()) state.SkipWithError("yt-dlp alone failed");
    }
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    our_cpu += cpu_seconds(RUSAGE_SELF) - self_before;
    child_cpu += cpu_seconds(RUSAGE_CHILDREN) - children_before;
    std::filesystem::remove_all(out);
  }
  state.counters["our_cpu_s"] = our_cpu / static_cast<double>(state.iterations());
  state.counters["ytdlp_cpu_s"] = child_cpu / static_cast<double>(state.iterations());
  state.counters["our_cpu_share"] = child_cpu > 0 ? our_cpu / child_cpu : 0;
}
BENCHMARK(BM_DownloadThroughEngine)
    ->ArgName("engine")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pellora

BENCHMARK_MAIN();
