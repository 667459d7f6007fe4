// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/event_sink.hpp"
#include "core/runtime.hpp"
#include "downloads/app_state.hpp"
#include "records/records.hpp"

// A download's life: added, started or queued, paused, resumed, removed. The
// commands check their arguments and call one function here; every status
// change is decided under the list's lock, so two commands for one id never
// both start a process.
namespace pellora::downloads {

// What starting yt-dlp needs besides the state: where events go, the pool
// workers run on, and the managed copy (found or fetched on a worker thread).
struct Services {
  std::shared_ptr<AppState> state;
  std::shared_ptr<EventSink> events;
  Runtime* runtime = nullptr;
  std::function<std::expected<std::filesystem::path, std::string>()> yt_dlp;
};

// A fresh id ("<unix seconds>-<suffix>") that no record of the list holds.
std::string mint_id(const std::vector<DownloadItem>& downloads);

// Adds a record at the top of the history and starts it, or queues it when
// the limit of downloads at once is reached. Returns the record as stored.
std::expected<DownloadItem, std::string> add(const Services& services, const std::string& url,
                                             const DownloadOptions& options,
                                             const std::optional<VideoPreview>& preview);

// What a batch stored: the first item's record and every record, in order,
// as compact JSON (a list) for the answer.
struct AddedRecords {
  DownloadItem first;
  std::string json;
};

// Adds one record per item (checked addresses) at the top of the history,
// the first item on top, with one write; starts as many as the limit allows
// and queues the rest. With a `folder`, the files go into a subfolder of the
// save folder named after it. Returns the records as stored.
std::expected<AddedRecords, std::string> add_many(const Services& services,
                                                  std::vector<PlaylistEntry> items,
                                                  const DownloadOptions& options,
                                                  const std::optional<std::string>& folder);

// A running download is stopped (its worker stores it "paused"); a queued
// one becomes "paused" at once and is returned.
std::expected<std::optional<DownloadItem>, std::string> pause(const Services& services,
                                                              const std::string& id);

// A paused or failed download starts again, or waits for a slot as "queued".
std::expected<DownloadItem, std::string> resume(const Services& services, const std::string& id);

// Stops whatever runs for the entry and removes it from the history. For
// `state.undo_time` the record is kept for `restore`; then an unfinished
// entry's partial files are deleted.
std::expected<void, std::string> remove(const Services& services, const std::string& id);

// Puts a removed entry back where it was, before the one that followed it.
// One that was running or waiting comes back "paused", as its run was stopped.
std::expected<DownloadItem, std::string> restore(const Services& services, const std::string& id);

// Forgets the removals whose time is up (all of them with `everything`) and
// deletes the partial files of the unfinished ones, unless an entry still in
// the history plans the same file.
void expire_removals(AppState& state, bool everything = false);

// The single commands' rules applied to each id in order, with one write of
// the history; the records that changed, in order. Unknown ids are skipped.
std::expected<std::vector<DownloadItem>, std::string> pause_many(
    const Services& services, const std::vector<std::string>& ids);
std::expected<std::vector<DownloadItem>, std::string> resume_many(
    const Services& services, const std::vector<std::string>& ids);

// Stores the final record of a download whose run ended and starts the
// queued entries its slot lets run, with one durable write for both; tells
// the page of the record, then of those that start. False (nothing stored
// or told of it) when the entry was removed meanwhile.
bool finish(const Services& services, const DownloadItem& record);

// Starts queued entries, the one that waited longest first, while slots are
// free. Called when a download ends, the limit rises and at start.
void start_waiting(const Services& services);

// The number of downloads that may run at once, as the settings hold it.
std::size_t download_limit(const AppSettings& settings);

}  // namespace pellora::downloads
