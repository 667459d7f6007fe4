// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/download_engine.hpp"

#include <algorithm>
#include <cctype>

#include "core/clock.hpp"
#include "core/files.hpp"
#include "core/i18n.hpp"
#include "core/secrets.hpp"
#include "core/utf8.hpp"
#include "downloads/download_control.hpp"
#include "downloads/run_folder.hpp"
#include "downloads/save_folder.hpp"
#include "inspection/download_options.hpp"
#include "inspection/inspection.hpp"
#include "store/store.hpp"
#include "tools/error_kind.hpp"
#include "tools/ffmpeg.hpp"
#include "tools/js_runtime.hpp"
#include "tools/yt_dlp.hpp"

namespace pellora {
namespace {

bool is_marker_line(std::string_view line) {
  return line.starts_with(kProgressMarker) || line.starts_with(kTitleMarker) ||
         line.starts_with(kPathMarker);
}

// The error text of a failed run. yt-dlp prints progress to stdout and its
// error to stderr, and lines of two pipes may arrive in either order, so a
// progress line read after the error must not become the error: marker lines
// are passed over unless nothing else was printed.
std::string failure_text(std::string_view output) {
  if (auto line = last_nonblank_line(output, is_marker_line)) return last_meaningful_line(*line);
  return last_meaningful_line(output);
}

// Python's regular expressions read a backslash before any character but an
// ASCII letter or digit as that character.
std::string regex_literal(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80 && !std::isalnum(byte) && c != '_') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// A playlist's entry is often a bare file, which yt-dlp names after its
// address: the listing's title is the better one, while a title the video's
// own page gives still wins. yt-dlp takes each of the three as one value.
std::vector<std::string> listing_title_arguments(const DownloadItem& record) {
  const std::string fallback = address_title(record.url);
  if (fallback.empty() || record.title.empty() || record.title == fallback ||
      fallback.contains('\0') || record.title.contains('\0') ||
      record.title == display_title(record.url))
    return {};
  std::string replacement;
  for (const char c : record.title) {
    if (c == '\\') replacement.push_back('\\');
    replacement.push_back(c);
  }
  return {"--replace-in-metadata", "title", "^" + regex_literal(fallback) + "$", replacement};
}

// A run the quit stopped waits for the next start with its progress, which
// puts it ahead of the entries that were only waiting (queue_order.hpp).
void stored_for_next_start(DownloadItem& item) {
  item.status = DownloadStatus::queued;
  if (!item.progress) item.progress = 0.0;
}

}  // namespace

std::vector<std::string> download_arguments(const AppSettings& settings,
                                            const DownloadOptions& options,
                                            const DownloadItem& record,
                                            const std::optional<std::filesystem::path>& ffmpeg,
                                            const std::vector<std::string>& js_runtime) {
  auto output = output_choices(record);
  // yt-dlp runs in the download folder (see run_download) and expands "$NAME"
  // and a leading "~" in its output template: the template names no folder
  // but the run's own, and one that could expand (an edited settings file,
  // an old record) gives way to the default.
  if (!validate_file_name_template(output.file_name_template))
    output.file_name_template = default_file_name_template();
  const auto output_template = std::filesystem::path(downloads::run_folder_name(record.id)) /
                               clip_file_name_template(output.file_name_template, record.clip);
  std::vector<std::string> args = {
      "--no-playlist",
      "--newline",
      "--no-warnings",
      "--continue",
      "--no-color",
      // --print implies --quiet, which would silence the progress template.
      "--progress",
      "--progress-template",
      "download:__PELLORA_PROGRESS__%(progress._percent_str)s|%(progress.speed)s|%(progress.eta)s",
      "--output",
      decode_utf8_lossy(output_template.native()),
      // JSON strings: a title with a line break cannot forge a marker line.
      "--print",
      "before_dl:__PELLORA_TITLE__%(title)j",
      // The planned file first, so that an unfinished entry's partial files
      // can be found; the moved file replaces it.
      "--print",
      "before_dl:__PELLORA_PATH__%(_filename)j",
      "--print",
      "after_move:__PELLORA_PATH__%(filepath)j",
  };
  if (ffmpeg) {
    args.push_back("--ffmpeg-location");
    args.push_back(decode_utf8_lossy(ffmpeg->native()));
  }
  for (auto& arg : format_arguments(options)) args.push_back(std::move(arg));
  for (auto& arg : clip_arguments(record.clip)) args.push_back(std::move(arg));
  for (auto& arg : listing_title_arguments(record)) args.push_back(std::move(arg));
  if (settings.speed_limit_kib > 0) {
    args.push_back("--limit-rate");
    args.push_back(std::to_string(settings.speed_limit_kib) + "K");
  }
  for (auto& arg : output_arguments(output, options, ffmpeg.has_value()))
    args.push_back(std::move(arg));
  for (auto& arg : audio_arguments(settings, output, options, ffmpeg.has_value()))
    args.push_back(std::move(arg));
  for (auto& arg : sponsor_block_arguments(settings, ffmpeg.has_value()))
    args.push_back(std::move(arg));
  if (settings.windows_file_names) args.emplace_back("--windows-filenames");
  for (auto& arg : cookie_arguments(settings)) args.push_back(std::move(arg));
  for (auto& arg : proxy_arguments(settings)) args.push_back(std::move(arg));
  args.insert(args.end(), js_runtime.begin(), js_runtime.end());
  for (auto& arg : extra_arguments(settings)) args.push_back(std::move(arg));
  args.push_back("--");
  args.push_back(checked_url(record.url).value_or(""));  // run_download checks it first
  return args;
}

DownloadItem run_download(const std::filesystem::path& yt_dlp, const AppSettings& settings,
                          const DownloadOptions& options, DownloadItem record,
                          const RecordUpdate& update, ProcessMap& active_processes,
                          PausedIds& paused_ids, const std::atomic<bool>* stopping) {
  auto pause_asked = [&] {
    auto paused = paused_ids.lock();
    return !paused.broken() && paused->contains(record.id);
  };
  auto stop_requested = [&] { return (stopping != nullptr && stopping->load()) || pause_asked(); };
  if (stop_requested()) {
    // Asked for as the program quits: it waits for the next start.
    record.status = pause_asked() ? DownloadStatus::paused : DownloadStatus::queued;
    return record;
  }
  // A history edited by hand is read back too: its address is checked as the page's is.
  if (auto address = checked_url(record.url); !address) {
    record.status = DownloadStatus::failed;
    record.error = address.error();
    record.error_kind = std::string(kErrorOther);
    return record;
  }

  // yt-dlp expands "$NAME" and "~" in the paths it is given: it is given
  // none, and works in the download folder by the name Pellora shows.
  const auto folder = download_folder(settings, record.subfolder);
  if (auto made = create_folder(folder); !made) {
    record.status = DownloadStatus::failed;
    record.error = made.error();
    record.error_kind = std::string(kErrorDisk);
    return record;
  }
  auto args =
      download_arguments(settings, options, record, ffmpeg_path(), js_runtime_arguments(yt_dlp));
  // Its own process group, so a kill also reaches the FFmpeg it runs.
  auto child =
      ChildProcess::spawn(yt_dlp, args, {.new_process_group = true, .working_dir = folder});
  if (!child) {
    record.status = DownloadStatus::failed;
    record.error = child.error();
    record.error_kind = std::string(kErrorOther);
    return record;
  }
  // One thread waits on both streams and the exit. Bytes that are not UTF-8
  // become U+FFFD instead of ending the read, since a reader that stopped
  // would close the pipe and kill yt-dlp on its next write.
  ChildOutput streams(*child);
  auto process = std::make_shared<Guarded<ChildProcess>>(std::move(*child));
  {
    auto map = active_processes.lock();
    if (!map.broken()) (*map)[record.id] = process;
  }
  // A pause (or the quit) that came before the registration found nothing to kill.
  if (stop_requested()) (void)process->lock()->kill();

  CollectedOutput output;
  ExitStatus status = streams.read_lines(
      [&](OutputStream stream, std::string_view line) {
        handle_download_line(record, stream, decode_utf8_lossy(line), output, update);
        // yt-dlp names files relative to the folder it works in.
        if (record.file_path && !record.file_path->empty() && !record.file_path->starts_with('/'))
          record.file_path = decode_utf8_lossy((folder / *record.file_path).native());
      },
      [&] { return process->lock()->try_wait(); });

  {
    auto map = active_processes.lock();
    if (auto entry = map->find(record.id);
        !map.broken() && entry != map->end() && entry->second == process)
      map->erase(entry);
  }
  bool pause_requested = false;
  {
    auto paused = paused_ids.lock();
    if (!paused.broken()) pause_requested = paused->erase(record.id) > 0;
  }

  const bool quitting = stopping != nullptr && stopping->load();
  record.transfer.reset();
  // A finished file is complete even when a pause came after yt-dlp's end;
  // a pause or a quit keeps the progress, which the paused card shows.
  std::expected<std::filesystem::path, std::string> finished;
  if (status.success() && record.file_path)
    finished = downloads::move_out_finished(folder, record.id, *record.file_path);
  if (status.success() && finished) {
    record.status = DownloadStatus::complete;
    record.progress = std::nullopt;
    record.downloaded_at = unix_seconds();
    if (record.file_path) record.file_path = decode_utf8_lossy(finished->native());
  } else if (status.success()) {
    record.progress = std::nullopt;
    record.status = DownloadStatus::failed;
    record.error = finished.error();
    record.error_kind = std::string(kErrorDisk);
  } else if (pause_requested) {
    record.status = DownloadStatus::paused;
  } else if (quitting) {
    stored_for_next_start(record);
  } else {
    record.progress = std::nullopt;
    record.status = DownloadStatus::failed;
    record.error = without_proxy_password(failure_text(output.text()), settings.proxy);
    record.error_kind = error_kind(output.text());
  }
  return record;
}

std::expected<void, std::string> launch_download_task(DownloadLaunch launch) {
  struct WorkerDone {
    std::shared_ptr<WorkerCount> workers;
    ~WorkerDone() {
      if (workers) workers->done();
    }
  };
  const auto services = launch.services;
  AppState& state = *services.state;
  state.workers->add();
  auto record = launch.record;
  const std::uint64_t run = launch.run;
  auto started = services.runtime->try_spawn_blocking([launch = std::move(launch)] {
    const auto& services = launch.services;
    AppState& state = *services.state;
    WorkerDone done{state.workers};
    // Progress steps are announced at once and reach the file at a pace.
    auto update = [&](const DownloadItem& copy) {
      update_download_progress(*state.downloads, state.data_dir, *services.events, copy);
    };
    auto final_record =
        run_download(launch.yt_dlp, launch.settings, launch.options, launch.record, update,
                     *state.active_processes, *state.paused_ids, state.stopping.get());
    const std::string id = final_record.id;
    // A lost connection is tried again by itself, a few times, further apart.
    std::optional<std::chrono::milliseconds> retry_wait;
    if (final_record.status == DownloadStatus::failed && final_record.error_kind == kErrorNetwork &&
        !state.stopping->load())
      retry_wait = state.retries->next_wait(id);
    if (retry_wait)
      final_record.retry_in =
          static_cast<std::uint64_t>(std::chrono::ceil<std::chrono::seconds>(*retry_wait).count());
    else
      state.retries->forget(id);
    // A site that changed under yt-dlp: one shared update, then one more try.
    bool repair = false;
    if (final_record.status == DownloadStatus::failed && final_record.error_kind == kErrorOutdated)
      repair = launch.settings.always_check_updates && !state.stopping->load() &&
               state.repair->takes(id);
    else
      state.repair->forget(id);
    final_record.updating = repair;
    // The next queued entry starts from the same write that stores this end.
    auto stored = launch.finish(services, final_record, launch.run);
    // Removed meanwhile: a stop request it left behind has nothing to resume.
    if (!stored) {
      state.paused_ids->lock()->erase(id);
      state.retries->forget(id);
    } else if (retry_wait) {
      state.retries->wait(id, *retry_wait, downloads::network_retry(services));
    } else if (repair) {
      downloads::repair_outdated(services, launch.yt_dlp, launch.settings.yt_dlp_channel, id);
    }
    if (stored && state.download_ended) state.download_ended(final_record);
    report_running(state);
    // A pause or the quit leaves the queue as the user left it; a failure
    // does not hold the choice back.
    if (stored && (final_record.status == DownloadStatus::complete ||
                   final_record.status == DownloadStatus::failed)) {
      bool done = false;
      {
        auto list = state.downloads->lock();
        done = !list.broken() && std::ranges::none_of(*list, [](const DownloadItem& item) {
          return item.status == DownloadStatus::downloading ||
                 item.status == DownloadStatus::queued;
        });
      }
      if (done && !state.stopping->load()) state.when_done->queue_done();
    }
  });
  if (started) return {};
  state.workers->done();
  // Translators: the error that follows stays as yt-dlp or the system gives it.
  const std::string reason = tr("Could not start the download: ") + started.error();
  bool owned = false;
  {
    auto list = state.downloads->lock();
    owned = end_run(state.downloads->runs, record.id, run);
  }
  state.downloads->run_ended();
  record.status = DownloadStatus::failed;
  record.error = reason;
  record.error_kind = std::string(kErrorOther);
  if (owned)
    update_download_record(*state.downloads, state.data_dir, *services.events, std::move(record),
                           Durability::durable);
  return std::unexpected(reason);
}

void stop_all_downloads(AppState& state, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // From here no worker starts yt-dlp, and one that registers its process
  // after the sweep below stops it itself.
  state.stopping->store(true);
  {
    auto map = state.active_processes->lock();
    for (auto& [id, handle] : *map) (void)handle->lock()->kill();
  }
  state.workers->wait_for_none(deadline);
  auto list = state.downloads->lock();
  if (list.broken()) return;
  bool changed = false;
  for (auto& item : *list) {
    if (item.status != DownloadStatus::downloading) continue;
    stored_for_next_start(item);
    changed = true;
  }
  if (changed) (void)persist_downloads(state.data_dir, *list, Durability::durable);
}

}  // namespace pellora
