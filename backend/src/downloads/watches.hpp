// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "downloads/services.hpp"
#include "inspection/source_listing.hpp"
#include "records/records.hpp"
#include "records/watch_record.hpp"

// Watched playlists and channels: made, removed and checked. A check lists
// the source and queues, as a batch, every entry the watch never saw; the
// seen entries only ever grow, so nothing comes twice.
namespace pellora::downloads {

inline constexpr std::string_view kWatchUpdated = "watch-updated";

// Lists the source, makes the watch and stores it. With `download_existing`
// the entries listed now are queued; without, they count as seen.
std::expected<Watch, std::string> add_watch(const Services& services, const std::string& url,
                                            const DownloadOptions& options,
                                            std::uint64_t every_hours, bool download_existing);

// The watch goes; its downloads, files and history stay.
std::expected<void, std::string> remove_watch(const Services& services, const std::string& id);

// Lists the source now and queues the entries not seen before, oldest
// first; the number queued. A failure is kept as the watch's last error.
std::expected<std::size_t, std::string> check_watch(const Services& services,
                                                    const std::string& id);

// The entries of `listing` that are new to a watch that saw `seen` and to a
// history holding `history_urls`, in the listing's order.
std::vector<ListedEntry> new_entries(const SourceListing& listing,
                                     const std::vector<std::string>& seen,
                                     const std::vector<std::string>& history_urls);

// A copy of the watches as stored.
std::vector<Watch> current_watches(const AppState& state);

// Stops the listings that run now (at a quit); their checks store nothing.
void stop_listings(AppState& state);

// When a watch is next due: at once when never checked.
std::uint64_t due_at(const Watch& watch);

}  // namespace pellora::downloads
