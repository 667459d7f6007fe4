// SPDX-License-Identifier: GPL-3.0-or-later
// A one-minute clip of a two-hour video served as HLS segments, beside the
// whole download of a one-minute video of the same kind: what the clip
// fetches and how long it takes, both through the engine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <sstream>

#include "core/process.hpp"
#include "downloads/download_engine.hpp"
#include "support/items.hpp"
#include "support/media_server.hpp"
#include "support/temp_dir.hpp"

namespace pellora {
namespace {

namespace fs = std::filesystem;

class NullEvents : public EventSink {
 public:
  void emit(std::string_view, std::string) override {}
};

constexpr double kLongSeconds = 7200;
constexpr double kClipStart = 3600;
constexpr double kClipSeconds = 60;

void ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"-hide_banner", "-loglevel", "error", "-y"});
  auto run = run_captured("ffmpeg", args);
  if (!run || !run->status.success())
    throw std::runtime_error("ffmpeg failed: " + (run ? run->err : run.error()));
}

// Small pictures and a low frame rate keep two hours quick to make; the
// segments are 6 seconds, as sites often cut them.
std::vector<std::string> source(double seconds) {
  return {"-f",       "lavfi",
          "-i",       "testsrc=size=192x108:rate=10",
          "-f",       "lavfi",
          "-i",       "sine=frequency=440:sample_rate=44100",
          "-t",       std::to_string(seconds),
          "-c:v",     "libx264",
          "-preset",  "ultrafast",
          "-pix_fmt", "yuv420p",
          "-g",       "60",
          "-c:a",     "aac",
          "-b:a",     "64k"};
}

struct Media {
  testing::TempDir root;
  std::optional<testing::MediaServer> server;
  std::uintmax_t segment_bytes = 0;  // of the whole long video
  Media() {
    const auto media = root / "media";
    fs::create_directories(media);
    auto hls = source(kLongSeconds);
    hls.insert(hls.end(),
               {"-f", "hls", "-hls_time", "6", "-hls_playlist_type", "vod", "-hls_segment_filename",
                (media / "long%05d.ts").string(), (media / "long.m3u8").string()});
    ffmpeg(hls);
    auto minute = source(kClipSeconds);
    minute.push_back((media / "minute.mp4").string());
    ffmpeg(minute);
    for (const auto& entry : fs::directory_iterator(media))
      if (entry.path().extension() == ".ts") segment_bytes += entry.file_size();
    server.emplace(media, 1 << 30);
    fs::create_directories(root / "data");
    fs::copy_file("/usr/bin/yt-dlp", root / "data" / "yt-dlp");
  }

  // The bytes of the segments asked for in the log's lines after `from`.
  std::uintmax_t segments_fetched(std::size_t from) const {
    std::istringstream lines(server->request_log().substr(from));
    std::uintmax_t bytes = 0;
    for (std::string line; std::getline(lines, line);) {
      const auto start = line.find(" /");
      const auto end = line.find(".ts ");
      if (start == std::string::npos || end == std::string::npos) continue;
      bytes += fs::file_size(root / "media" / line.substr(start + 2, end + 3 - start - 2));
    }
    return bytes;
  }
};

Media& media() {
  static Media made;
  return made;
}

// One download through the engine into a fresh folder; its seconds.
double download_once(Media& file, const std::string& path, std::optional<Clip> clip, int run,
                     std::string& error) {
  const auto out = file.root / ("out-" + std::to_string(run) + (clip ? "-clip" : "-whole"));
  AppSettings settings{false, out.string(), false, "chrome"};
  const DownloadOptions options{"best", "mp4", clip};
  DownloadItem record =
      testing::download_item("bench-" + std::to_string(run)).url(file.server->url(path));
  record.clip = clip;
  DownloadList downloads;
  downloads.lock()->push_back(record);
  NullEvents events;
  ProcessMap processes;
  PausedIds paused;
  auto update = [&](const DownloadItem& copy) {
    update_download_record(downloads, file.root / "data", events, copy, Durability::relaxed);
  };
  const auto start = std::chrono::steady_clock::now();
  auto final = run_download(file.root / "data" / "yt-dlp", settings, options, record, update,
                            processes, paused);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (final.status != DownloadStatus::complete) error = final.error.value_or("failed");
  fs::remove_all(out);
  return seconds;
}

// The clip and the whole minute take turns within each iteration, the
// order swapped every time.
void BM_ClipOfALongSegmentedVideo(benchmark::State& state) {
  auto& file = media();
  int run = 0;
  double clip_seconds = 0;
  double whole_seconds = 0;
  double fetched = 0;
  std::string error;
  for (auto _ : state) {
    const bool clip_first = run % 2 == 0;
    double this_clip = 0;
    for (bool clip : {clip_first, !clip_first}) {
      if (clip) {
        const auto log_from = file.server->request_log().size();
        this_clip = download_once(file, "/long.m3u8", Clip{kClipStart, kClipStart + kClipSeconds},
                                  run, error);
        clip_seconds += this_clip;
        fetched += static_cast<double>(file.segments_fetched(log_from));
      } else {
        whole_seconds += download_once(file, "/minute.mp4", std::nullopt, run, error);
      }
    }
    ++run;
    if (!error.empty()) state.SkipWithError(error.c_str());
    state.SetIterationTime(this_clip);
  }
  const double runs = static_cast<double>(state.iterations());
  const double share = static_cast<double>(file.segment_bytes) * kClipSeconds / kLongSeconds;
  state.counters["clip_s"] = clip_seconds / runs;
  state.counters["whole_minute_s"] = whole_seconds / runs;
  state.counters["fetched_vs_share"] = fetched / runs / share;
}
BENCHMARK(BM_ClipOfALongSegmentedVideo)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pellora

BENCHMARK_MAIN();
