// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "downloads/services.hpp"
#include "records/records.hpp"

// Removing history entries, and Undo for a while after. An unfinished
// entry's partial files go only when its Undo time ends.
namespace pellora::downloads {

// Stops whatever runs for the entries and removes them from the history,
// with one write; nothing changes when an id is not in the history (its
// error is answered) or the write fails. For `state.undo_time` the records
// are kept for `restore_many`.
std::expected<void, std::string> remove_many(const Services& services,
                                             const std::vector<std::string>& ids);
std::expected<void, std::string> remove(const Services& services, const std::string& id);

// Puts removed entries back where they were, before the one that followed
// each, with one write; all or none. One that was running or waiting comes
// back "paused", as its run was stopped. Returns the records put back.
std::expected<std::vector<DownloadItem>, std::string> restore_many(
    const Services& services, const std::vector<std::string>& ids);
std::expected<DownloadItem, std::string> restore(const Services& services, const std::string& id);

// Forgets the removals whose time is up (all of them with `everything`) and
// deletes the partial files of the unfinished ones, unless an entry still in
// the history plans the same file.
void expire_removals(AppState& state, bool everything = false);

}  // namespace pellora::downloads
