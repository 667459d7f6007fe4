// start_download, pause_download, resume_download, delete_download.
#include "commands/commands.hpp"
#include "downloads/download_engine.hpp"
#include "inspection/download_options.hpp"
#include "inspection/inspection.hpp"
#include "store/store.hpp"
#include "tools/yt_dlp.hpp"

namespace pellora::commands {

namespace {

DownloadLaunch launch_for(const CommandContext& context, std::filesystem::path yt_dlp,
                          AppSettings settings, DownloadOptions options, DownloadItem record) {
  const auto& state = *context.state;
  return DownloadLaunch{context.events,         state.data_dir,     state.downloads,
                        state.active_processes, state.paused_ids,   std::move(yt_dlp),
                        std::move(settings),    std::move(options), std::move(record),
                        state.workers,          state.stopping};
}

// The record as stored when its worker could not be started.
DownloadItem failed_launch(DownloadItem record, std::string reason) {
  record.status = DownloadStatus::failed;
  record.error = std::move(reason);
  return record;
}

// Kills the process of a running download, or, before it has one, makes
// its worker stop it as soon as it starts.
std::expected<void, std::string> stop_process(const AppState& state, const std::string& id) {
  {
    auto paused = state.paused_ids->lock();
    if (paused.broken()) return std::unexpected(kControlsUnavailable);
    paused->insert(id);
  }
  auto processes = state.active_processes->lock();
  if (processes.broken()) return std::unexpected(kControlsUnavailable);
  if (auto entry = processes->find(id); entry != processes->end()) {
    ProcessHandle handle = entry->second;
    auto process = handle->lock();
    if (process.broken()) return std::unexpected(kControlsUnavailable);
    (void)process->kill();  // the process may have ended already; the worker decides
  }
  return {};
}

}  // namespace

CommandResult start_download(const CommandContext& context, const Args& args) {
  const auto& state = *context.state;
  auto url = args.required<std::string>("url");
  if (!url) return std::unexpected(url.error());
  auto options = args.required<DownloadOptions>("options");
  if (!options) return std::unexpected(options.error());
  auto preview = args.optional<VideoPreview>("preview");
  if (!preview) return std::unexpected(preview.error());

  if (auto valid = validate_url(*url); !valid) return std::unexpected(valid.error());
  if (auto valid = validate_download_options(*options); !valid)
    return std::unexpected(valid.error());
  auto yt_dlp = ensure_binary(state.data_dir, context.release);
  if (!yt_dlp) return std::unexpected(yt_dlp.error());
  auto settings = load_settings(state.data_dir);
  if (auto made = create_folder(settings.save_directory); !made)
    return std::unexpected(made.error());

  DownloadItem record;
  record.url = *url;
  record.title = *preview ? (*preview)->title : display_title(*url);
  record.status = DownloadStatus::downloading;
  record.thumbnail_url = *preview ? (*preview)->thumbnail_url : std::nullopt;
  record.quality = options->quality;
  record.format = options->format;
  {
    auto downloads = state.downloads->lock();
    if (downloads.broken()) return std::unexpected(kHistoryUnavailable);
    // Two records must never share an id: read the clock again on a clash.
    do {
      record.downloaded_at = unix_timestamp();
      record.id = std::to_string(record.downloaded_at) + "-" + std::to_string(unique_suffix());
    } while (find_download(*downloads, record.id) != nullptr);
    downloads->insert(downloads->begin(), record);
    if (auto saved = persist_downloads(state.data_dir, *downloads); !saved)
      return std::unexpected(saved.error());
  }
  if (auto launched = launch_download_task(
          *context.runtime, launch_for(context, std::move(*yt_dlp), std::move(settings),
                                       std::move(*options), record));
      !launched)
    return reply(failed_launch(std::move(record), launched.error()));
  return reply(record);
}

CommandResult pause_download(const CommandContext& context, const Args& args) {
  const auto& state = *context.state;
  auto id = args.required<std::string>("id");
  if (!id) return std::unexpected(id.error());
  {
    auto downloads = state.downloads->lock();
    if (downloads.broken()) return std::unexpected(kHistoryUnavailable);
    bool active = std::ranges::any_of(*downloads, [&](const DownloadItem& item) {
      return item.id == *id && item.status == DownloadStatus::downloading;
    });
    if (!active) return std::unexpected("Only active downloads can be paused");
  }
  if (auto stopped = stop_process(state, *id); !stopped) return std::unexpected(stopped.error());
  return reply_null();
}

CommandResult resume_download(const CommandContext& context, const Args& args) {
  const auto& state = *context.state;
  auto id = args.required<std::string>("id");
  if (!id) return std::unexpected(id.error());
  std::optional<DownloadItem> record;
  {
    auto downloads = state.downloads->lock();
    if (downloads.broken()) return std::unexpected(kHistoryUnavailable);
    if (const DownloadItem* stored = find_download(*downloads, *id)) record = *stored;
  }
  if (!record) return std::unexpected("Download history entry was not found");
  if (record->status != DownloadStatus::paused && record->status != DownloadStatus::failed)
    return std::unexpected("Only paused or failed downloads can be resumed");
  auto yt_dlp = ensure_binary(state.data_dir, context.release);
  if (!yt_dlp) return std::unexpected(yt_dlp.error());
  auto settings = load_settings(state.data_dir);
  auto options = download_options(*record);
  record->status = DownloadStatus::downloading;
  record->progress = std::nullopt;
  record->error = std::nullopt;
  {
    auto downloads = state.downloads->lock();
    if (downloads.broken()) return std::unexpected(kHistoryUnavailable);
    // Removed meanwhile: nothing to replace, the list is written all the same.
    if (DownloadItem* stored = find_download(*downloads, *id)) *stored = *record;
    if (auto saved = persist_downloads(state.data_dir, *downloads); !saved)
      return std::unexpected(saved.error());
  }
  {
    auto paused = state.paused_ids->lock();
    if (paused.broken()) return std::unexpected(kControlsUnavailable);
    paused->erase(*id);
  }
  if (auto launched = launch_download_task(
          *context.runtime, launch_for(context, std::move(*yt_dlp), std::move(settings),
                                       std::move(options), *record));
      !launched)
    return reply(failed_launch(std::move(*record), launched.error()));
  return reply(*record);
}

CommandResult delete_download(const CommandContext& context, const Args& args) {
  const auto& state = *context.state;
  auto id = args.required<std::string>("id");
  if (!id) return std::unexpected(id.error());
  bool running = false;
  {
    auto downloads = state.downloads->lock();
    if (downloads.broken()) return std::unexpected(kHistoryUnavailable);
    const DownloadItem* item = find_download(*downloads, *id);
    running = item != nullptr && item->status == DownloadStatus::downloading;
  }
  // The transfer ends first; its worker then finds no record to store or announce.
  if (running)
    if (auto stopped = stop_process(state, *id); !stopped) return std::unexpected(stopped.error());
  auto downloads = state.downloads->lock();
  if (downloads.broken()) return std::unexpected(kHistoryUnavailable);
  auto removed =
      std::erase_if(*downloads, [&](const DownloadItem& item) { return item.id == *id; });
  if (removed == 0) return std::unexpected("Download history entry was not found");
  if (auto saved = persist_downloads(state.data_dir, *downloads); !saved)
    return std::unexpected(saved.error());
  return reply_null();
}

}  // namespace pellora::commands
