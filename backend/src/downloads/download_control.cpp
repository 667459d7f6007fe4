// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/download_control.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <ranges>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "core/clock.hpp"
#include "core/i18n.hpp"
#include "downloads/download_engine.hpp"
#include "downloads/download_records.hpp"
#include "downloads/partial_files.hpp"
#include "downloads/save_folder.hpp"
#include "inspection/download_options.hpp"
#include "inspection/inspection.hpp"
#include "store/store.hpp"

namespace pellora::downloads {
namespace {

constexpr const char* kNotFound = N_("Download history entry was not found");
constexpr const char* kNotResumable = N_("Only paused or failed downloads can be resumed");

std::size_t running_count(const std::vector<DownloadItem>& list) {
  return static_cast<std::size_t>(std::ranges::count_if(
      list, [](const DownloadItem& item) { return item.status == DownloadStatus::downloading; }));
}

std::string clock_id() {
  const auto nanoseconds = unix_time<std::chrono::nanoseconds>();
  return fmt::format("{}-{}", nanoseconds / 1000000000, nanoseconds % 1000000);
}

bool resumable(const DownloadItem& item) {
  return item.status == DownloadStatus::paused || item.status == DownloadStatus::failed;
}

// A record leaves its waiting or stopped state: it runs when a slot is free,
// otherwise it takes the next place in the queue.
void take_slot_or_wait(DownloadItem& item, std::size_t& running, std::size_t limit,
                       DownloadList::QueueTickets& queue) {
  item.status = running < limit ? DownloadStatus::downloading : DownloadStatus::queued;
  if (item.status == DownloadStatus::downloading) {
    ++running;
    queue.issued.erase(item.id);
  } else {
    queue.issued.insert_or_assign(item.id, queue.next++);
  }
  item.progress = std::nullopt;
  item.error = std::nullopt;
}

// The queued entries' places in the list, the one that waited longest first.
// Those read from the file waited before any of this run, the oldest at the
// bottom of the history; entries stored with one time came in one batch and
// start in its order, the first on top.
std::vector<std::size_t> waiting_order(const std::vector<DownloadItem>& list,
                                       const DownloadList::QueueTickets& queue) {
  std::vector<std::size_t> earlier;
  std::vector<std::pair<std::uint64_t, std::size_t>> ticketed;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].status != DownloadStatus::queued) continue;
    if (auto ticket = queue.issued.find(list[i].id); ticket != queue.issued.end())
      ticketed.emplace_back(ticket->second, i);
    else
      earlier.push_back(i);
  }
  std::vector<std::size_t> order;
  order.reserve(earlier.size() + ticketed.size());
  for (std::size_t end = earlier.size(); end > 0;) {
    std::size_t begin = end - 1;
    const std::uint64_t added = list[earlier[begin]].downloaded_at;
    while (begin > 0 && list[earlier[begin - 1]].downloaded_at == added) --begin;
    order.insert(order.end(), earlier.begin() + static_cast<std::ptrdiff_t>(begin),
                 earlier.begin() + static_cast<std::ptrdiff_t>(end));
    end = begin;
  }
  std::ranges::sort(ticketed);
  for (const auto& [ticket, index] : ticketed) order.push_back(index);
  return order;
}

// The queued entries that waited longest take the free slots; the records that start.
std::vector<DownloadItem> take_free_slots(std::vector<DownloadItem>& list,
                                          DownloadList::QueueTickets& queue, std::size_t limit) {
  std::vector<DownloadItem> started;
  std::size_t running = running_count(list);
  for (std::size_t index : waiting_order(list, queue)) {
    if (running >= limit) break;
    take_slot_or_wait(list[index], running, limit, queue);
    started.push_back(list[index]);
  }
  return started;
}

// Kills the process of a running download, or, before it has one, makes
// its worker stop it as soon as it starts.
std::expected<void, std::string> stop_process(AppState& state, const std::string& id) {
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

// Writes a snapshot taken under the lock, then tells the page of each record
// that still stands as written (the `ended` one first), and starts those that run.
void store_and_start(const Services& services, const HistorySnapshot& snapshot,
                     const std::vector<DownloadItem>& changed, const std::filesystem::path& yt_dlp,
                     const AppSettings& settings, bool announce,
                     const DownloadItem* ended = nullptr) {
  AppState& state = *services.state;
  (void)write_history(snapshot, Durability::durable);
  if (ended != nullptr) announce_status(*state.downloads, *services.events, *ended);
  for (const auto& item : changed) {
    if (announce) announce_status(*state.downloads, *services.events, item);
    if (item.status != DownloadStatus::downloading) continue;
    (void)launch_download_task(
        DownloadLaunch{services, yt_dlp, settings, download_options(item), item});
  }
  report_running(state);
}

// Ends each Undo time in turn until the program quits. Every entry is due
// the same time after its removal, so the earliest is the next to end.
void end_undo_times(AppState& state) {
  Removals& removals = *state.removals;
  std::unique_lock lock(removals.mutex);
  while (!removals.closing) {
    if (removals.entries.empty()) {
      removals.changed.wait(lock, [&] { return removals.closing || !removals.entries.empty(); });
      continue;
    }
    auto next = std::ranges::min(removals.entries | std::views::values, {}, &RemovedEntry::due);
    if (removals.changed.wait_until(lock, next.due, [&] { return removals.closing; })) return;
    lock.unlock();
    expire_removals(state);
    lock.lock();
  }
}

// Holds the record for the Undo time.
void keep_for_undo(AppState& state, RemovedEntry removed) {
  removed.due = std::chrono::steady_clock::now() + state.undo_time;
  {
    std::lock_guard lock(state.removals->mutex);
    state.removals->entries.insert_or_assign(removed.record.id, std::move(removed));
    // The state outlives the timer: its removals join it when they go.
    if (!state.removals->timer.joinable() && !state.removals->closing) {
      try {
        state.removals->timer = std::thread([&state] { end_undo_times(state); });
      } catch (const std::system_error&) {
        // No thread to spare: the partial files go when the program quits.
      }
    }
  }
  state.removals->changed.notify_all();
}

}  // namespace

std::size_t download_limit(const AppSettings& settings) {
  return std::clamp<std::size_t>(settings.max_concurrent_downloads, 1, 10);
}

std::string mint_id(const std::vector<DownloadItem>& downloads) {
  // Two records must never share an id: read the clock again on a clash.
  for (;;) {
    std::string id = clock_id();
    if (std::ranges::find(downloads, id, &DownloadItem::id) == downloads.end()) return id;
  }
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
                                                  const std::optional<std::string>& folder) {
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
  const OutputChoices choices = output_choices(settings);
  for (auto& item : items) {
    DownloadItem& record = records.emplace_back();
    record.title = item.title ? std::move(*item.title) : display_title(item.url);
    record.url = std::move(item.url);
    record.thumbnail_url = std::move(item.thumbnail_url);
    record.quality = options.quality;
    record.format = options.format;
    record.subfolder = subfolder;
    keep_output_choices(record, choices);
  }
  AddedRecords added;
  // The records that take a slot, by index; the rest are moved into the list.
  std::vector<std::pair<std::size_t, DownloadItem>> starting;
  std::optional<HistorySnapshot> snapshot;
  {
    auto downloads = state.downloads->lock();
    if (downloads.broken()) return std::unexpected(kHistoryUnavailable);
    std::size_t running = running_count(*downloads);
    const std::size_t limit = download_limit(settings);
    // Views of ids that stay put while the list is held (the records' own:
    // none is added to them before the history moves in).
    std::unordered_set<std::string_view> taken;
    taken.reserve(downloads->size() + records.size());
    for (const auto& existing : *downloads) taken.insert(existing.id);
    const std::uint64_t now = unix_seconds();
    for (std::size_t i = 0; i < records.size(); ++i) {
      DownloadItem& record = records[i];
      // Two records must never share an id: read the clock again on a clash.
      do record.id = clock_id();
      while (!taken.insert(record.id).second);
      record.downloaded_at = now;
      take_slot_or_wait(record, running, limit, state.downloads->queue);
      if (record.status == DownloadStatus::downloading) starting.emplace_back(i, record);
    }
    added.first = records.front();
    // The history moves in behind the records rather than both into a new list.
    const std::size_t count = records.size();
    records.insert(records.end(), std::make_move_iterator(downloads->begin()),
                   std::make_move_iterator(downloads->end()));
    downloads->swap(records);
    snapshot = snapshot_history(state.data_dir, *downloads, count);
  }
  // The answer is made while the disk syncs; only a record that then fails
  // to start is written anew.
  std::string answer;
  {
    std::optional<std::jthread> compacting;
    if (snapshot->leading_ends.back() >= kAnswerMadeAside) {
      try {
        compacting.emplace([&] { answer = records_json(*snapshot, {}); });
      } catch (const std::system_error&) {
        // No thread to spare: made after the write.
      }
    }
    auto saved = write_history(*snapshot, Durability::durable);
    compacting.reset();
    // Not started: the records stay in memory, and in the next write.
    if (!saved) return std::unexpected(saved.error());
  }
  // Only a record that could not start differs from the history just written.
  std::vector<std::pair<std::size_t, DownloadItem>> changed;
  for (auto& [index, record] : starting) {
    if (auto launched =
            launch_download_task(DownloadLaunch{services, *yt_dlp, settings, options, record});
        !launched) {
      record.status = DownloadStatus::failed;
      record.error = launched.error();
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
    if (list.broken()) return std::unexpected(kHistoryUnavailable);
    const DownloadItem* item = find_download(*list, id);
    if (item == nullptr ||
        (item->status != DownloadStatus::downloading && item->status != DownloadStatus::queued))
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
  std::optional<HistorySnapshot> snapshot;
  {
    auto list = state.downloads->lock();
    if (list.broken()) return std::unexpected(kHistoryUnavailable);
    for (const auto& id : ids) {
      DownloadItem* item = find_download(*list, id);
      if (item == nullptr) continue;
      if (item->status == DownloadStatus::downloading) {
        running.push_back(id);
      } else if (item->status == DownloadStatus::queued) {
        item->status = DownloadStatus::paused;
        state.downloads->queue.issued.erase(id);
        changed.push_back(*item);
      }
    }
    if (!changed.empty()) snapshot = snapshot_history(state.data_dir, *list);
  }
  for (const auto& id : running)
    if (auto stopped = stop_process(state, id); !stopped) return std::unexpected(stopped.error());
  if (snapshot) {
    if (auto saved = write_history(*snapshot, Durability::durable); !saved)
      return std::unexpected(saved.error());
    for (const auto& item : changed) announce_status(*state.downloads, *services.events, item);
  }
  return changed;
}

std::expected<DownloadItem, std::string> resume(const Services& services, const std::string& id) {
  {
    auto list = services.state->downloads->lock();
    if (list.broken()) return std::unexpected(kHistoryUnavailable);
    const DownloadItem* item = find_download(*list, id);
    if (item == nullptr) return std::unexpected(tr(kNotFound));
    if (!resumable(*item)) return std::unexpected(tr(kNotResumable));
  }
  auto resumed = resume_many(services, {id});
  if (!resumed) return std::unexpected(resumed.error());
  // Another resume took it between the two looks.
  if (resumed->empty()) return std::unexpected(tr(kNotResumable));
  return resumed->front();
}

std::expected<std::vector<DownloadItem>, std::string> resume_many(
    const Services& services, const std::vector<std::string>& ids) {
  AppState& state = *services.state;
  auto yt_dlp = services.yt_dlp();
  if (!yt_dlp) return std::unexpected(yt_dlp.error());
  auto settings = load_settings(state.data_dir);
  std::vector<DownloadItem> changed;
  std::optional<HistorySnapshot> snapshot;
  {
    // The status is checked and changed under this one lock: two resumes
    // of one entry start one process.
    auto list = state.downloads->lock();
    if (list.broken()) return std::unexpected(kHistoryUnavailable);
    auto paused = state.paused_ids->lock();
    if (paused.broken()) return std::unexpected(kControlsUnavailable);
    std::size_t running = running_count(*list);
    const std::size_t limit = download_limit(settings);
    for (const auto& id : ids) {
      DownloadItem* item = find_download(*list, id);
      if (item == nullptr || !resumable(*item)) continue;
      take_slot_or_wait(*item, running, limit, state.downloads->queue);
      paused->erase(id);
      changed.push_back(*item);
    }
    if (changed.empty()) return changed;
    snapshot = snapshot_history(state.data_dir, *list);
  }
  store_and_start(services, *snapshot, changed, *yt_dlp, settings, /*announce=*/false);
  return changed;
}

std::expected<void, std::string> remove(const Services& services, const std::string& id) {
  AppState& state = *services.state;
  bool running = false;
  {
    auto list = state.downloads->lock();
    if (list.broken()) return std::unexpected(kHistoryUnavailable);
    const DownloadItem* item = find_download(*list, id);
    running = item != nullptr && item->status == DownloadStatus::downloading;
  }
  // The transfer ends first; its worker then finds no record to store or announce.
  if (running)
    if (auto stopped = stop_process(state, id); !stopped) return std::unexpected(stopped.error());
  std::optional<HistorySnapshot> snapshot;
  RemovedEntry removed;
  {
    auto list = state.downloads->lock();
    if (list.broken()) return std::unexpected(kHistoryUnavailable);
    auto found = std::ranges::find(*list, id, &DownloadItem::id);
    if (found == list->end()) return std::unexpected(tr(kNotFound));
    removed.record = *found;
    removed.index = static_cast<std::size_t>(found - list->begin());
    std::erase_if(*list, [&](const DownloadItem& item) { return item.id == id; });
    state.downloads->queue.issued.erase(id);
    if (removed.index < list->size()) removed.next_id = (*list)[removed.index].id;
    snapshot = snapshot_history(state.data_dir, *list);
  }
  keep_for_undo(state, std::move(removed));
  if (auto saved = write_history(*snapshot, Durability::durable); !saved)
    return std::unexpected(saved.error());
  if (running) report_running(state);
  return {};
}

std::expected<DownloadItem, std::string> restore(const Services& services, const std::string& id) {
  AppState& state = *services.state;
  std::optional<RemovedEntry> removed;
  {
    std::lock_guard lock(state.removals->mutex);
    if (auto found = state.removals->entries.find(id); found != state.removals->entries.end()) {
      removed = std::move(found->second);
      state.removals->entries.erase(found);
    }
  }
  if (!removed) return std::unexpected(tr("This removal can no longer be undone"));
  DownloadItem& record = removed->record;
  if (record.status == DownloadStatus::downloading || record.status == DownloadStatus::queued)
    record.status = DownloadStatus::paused;
  record.transfer.reset();
  std::optional<HistorySnapshot> snapshot;
  {
    auto list = state.downloads->lock();
    if (list.broken()) return std::unexpected(kHistoryUnavailable);
    if (find_download(*list, id) != nullptr)
      return std::unexpected(tr("This download is already in the history"));
    auto at = removed->next_id ? std::ranges::find(*list, *removed->next_id, &DownloadItem::id)
                               : list->end();
    if (at == list->end())
      at = list->begin() + static_cast<std::ptrdiff_t>(std::min(removed->index, list->size()));
    list->insert(at, record);
    snapshot = snapshot_history(state.data_dir, *list);
  }
  if (auto saved = write_history(*snapshot, Durability::durable); !saved)
    return std::unexpected(saved.error());
  return record;
}

void expire_removals(AppState& state, bool everything) {
  std::vector<DownloadItem> expired;
  {
    std::lock_guard lock(state.removals->mutex);
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(state.removals->entries, [&](auto& entry) {
      if (!everything && entry.second.due > now) return false;
      expired.push_back(std::move(entry.second.record));
      return true;
    });
  }
  std::erase_if(expired, [](const DownloadItem& item) {
    return item.status == DownloadStatus::complete || !item.file_path || item.file_path->empty();
  });
  if (expired.empty()) return;
  {
    // Two entries of one video share its partial files: they stay for the other.
    auto list = state.downloads->lock();
    if (list.broken()) return;
    std::erase_if(expired, [&](const DownloadItem& gone) {
      return std::ranges::any_of(*list, [&](const DownloadItem& kept) {
        return kept.status != DownloadStatus::complete && kept.file_path &&
               std::filesystem::path(*kept.file_path).replace_extension() ==
                   std::filesystem::path(*gone.file_path).replace_extension();
      });
    });
  }
  for (const auto& item : expired) (void)delete_partial_files(*item.file_path);
}

bool finish(const Services& services, const DownloadItem& record) {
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
  if (!yt_dlp || state.downloads->is_broken())
    return update_download_record(*state.downloads, state.data_dir, *services.events, record,
                                  Durability::durable);

  bool stored = false;
  std::vector<DownloadItem> changed;
  std::optional<HistorySnapshot> snapshot;
  {
    auto list = state.downloads->lock();
    // Removed meanwhile: its card has left the page; its slot is free all the same.
    if (DownloadItem* entry = find_download(*list, record.id); entry != nullptr) {
      stored = true;
      *entry = record;
      entry->transfer.reset();
    }
    if (!state.stopping->load())
      changed = take_free_slots(*list, state.downloads->queue, download_limit(*settings));
    if (!stored && changed.empty()) return false;
    // Progress waiting for the file goes out with this write.
    snapshot = snapshot_history(state.data_dir, *list);
    state.downloads->pacing = {std::chrono::steady_clock::now(), false};
  }
  store_and_start(services, *snapshot, changed, *yt_dlp, *settings, /*announce=*/true,
                  stored ? &record : nullptr);
  return stored;
}

void start_waiting(const Services& services) {
  AppState& state = *services.state;
  if (state.stopping->load()) return;
  auto settings = load_settings(state.data_dir);
  const std::size_t limit = download_limit(settings);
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
  std::vector<DownloadItem> changed;
  std::optional<HistorySnapshot> snapshot;
  {
    auto list = state.downloads->lock();
    if (list.broken() || state.stopping->load()) return;
    changed = take_free_slots(*list, state.downloads->queue, limit);
    if (changed.empty()) return;
    snapshot = snapshot_history(state.data_dir, *list);
  }
  store_and_start(services, *snapshot, changed, *yt_dlp, settings, /*announce=*/true);
}

}  // namespace pellora::downloads
