// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/event_sink.hpp"
#include "core/runtime.hpp"
#include "core/unique_fd.hpp"
#include "downloads/app_state.hpp"
#include "downloads/download_records.hpp"
#include "downloads/services.hpp"

namespace pellora {

// Everything one download worker owns: it outlives the command that started it.
struct DownloadLaunch {
  downloads::Services services;
  std::filesystem::path yt_dlp;
  AppSettings settings;  // as loaded for this launch; later changes do not apply
  DownloadOptions options;
  DownloadItem record;
  std::uint64_t run = 0;  // from `begin_run`, taken when the record began downloading
  // Stores the final record of run `run` and starts what may follow; false
  // when the run no longer owned the record (nothing stored or told of it).
  std::function<bool(const downloads::Services&, const DownloadItem&, std::uint64_t run)> finish;
};

// yt-dlp's command line for one download: the record gives the address, the
// folder inside the save folder and the output choices it started with;
// `js_runtime` is the "--js-runtimes" pair for this copy, or empty.
std::vector<std::string> download_arguments(const AppSettings& settings,
                                            const DownloadOptions& options,
                                            const DownloadItem& record,
                                            const std::optional<std::filesystem::path>& ffmpeg,
                                            const std::vector<std::string>& js_runtime = {});

// Starts the worker on the services' pool and returns at once. When no
// thread can run it, the record is stored "failed" with the one-line reason,
// which is also returned. A worker that ends starts the next queued entry.
std::expected<void, std::string> launch_download_task(DownloadLaunch launch);

// Runs yt-dlp to its end and returns the final record. Once `stopping` is
// set, yt-dlp is not started, or is stopped as soon as it is registered. The
// run registers its process under the record's id and, at its end, removes
// that process only: a later run of the same id keeps its own.
DownloadItem run_download(const std::filesystem::path& yt_dlp, const AppSettings& settings,
                          const DownloadOptions& options, DownloadItem record,
                          const RecordUpdate& update, ProcessMap& active_processes,
                          PausedIds& paused_ids, const std::atomic<bool>* stopping = nullptr);

// The one thing done when the program quits: every running download is
// stopped as a pause stops it (its whole process group) and stored "queued"
// with its progress, to continue first at the next start, durably, before
// this returns, which it does within `limit` (a worker not done by then has
// its record stored so here); one the user paused stays "paused".
void stop_all_downloads(AppState& state,
                        std::chrono::milliseconds limit = std::chrono::milliseconds(1500));

}  // namespace pellora
