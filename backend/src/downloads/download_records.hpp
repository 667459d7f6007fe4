// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/event_sink.hpp"
#include "core/files.hpp"
#include "downloads/app_state.hpp"
#include "downloads/download_output.hpp"

namespace pellora {

inline constexpr std::string_view kDownloadUpdated = "download-updated";

// The first entry with this id, or nullptr.
DownloadItem* find_download(std::vector<DownloadItem>& downloads, std::string_view id);

// The event payload: the record's JSON form, and for a running download its
// live figures as "speed" and "eta" (each a number or null).
std::string download_event_json(const DownloadItem& record);

// Stores the record in the history, rewrites the file, then tells the page.
// A record no longer in the history is dropped unannounced (false), and a
// running step never overwrites a stored record that has stopped. The file
// is written after the list's lock is let go, so nobody waits on its sync.
bool update_download_record(DownloadList& downloads, const std::filesystem::path& data_dir,
                            EventSink& events, DownloadItem record,
                            Durability durability = Durability::durable);

// Sends a status change that is already in the file, unless the entry was
// removed or changed status meanwhile (that change is sent on its own).
void announce_status(DownloadList& downloads, EventSink& events, const DownloadItem& record);

// A change of progress alone: stored and told to the page at once; the file
// is rewritten, outside the lock and without a sync, at most once a
// second across all downloads. What waits goes out with the next write.
void update_download_progress(DownloadList& downloads, const std::filesystem::path& data_dir,
                              EventSink& events, DownloadItem record);

// Writes progress still waiting for the file (at exit). Returns at once when none waits.
void flush_download_progress(DownloadList& downloads, const std::filesystem::path& data_dir);

inline constexpr std::chrono::milliseconds kProgressWriteInterval{1000};

}  // namespace pellora
