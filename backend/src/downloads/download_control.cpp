// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/download_control.hpp"

#include <algorithm>
#include <iterator>
#include <ranges>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "core/clock.hpp"
#include "core/i18n.hpp"
#include "downloads/download_engine.hpp"
#include "downloads/download_hours.hpp"
#include "downloads/download_records.hpp"
#include "downloads/save_folder.hpp"
#include "inspection/download_options.hpp"
#include "inspection/inspection.hpp"
#include "store/store.hpp"
#include "tools/error_kind.hpp"
#include "tools/yt_dlp.hpp"

namespace pellora::downloads {
namespace {

constexpr const char* kNotFound = N_("Download history entry was not found");
constexpr const char* kNotResumable = N_("Only paused or failed downloads can be resumed");

constexpr const char* kStillStopping =
    N_("This download is still stopping. Try again in a moment.");

bool resumable(const DownloadItem& item) {
  return item.status == DownloadStatus::paused || item.status == DownloadStatus::failed;
}

std::expected<std::vector<DownloadItem>, std::string> resume_ids(
    const Services& services, const std::vector<std::string>& ids, bool any_hour);

DownloadLaunch launch_for(const Services& services, const std::filesystem::path& yt_dlp,
                          const AppSettings& settings, const DownloadOptions& options,
                          const DownloadItem& record, std::uint64_t run) {
  return DownloadLaunch{services, yt_dlp, settings, options, record, run, finish};
}

// A record that starts running gets a run number (the list's lock held).
struct Start {
  DownloadItem record;
  std::uint64_t run = 0;  // 0: it waits, or was stopped
};

std::vector<Start> with_runs(DownloadList& list, std::vector<DownloadItem> records) {
  std::vector<Start> starts;
  starts.reserve(records.size());
  for (auto& record : records) {
    const std::uint64_t run =
        record.status == DownloadStatus::downloading ? begin_run(list.runs, record.id) : 0;
    starts.push_back({std::move(record), run});
  }
  return starts;
}

// Writes a snapshot taken under the lock, then tells the page of each record
// that still stands as written (the `ended` one first), and starts those that run.
void store_and_start(const Services& services, const HistorySnapshot& snapshot,
                     const std::vector<Start>& changed, const std::filesystem::path& yt_dlp,
                     const AppSettings& settings, bool announce,
                     const DownloadItem* ended = nullptr) {
  AppState& state = *services.state;
  (void)write_history(snapshot, Durability::durable);
  if (ended != nullptr) announce_status(*state.downloads, *services.events, *ended);
  for (const auto& [item, run] : changed) {
    if (announce) announce_status(*state.downloads, *services.events, item);
    if (run == 0) continue;
    (void)launch_download_task(
        launch_for(services, yt_dlp, settings, download_options(item), item, run));
  }
  report_running(state);
}

}  // namespace

std::expected<void, std::string> stop_process(AppState& state, const std::string& id) {
  {
    auto paused = state.paused_ids->lock();
    if (paused.broken()) return std::unexpected(std::string(kControlsUnavailable));
    paused->insert(id);
  }
  auto processes = state.active_processes->lock();
  if (processes.broken()) return std::unexpected(std::string(kControlsUnavailable));
  if (auto entry = processes->find(id); entry != processes->end()) {
    ProcessHandle handle = entry->second;
    auto process = handle->lock();
    if (process.broken()) return std::unexpected(std::string(kControlsUnavailable));
    (void)process->kill();  // the process may have ended already; the worker decides
  }
  return {};
}

std::expected<DownloadItem, std::string> add(const Services& services, const std::string& url,
                                             const DownloadOptions& options,
                                             const std::optional<VideoPreview>& preview) {
  PlaylistEntry item;
  item.url = url;
  if (preview) {
    item.title = preview->title;
    item.thumbnail_url = preview->thumbnail_url;
  }
  auto added = add_many(services, {std::move(item)}, options, std::nullopt);
  if (!added) return std::unexpected(added.error());
  return std::move(added->first);
}

namespace {

// Answers this long are made on a thread of their own, beside the write.
constexpr std::size_t kAnswerMadeAside = 64 * 1024;

// The records' answer: their text in the history just written, without its
// layout, a record changed since then (by index, in order) written anew.
std::string records_json(const HistorySnapshot& snapshot,
                         const std::vector<std::pair<std::size_t, DownloadItem>>& changed) {
  const auto& ends = snapshot.leading_ends;
  const std::string_view text = snapshot.text;
  std::string json;
  json.reserve(ends.empty() ? 2 : ends.back());
  json.push_back('[');
  std::size_t from = 1;  // after the "["
  for (const auto& [index, record] : changed) {
    const std::size_t start = index == 0 ? 1 : ends[index - 1];
    append_compact_json(json, text.substr(from, start - from));
    if (index > 0) json.push_back(',');
    json += to_json(record);
    from = ends[index];
  }
  if (!ends.empty()) append_compact_json(json, text.substr(from, ends.back() - from));
  json.push_back(']');
  return json;
}

}  // namespace

std::expected<AddedRecords, std::string> add_many(const Services& services,
                                                  std::vector<PlaylistEntry> items,
                                                  const DownloadOptions& options,
                                                  const std::optional<std::string>& folder,
                                                  const std::optional<OutputChoices>& kept) {
  AppState& state = *services.state;
  auto yt_dlp = services.yt_dlp();
  if (!yt_dlp) return std::unexpected(yt_dlp.error());
  auto settings = load_settings(state.data_dir);
  const std::optional<std::string> subfolder =
      folder ? std::optional(safe_folder_name(*folder)) : std::nullopt;
  if (auto made = create_folder(download_folder(settings, subfolder)); !made)
    return std::unexpected(made.error());

  std::vector<DownloadItem> records;
  // Room for the history too, which then moves in behind the records: the
  // list's length now is a hint, as it may grow before it is held again.
  std::size_t listed = 0;
  if (auto list = state.downloads->lock(); !list.broken()) listed = list->size();
  records.reserve(items.size() + listed);
  const OutputChoices choices = kept ? *kept : output_choices(settings);
  for (auto& item : items) {
    DownloadItem& record = records.emplace_back();
    record.title = item.title ? std::move(*item.title) : display_title(item.url);
    record.url = std::move(item.url);
    record.thumbnail_url = std::move(item.thumbnail_url);
    record.quality = options.quality;
    record.format = options.format;
    record.clip = options.clip;
    record.subfolder = subfolder;
    keep_output_choices(record, choices);
  }
  AddedRecords added;
  // The records that take a slot, by index, with their runs; the rest are
  // moved into the list.
  std::vector<std::pair<std::size_t, Start>> starting;
  std::optional<HistorySnapshot> snapshot;
  // The answer is made while the disk syncs; only a record that then fails
  // to start is written anew.
  std::string answer;
  {
    auto downloads = state.downloads->lock();
    if (downloads.broken()) return std::unexpected(std::string(kHistoryUnavailable));
    std::size_t running = running_count(*downloads);
    const std::size_t limit = limit_now(settings, state.clock());
    // Views of ids that stay put while the list is held (the records' own:
    // none is added to them before the history moves in).
    std::unordered_set<std::string_view> taken;
    taken.reserve(downloads->size() + records.size());
    for (const auto& existing : *downloads) taken.insert(existing.id);
    const std::uint64_t now = unix_seconds();
    auto& queue = state.downloads->queue;
    for (std::size_t i = 0; i < records.size(); ++i) {
      DownloadItem& record = records[i];
      record.id = fresh_id(taken);
      taken.insert(record.id);
      record.downloaded_at = now;
      take_slot_or_wait(record, running, limit, queue);
      if (record.status == DownloadStatus::downloading) starting.emplace_back(i, Start{record});
    }
    added.first = records.front();
    // The history moves in behind the records rather than both into a new list.
    const std::size_t count = records.size();
    records.insert(records.end(), std::make_move_iterator(downloads->begin()),
                   std::make_move_iterator(downloads->end()));
    downloads->swap(records);
    snapshot = snapshot_history(state.data_dir, *downloads, count);
    {
      std::optional<std::jthread> compacting;
      if (snapshot->leading_ends.back() >= kAnswerMadeAside) {
        try {
          compacting.emplace([&] { answer = records_json(*snapshot, {}); });
        } catch (const std::system_error&) {
          // No thread to spare: made after the write.
        }
      }
      // Written with the lock held: no later snapshot can carry records that
      // a failed write takes back.
      auto saved = write_history(*snapshot, Durability::durable);
      compacting.reset();
      if (!saved) {
        for (auto it = downloads->begin(); it != downloads->begin() + count; ++it)
          queue.issued.erase(it->id);
        downloads->erase(downloads->begin(), downloads->begin() + count);
        return std::unexpected(saved.error());
      }
    }
    for (auto& [index, start] : starting)
      start.run = begin_run(state.downloads->runs, start.record.id);
  }
  // Only a record that could not start differs from the history just written.
  std::vector<std::pair<std::size_t, DownloadItem>> changed;
  for (auto& [index, start] : starting) {
    if (auto launched = launch_download_task(
            launch_for(services, *yt_dlp, settings, options, start.record, start.run));
        !launched) {
      DownloadItem& record = start.record;
      record.status = DownloadStatus::failed;
      record.error = launched.error();
      record.error_kind = std::string(kErrorOther);
      if (index == 0) added.first = record;
      changed.emplace_back(index, std::move(record));
    }
  }
  if (!starting.empty()) report_running(state);
  added.json =
      changed.empty() && !answer.empty() ? std::move(answer) : records_json(*snapshot, changed);
  return added;
}

std::expected<std::optional<DownloadItem>, std::string> pause(const Services& services,
                                                              const std::string& id) {
  {
    auto list = services.state->downloads->lock();
    if (list.broken()) return std::unexpected(std::string(kHistoryUnavailable));
    const DownloadItem* item = find_download(*list, id);
    if (item == nullptr ||
        (item->status != DownloadStatus::downloading && item->status != DownloadStatus::queued &&
         !(item->status == DownloadStatus::failed && services.state->retries->waiting(id))))
      return std::unexpected(tr("Only active downloads can be paused"));
  }
  // A running one changes when its worker stores the pause; a queued one now.
  auto paused = pause_many(services, {id});
  if (!paused) return std::unexpected(paused.error());
  if (paused->empty()) return std::nullopt;
  return paused->front();
}

std::expected<std::vector<DownloadItem>, std::string> pause_many(
    const Services& services, const std::vector<std::string>& ids) {
  AppState& state = *services.state;
  std::vector<DownloadItem> changed;
  std::vector<std::string> running;
  {
    auto list = state.downloads->lock();
    if (list.broken()) return std::unexpected(std::string(kHistoryUnavailable));
    for (const auto& id : ids) {
      const DownloadItem* item = find_download(*list, id);
      if (item == nullptr) continue;
      if (item->status == DownloadStatus::downloading)
        running.push_back(id);
      else if (item->status == DownloadStatus::queued ||
               (item->status == DownloadStatus::failed && state.retries->waiting(id)))
        changed.push_back(*item);
    }
    if (!changed.empty()) {
      for (const auto& before : changed) {
        DownloadItem* item = find_download(*list, before.id);
        item->status = DownloadStatus::paused;
        item->error = std::nullopt;
        item->error_kind = std::nullopt;
      }
      // Written with the lock held, so that a failed write can be taken back.
      auto saved = write_history(snapshot_history(state.data_dir, *list), Durability::durable);
      if (!saved) {
        for (const auto& before : changed) *find_download(*list, before.id) = before;
        return std::unexpected(saved.error());
      }
      for (auto& item : changed) {
        item.status = DownloadStatus::paused;
        item.error = std::nullopt;
        item.error_kind = std::nullopt;
        state.downloads->queue.issued.erase(item.id);
        // A pause ends the waits for the network too.
        state.retries->forget(item.id);
      }
    }
  }
  for (const auto& id : running)
    if (auto stopped = stop_process(state, id); !stopped) return std::unexpected(stopped.error());
  for (const auto& item : changed) announce_status(*state.downloads, *services.events, item);
  return changed;
}

std::expected<DownloadItem, std::string> resume(const Services& services, const std::string& id) {
  {
    auto list = services.state->downloads->lock();
    if (list.broken()) return std::unexpected(std::string(kHistoryUnavailable));
    const DownloadItem* item = find_download(*list, id);
    if (item == nullptr) return std::unexpected(tr(kNotFound));
    if (!resumable(*item)) return std::unexpected(tr(kNotResumable));
  }
  auto resumed = resume_ids(services, {id}, /*any_hour=*/true);
  if (!resumed) return std::unexpected(resumed.error());
  if (resumed->empty()) {
    auto list = services.state->downloads->lock();
    const DownloadItem* item = find_download(*list, id);
    if (item != nullptr && resumable(*item) && services.state->downloads->runs.live.contains(id))
      return std::unexpected(tr(kStillStopping));
    // Another resume took it between the two looks.
    return std::unexpected(tr(kNotResumable));
  }
  return resumed->front();
}

std::expected<std::vector<DownloadItem>, std::string> resume_many(
    const Services& services, const std::vector<std::string>& ids) {
  return resume_ids(services, ids, /*any_hour=*/false);
}

namespace {

std::expected<std::vector<DownloadItem>, std::string> resume_ids(
    const Services& services, const std::vector<std::string>& ids, bool any_hour) {
  AppState& state = *services.state;
  auto yt_dlp = services.yt_dlp();
  if (!yt_dlp) return std::unexpected(yt_dlp.error());
  auto settings = load_settings(state.data_dir);
  // A stopped run that is still ending would write the same partial files:
  // its entry waits for it, or, when it does not end in time, stays as it is.
  std::vector<std::string> ending;
  {
    auto list = state.downloads->lock();
    for (const auto& id : ids)
      if (const DownloadItem* item = find_download(*list, id);
          item != nullptr && resumable(*item) && state.downloads->runs.live.contains(id))
        ending.push_back(id);
  }
  if (!ending.empty())
    (void)state.downloads->wait_for_runs_to_end(
        ending, std::chrono::steady_clock::now() + state.run_end_wait);
  std::vector<Start> changed;
  std::optional<HistorySnapshot> snapshot;
  {
    // The status is checked and changed under this one lock: two resumes
    // of one entry start one process.
    auto list = state.downloads->lock();
    if (list.broken()) return std::unexpected(std::string(kHistoryUnavailable));
    auto paused = state.paused_ids->lock();
    if (paused.broken()) return std::unexpected(std::string(kControlsUnavailable));
    std::size_t running = running_count(*list);
    // The user's own resume of one entry starts it whatever the hours.
    const std::size_t limit =
        any_hour ? download_limit(settings) : limit_now(settings, state.clock());
    std::vector<DownloadItem> before;
    auto queue = state.downloads->queue;
    for (const auto& id : ids) {
      DownloadItem* item = find_download(*list, id);
      if (item == nullptr || !resumable(*item) || state.downloads->runs.live.contains(id)) continue;
      before.push_back(*item);
      take_slot_or_wait(*item, running, limit, queue);
    }
    if (before.empty()) return std::vector<DownloadItem>{};
    snapshot = snapshot_history(state.data_dir, *list);
    if (auto saved = write_history(*snapshot, Durability::durable); !saved) {
      for (const auto& item : before) *find_download(*list, item.id) = item;
      return std::unexpected(saved.error());
    }
    state.downloads->queue = std::move(queue);
    std::vector<DownloadItem> records;
    for (const auto& item : before) {
      paused->erase(item.id);
      records.push_back(*find_download(*list, item.id));
    }
    changed = with_runs(*state.downloads, std::move(records));
  }
  store_and_start(services, *snapshot, changed, *yt_dlp, settings, /*announce=*/false);
  std::vector<DownloadItem> records;
  for (auto& start : changed) records.push_back(std::move(start.record));
  return records;
}

}  // namespace

bool finish(const Services& services, const DownloadItem& record, std::uint64_t run) {
  AppState& state = *services.state;
  auto waits = [](const std::vector<DownloadItem>& list) {
    return std::ranges::any_of(
        list, [](const DownloadItem& item) { return item.status == DownloadStatus::queued; });
  };
  bool next_may_start = false;
  {
    auto list = state.downloads->lock();
    next_may_start = !list.broken() && !state.stopping->load() && waits(*list);
  }
  // Found (or fetched) before any status changes: without a copy the
  // entries keep waiting.
  std::optional<AppSettings> settings;
  std::expected<std::filesystem::path, std::string> yt_dlp = std::unexpected("");
  if (next_may_start) {
    settings = load_settings(state.data_dir);
    yt_dlp = services.yt_dlp();
  }

  bool stored = false;
  bool queued_now = false;
  std::vector<Start> changed;
  std::optional<HistorySnapshot> snapshot;
  {
    auto list = state.downloads->lock();
    const bool owned = end_run(state.downloads->runs, record.id, run);
    if (list.broken()) {
      if (owned) services.events->emit(kDownloadUpdated, download_event_json(record));
      state.downloads->run_ended();
      return owned;
    }
    // Removed meanwhile, or another run owns it: its card has left the page
    // or shows that run; its slot is free all the same.
    if (DownloadItem* entry = find_download(*list, record.id); entry != nullptr && owned) {
      stored = true;
      *entry = record;
      entry->transfer.reset();
      entry->retry_in.reset();
      entry->updating = false;
    }
    if (yt_dlp && !state.stopping->load())
      changed = with_runs(*state.downloads, take_free_slots(*list, state.downloads->queue,
                                                            limit_now(*settings, state.clock())));
    queued_now = changed.empty() && !state.stopping->load() && waits(*list);
    if (stored || !changed.empty()) {
      // Progress waiting for the file goes out with this write.
      snapshot = snapshot_history(state.data_dir, *list);
      state.downloads->pacing = {std::chrono::steady_clock::now(), false};
    }
  }
  state.downloads->run_ended();
  if (snapshot)
    store_and_start(services, *snapshot, changed, yt_dlp ? *yt_dlp : std::filesystem::path(),
                    settings ? *settings : AppSettings{}, /*announce=*/true,
                    stored ? &record : nullptr);
  // A batch queued its entries while this run still held its slot.
  if (queued_now) start_waiting(services);
  return stored;
}

NetworkRetries::Retry network_retry(const Services& services) {
  Services rest = services;
  // The state holds the retries: a strong hold here would keep both alive.
  std::weak_ptr<AppState> weak = rest.state;
  rest.state.reset();
  return [weak, rest](const std::vector<std::string>& ids) {
    auto state = weak.lock();
    if (!state || state->stopping->load()) return;
    Services services = rest;
    services.state = std::move(state);
    (void)resume_many(services, ids);
  };
}

void repair_outdated(const Services& services, const std::filesystem::path& yt_dlp,
                     const std::string& channel, const std::string& id) {
  AppState& state = *services.state;
  if (!state.repair->join(id)) return;
  auto update = [services, yt_dlp, channel] {
    AppState& state = *services.state;
    const auto before = known_version(yt_dlp);
    const bool updated =
        update_binary(yt_dlp, channel, load_settings(state.data_dir).proxy).has_value();
    const auto after = known_version(yt_dlp);
    const bool changed = updated && after && after != before;
    auto ids = state.repair->finish(changed);
    if (changed && !state.stopping->load()) {
      (void)resume_many(services, ids);
      return;
    }
    // The cards leave "Updating…" for the failure as it stands.
    for (const auto& waited : ids) {
      std::optional<DownloadItem> record;
      {
        auto list = state.downloads->lock();
        if (list.broken()) continue;
        if (const DownloadItem* item = find_download(*list, waited); item != nullptr)
          record = *item;
      }
      if (record) announce_status(*state.downloads, *services.events, *record);
    }
  };
  // No thread to spare: the entries stay failed, as they would without it.
  if (!services.runtime->try_spawn_blocking(update)) (void)state.repair->finish(false);
}

void start_waiting(const Services& services) {
  AppState& state = *services.state;
  if (state.stopping->load()) return;
  auto settings = load_settings(state.data_dir);
  const std::size_t limit = limit_now(settings, state.clock());
  auto has_room = [&](const std::vector<DownloadItem>& list) {
    return running_count(list) < limit && std::ranges::any_of(list, [](const DownloadItem& item) {
             return item.status == DownloadStatus::queued;
           });
  };
  {
    auto list = state.downloads->lock();
    if (list.broken() || !has_room(*list)) return;
  }
  // Found (or fetched) before any status changes: without a copy the
  // entries keep waiting.
  auto yt_dlp = services.yt_dlp();
  if (!yt_dlp) return;
  std::vector<Start> changed;
  std::optional<HistorySnapshot> snapshot;
  {
    auto list = state.downloads->lock();
    if (list.broken() || state.stopping->load()) return;
    changed = with_runs(*state.downloads, take_free_slots(*list, state.downloads->queue, limit));
    if (changed.empty()) return;
    snapshot = snapshot_history(state.data_dir, *list);
  }
  store_and_start(services, *snapshot, changed, *yt_dlp, settings, /*announce=*/true);
}

}  // namespace pellora::downloads
