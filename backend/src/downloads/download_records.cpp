// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/download_records.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/json_text.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "store/store.hpp"

namespace pellora {

DownloadItem* find_download(std::vector<DownloadItem>& downloads, std::string_view id) {
  auto found = std::ranges::find(downloads, id, &DownloadItem::id);
  return found == downloads.end() ? nullptr : &*found;
}

std::string download_event_json(const DownloadItem& record) {
  std::string json = to_json(record);
  const bool running = record.transfer && record.status == DownloadStatus::downloading;
  const bool retrying = record.retry_in && record.status == DownloadStatus::failed;
  const bool updating = record.updating && record.status == DownloadStatus::failed;
  if (!running && !retrying && !updating) return json;
  JsonWriter figures;
  figures.begin_object();
  if (running) {
    figures.field("speed", record.transfer->speed);
    figures.key("eta");
    figures.unsigned_integer(record.transfer->eta);
  } else if (retrying) {
    figures.key("retryIn");
    figures.unsigned_integer(record.retry_in);
  } else {
    figures.field("updating", true);
  }
  figures.end_object();
  std::string extra = figures.take();
  // Both are objects: the figures' keys join the record's.
  json.pop_back();
  json += ',';
  json.append(extra, 1);
  return json;
}

bool update_download_record(DownloadList& downloads, const std::filesystem::path& data_dir,
                            EventSink& events, DownloadItem record, Durability durability) {
  std::optional<HistorySnapshot> due;
  {
    auto list = downloads.lock();
    if (list.broken()) {
      events.emit(kDownloadUpdated, download_event_json(record));
      return true;
    }
    DownloadItem* stored = find_download(*list, record.id);
    // Removed: its card has left the page and must not come back.
    if (stored == nullptr) return false;
    // Stored for the next start when the program stopped: a late progress step does not undo that.
    if (record.status == DownloadStatus::downloading &&
        stored->status != DownloadStatus::downloading)
      return true;
    *stored = record;
    stored->transfer.reset();
    // Progress waiting for the file goes out with this write.
    due = snapshot_history(data_dir, *list);
    downloads.pacing = {std::chrono::steady_clock::now(), false};
  }
  // A failed write is retried, whole, by the next update.
  (void)write_history(*due, durability);
  announce_status(downloads, events, record);
  return true;
}

void announce_status(DownloadList& downloads, EventSink& events, const DownloadItem& record) {
  // Sent under the lock, so no event can trail a removal's answer.
  auto list = downloads.lock();
  const DownloadItem* stored = list.broken() ? nullptr : find_download(*list, record.id);
  if (list.broken() || (stored != nullptr && stored->status == record.status))
    events.emit(kDownloadUpdated, download_event_json(record));
}

void update_download_progress(DownloadList& downloads, const std::filesystem::path& data_dir,
                              EventSink& events, DownloadItem record) {
  std::optional<HistorySnapshot> due;
  {
    auto list = downloads.lock();
    if (list.broken()) {
      events.emit(kDownloadUpdated, download_event_json(record));
      return;
    }
    DownloadItem* stored = find_download(*list, record.id);
    // Removed, or stored for the next start when the program stopped: nothing to show.
    if (stored == nullptr || stored->status != DownloadStatus::downloading) return;
    std::string payload = download_event_json(record);
    record.transfer.reset();
    *stored = std::move(record);
    auto now = std::chrono::steady_clock::now();
    if (now - downloads.pacing.last_write >= kProgressWriteInterval) {
      due = snapshot_history(data_dir, *list);
      downloads.pacing = {now, false};
    } else {
      downloads.pacing.pending = true;
    }
    // Sent before the lock is let go, so no event can trail a removal's answer.
    events.emit_progress(kDownloadUpdated, stored->id, std::move(payload));
  }
  // A failed write leaves the file at an earlier step; the next one catches up.
  if (due) (void)write_history(*due, Durability::relaxed);
}

void flush_download_progress(DownloadList& downloads, const std::filesystem::path& data_dir) {
  std::optional<HistorySnapshot> due;
  {
    auto list = downloads.lock();
    if (list.broken() || !downloads.pacing.pending) return;
    due = snapshot_history(data_dir, *list);
    downloads.pacing = {std::chrono::steady_clock::now(), false};
  }
  (void)write_history(*due, Durability::relaxed);
}

}  // namespace pellora
