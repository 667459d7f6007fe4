#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/event_sink.hpp"
#include "core/runtime.hpp"
#include "core/unique_fd.hpp"
#include "downloads/app_state.hpp"
#include "downloads/download_records.hpp"

namespace pellora {

// Everything one download worker owns: it outlives the command that started it.
struct DownloadLaunch {
  std::shared_ptr<EventSink> events;
  std::filesystem::path data_dir;
  std::shared_ptr<DownloadList> downloads;
  std::shared_ptr<ProcessMap> active_processes;
  std::shared_ptr<PausedIds> paused_ids;
  std::filesystem::path yt_dlp;
  AppSettings settings;  // as loaded for this launch; later changes do not apply
  DownloadOptions options;
  DownloadItem record;
  std::shared_ptr<WorkerCount> workers;
  std::shared_ptr<std::atomic<bool>> stopping;
};

// yt-dlp's command line for one download; `js_runtime` is the
// "--js-runtimes" pair for this copy, or empty.
std::vector<std::string> download_arguments(const AppSettings& settings,
                                            const DownloadOptions& options, const std::string& url,
                                            const std::optional<std::filesystem::path>& ffmpeg,
                                            const std::vector<std::string>& js_runtime = {});

// Starts the worker on the runtime's blocking pool and returns at once. When
// no thread can run it, the record is stored "failed" with the one-line
// reason, which is also returned.
std::expected<void, std::string> launch_download_task(Runtime& runtime, DownloadLaunch launch);

// Runs yt-dlp to its end and returns the final record. Once `stopping` is
// set, yt-dlp is not started, or is stopped as soon as it is registered.
DownloadItem run_download(const std::filesystem::path& yt_dlp, const AppSettings& settings,
                          const DownloadOptions& options, DownloadItem record,
                          const RecordUpdate& update, ProcessMap& active_processes,
                          PausedIds& paused_ids, const std::atomic<bool>* stopping = nullptr);

// The one thing done when the program quits: every running download is
// stopped as a pause stops it (its whole process group) and stored "paused"
// with its progress, durably, before this returns, which it does within
// `limit` (a worker not done by then has its record stored "paused" here).
void stop_all_downloads(AppState& state,
                        std::chrono::milliseconds limit = std::chrono::milliseconds(1500));

}  // namespace pellora
