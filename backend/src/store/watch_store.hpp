// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "records/watch_record.hpp"

namespace pellora {

inline constexpr const char* kWatchesFile = "watches.json";

// The watches as stored, or none when the file is missing or unreadable. An
// unreadable file is left in place now and set aside by the next write.
std::vector<Watch> read_watches(const std::filesystem::path& data_dir);

// Rewrites the file whole and durably, as the history is written.
std::expected<void, std::string> write_watches(const std::filesystem::path& data_dir,
                                               const std::vector<Watch>& watches);

}  // namespace pellora
