// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "downloads/queue_order.hpp"
#include "downloads/services.hpp"
#include "inspection/download_options.hpp"
#include "records/records.hpp"

// A download's life: added, started or queued, paused, resumed. The commands
// check their arguments and call one function here; every status change is
// decided under the list's lock, so two commands for one id never both start
// a process, and is kept in memory only once the history file holds it.
namespace pellora::downloads {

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
// save folder named after it. Returns the records as stored. The output
// choices are the settings' unless `kept` gives them.
std::expected<AddedRecords, std::string> add_many(
    const Services& services, std::vector<PlaylistEntry> items, const DownloadOptions& options,
    const std::optional<std::string>& folder,
    const std::optional<OutputChoices>& kept = std::nullopt);

// A running download is stopped (its worker stores it "paused"); a queued
// one becomes "paused" at once and is returned.
std::expected<std::optional<DownloadItem>, std::string> pause(const Services& services,
                                                              const std::string& id);

// A paused or failed download starts again, or waits for a slot as "queued".
// A run of the same entry that is still ending is waited for first.
std::expected<DownloadItem, std::string> resume(const Services& services, const std::string& id);

// The single commands' rules applied to each id in order, with one write of
// the history; the records that changed, in order. Unknown ids are skipped.
std::expected<std::vector<DownloadItem>, std::string> pause_many(
    const Services& services, const std::vector<std::string>& ids);
std::expected<std::vector<DownloadItem>, std::string> resume_many(
    const Services& services, const std::vector<std::string>& ids);

// What tries a download again once its wait for the network ends: a resume,
// while the program still holds the state and is not quitting.
NetworkRetries::Retry network_retry(const Services& services);

// Joins `id`, stored failed as outdated, to the shared update of the copy
// `yt_dlp` (started here, on the pool, when none runs). When the version
// changed, every entry that waited is resumed once; otherwise each is told
// of again as it stands, failed.
void repair_outdated(const Services& services, const std::filesystem::path& yt_dlp,
                     const std::string& channel, const std::string& id);

// Stores the final record of run `run` and starts the queued entries its
// slot lets run, with one durable write for both; tells the page of the
// record, then of those that start. False (nothing stored or told of it)
// when the entry was removed meanwhile or a newer run owns it.
bool finish(const Services& services, const DownloadItem& record, std::uint64_t run);

// Starts queued entries, the one that waited longest first, while slots are
// free. Called when a download ends, the limit rises and at start.
void start_waiting(const Services& services);

// Kills the process of a running download, or, before it has one, makes
// its worker stop it as soon as it starts.
std::expected<void, std::string> stop_process(AppState& state, const std::string& id);

}  // namespace pellora::downloads
