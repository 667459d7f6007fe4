// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace pellora {

// Writes the file called `entry` inside the zip archive `archive` (bytes in
// memory) to `destination`, created (mode 0666 before the umask) or
// truncated, and flushed to disk. The error is one line: the archive
// library's description, or that the entry is missing.
std::expected<void, std::string> extract_zip_entry(std::string_view archive, std::string_view entry,
                                                   const std::filesystem::path& destination);

}  // namespace pellora
