// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/removals.hpp"

#include <algorithm>
#include <ranges>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/i18n.hpp"
#include "downloads/download_control.hpp"
#include "downloads/download_records.hpp"
#include "downloads/partial_files.hpp"
#include "downloads/run_folder.hpp"
#include "downloads/save_folder.hpp"
#include "store/store.hpp"

namespace pellora::downloads {
namespace {

constexpr const char* kNotFound = N_("Download history entry was not found");
constexpr const char* kUndoEnded = N_("This removal can no longer be undone");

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

// Holds the records for the Undo time.
void keep_for_undo(AppState& state, std::vector<RemovedEntry> removed) {
  const auto due = std::chrono::steady_clock::now() + state.undo_time;
  {
    std::lock_guard lock(state.removals->mutex);
    state.removals->entries.reserve(state.removals->entries.size() + removed.size());
    for (auto& entry : removed) {
      entry.due = due;
      std::string id = entry.record.id;
      state.removals->entries.insert_or_assign(std::move(id), std::move(entry));
    }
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

// Puts removed records back (sorted by their old places), each before the
// entry that followed it, else at its old place; one pass over the list for
// the first kind, which is nearly every one.
void put_back(std::vector<DownloadItem>& list, std::vector<RemovedEntry>& removed) {
  std::unordered_map<std::string_view, std::size_t> places;
  places.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) places.emplace(list[i].id, i);
  std::vector<std::vector<DownloadItem*>> before(list.size() + 1);
  std::vector<RemovedEntry*> by_index;
  for (auto& entry : removed) {
    auto anchor = entry.next_id ? places.find(*entry.next_id) : places.end();
    if (anchor != places.end())
      before[anchor->second].push_back(&entry.record);
    else
      by_index.push_back(&entry);
  }
  std::vector<DownloadItem> merged;
  merged.reserve(list.size() + removed.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    for (DownloadItem* record : before[i]) merged.push_back(*record);
    merged.push_back(std::move(list[i]));
  }
  for (RemovedEntry* entry : by_index)
    merged.insert(
        merged.begin() + static_cast<std::ptrdiff_t>(std::min(entry->index, merged.size())),
        entry->record);
  list.swap(merged);
}

}  // namespace

std::expected<void, std::string> remove_many(const Services& services,
                                             const std::vector<std::string>& ids) {
  AppState& state = *services.state;
  std::vector<RemovedEntry> removed;
  std::vector<std::string> running;
  {
    auto list = state.downloads->lock();
    if (list.broken()) return std::unexpected(std::string(kHistoryUnavailable));
    std::unordered_map<std::string_view, std::size_t> places;
    places.reserve(list->size());
    for (std::size_t i = 0; i < list->size(); ++i) places.emplace((*list)[i].id, i);
    std::vector<std::size_t> indexes;
    indexes.reserve(ids.size());
    for (const auto& id : ids) {
      auto found = places.find(id);
      if (found == places.end()) return std::unexpected(tr(kNotFound));
      indexes.push_back(found->second);
    }
    std::ranges::sort(indexes);
    indexes.erase(std::ranges::unique(indexes).begin(), indexes.end());
    // Each one's neighbour is the next entry that stays.
    std::vector<DownloadItem> kept;
    kept.reserve(list->size() - indexes.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < list->size(); ++i) {
      if (next < indexes.size() && indexes[next] == i) {
        ++next;
        continue;
      }
      kept.push_back(std::move((*list)[i]));
    }
    for (std::size_t k = 0; k < indexes.size(); ++k) {
      RemovedEntry& entry = removed.emplace_back();
      entry.record = std::move((*list)[indexes[k]]);
      entry.index = indexes[k];
      // k entries before it go too: the one kept in its place follows it.
      if (indexes[k] - k < kept.size()) entry.next_id = kept[indexes[k] - k].id;
    }
    std::swap(*list, kept);
    // Written with the lock held, so that a failed write can be taken back.
    if (auto saved = write_history(snapshot_history(state.data_dir, *list), Durability::durable);
        !saved) {
      for (auto& entry : removed)
        list->insert(list->begin() + static_cast<std::ptrdiff_t>(entry.index),
                     std::move(entry.record));
      return std::unexpected(saved.error());
    }
    for (const auto& entry : removed) {
      state.downloads->queue.issued.erase(entry.record.id);
      state.retries->forget(entry.record.id);
      if (auto run = state.downloads->runs.live.find(entry.record.id);
          run != state.downloads->runs.live.end())
        run->second.owns_record = false;
      if (entry.record.status == DownloadStatus::downloading) running.push_back(entry.record.id);
    }
  }
  keep_for_undo(state, std::move(removed));
  // The transfer ends after the history no longer holds it; its worker then
  // finds no record to store or announce.
  for (const auto& id : running)
    if (auto stopped = stop_process(state, id); !stopped) return std::unexpected(stopped.error());
  if (running.empty()) return {};
  // A run that ended before the stop request came leaves it to no one: it
  // would stop the entry's next run at once, after an Undo.
  {
    auto list = state.downloads->lock();
    auto paused = state.paused_ids->lock();
    if (!list.broken() && !paused.broken())
      for (const auto& id : running)
        if (!state.downloads->runs.live.contains(id)) paused->erase(id);
  }
  report_running(state);
  return {};
}

std::expected<void, std::string> remove(const Services& services, const std::string& id) {
  return remove_many(services, {id});
}

std::expected<std::vector<DownloadItem>, std::string> restore_many(
    const Services& services, const std::vector<std::string>& ids) {
  AppState& state = *services.state;
  // A run of the entry may still be ending: it no longer owns the record, so
  // its end stores nothing, and a resume waits for it.
  std::vector<RemovedEntry> removed;
  {
    std::lock_guard lock(state.removals->mutex);
    for (const auto& id : ids) {
      auto found = state.removals->entries.find(id);
      if (found == state.removals->entries.end()) return std::unexpected(tr(kUndoEnded));
      removed.push_back(found->second);
    }
  }
  std::ranges::sort(removed, {}, &RemovedEntry::index);
  std::vector<DownloadItem> restored;
  {
    auto list = state.downloads->lock();
    if (list.broken()) return std::unexpected(std::string(kHistoryUnavailable));
    std::unordered_set<std::string_view> present;
    present.reserve(list->size());
    for (const auto& item : *list) present.insert(item.id);
    for (auto& entry : removed) {
      if (present.contains(entry.record.id))
        return std::unexpected(tr("This download is already in the history"));
    }
    for (auto& entry : removed) {
      DownloadItem& record = entry.record;
      if (record.status == DownloadStatus::downloading || record.status == DownloadStatus::queued)
        record.status = DownloadStatus::paused;
      record.transfer.reset();
      restored.push_back(record);
    }
    put_back(*list, removed);
    if (auto saved = write_history(snapshot_history(state.data_dir, *list), Durability::durable);
        !saved) {
      std::unordered_set<std::string_view> back;
      for (const auto& record : restored) back.insert(record.id);
      std::erase_if(*list, [&](const DownloadItem& item) { return back.contains(item.id); });
      return std::unexpected(saved.error());
    }
  }
  {
    std::lock_guard lock(state.removals->mutex);
    for (const auto& record : restored) state.removals->entries.erase(record.id);
  }
  return restored;
}

std::expected<DownloadItem, std::string> restore(const Services& services, const std::string& id) {
  auto restored = restore_many(services, {id});
  if (!restored) return std::unexpected(restored.error());
  return std::move(restored->front());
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
  std::erase_if(expired,
                [](const DownloadItem& item) { return item.status == DownloadStatus::complete; });
  if (expired.empty()) return;
  const auto settings = load_settings(state.data_dir);
  // Files beside the user's, from before each run had a folder: two entries
  // of one video share them, so they stay while another plans the same file.
  std::vector<DownloadItem> beside;
  for (const auto& item : expired) {
    const auto folder = download_folder(settings, item.subfolder);
    (void)delete_run_folder(folder, item.id);
    if (item.file_path && !item.file_path->empty()) beside.push_back(item);
  }
  if (beside.empty()) return;
  {
    auto list = state.downloads->lock();
    if (list.broken()) return;
    std::erase_if(beside, [&](const DownloadItem& gone) {
      return std::ranges::any_of(*list, [&](const DownloadItem& kept) {
        return kept.status != DownloadStatus::complete && kept.file_path &&
               std::filesystem::path(*kept.file_path).replace_extension() ==
                   std::filesystem::path(*gone.file_path).replace_extension();
      });
    });
  }
  for (const auto& item : beside)
    (void)delete_partial_files(download_folder(settings, item.subfolder), *item.file_path);
}

}  // namespace pellora::downloads
