// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "records/records.hpp"

namespace pellora {

// The history as a spreadsheet reads it (RFC 4180, CRLF line ends): the
// columns Title, Address, Status, File, Date, Quality, Format, the date as
// ISO 8601 in UTC. A cell that begins like a formula gets a leading
// apostrophe, so that no spreadsheet runs what a title says.
std::string history_csv(std::span<const DownloadItem> downloads);

// "2023-11-14T22:13:20Z".
std::string iso_8601_utc(std::uint64_t seconds);

// Writes the history as "json" (as the history file holds it) or "csv"
// through a temporary file that is renamed over `path`.
std::expected<void, std::string> export_history(const std::filesystem::path& path,
                                                std::span<const DownloadItem> downloads,
                                                std::string_view format);

}  // namespace pellora
