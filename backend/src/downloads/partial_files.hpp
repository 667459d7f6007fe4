// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

// What yt-dlp left beside an unfinished download before each download had a
// folder of its own: the ".part" and ".ytdl" files, fragments, and the
// streams it had not yet merged.
namespace pellora::downloads {

// Whether `name` is one of those files for the file yt-dlp planned as
// `stem` plus an extension. The finished file itself is not.
bool is_partial_name(std::string_view name, std::string_view stem);

// Deletes the partial files of the planned file `planned`, only regular files
// directly in its folder, and only when that is `folder` (the record's own
// download folder); a link is never followed nor removed. Returns how many went.
std::size_t delete_partial_files(const std::filesystem::path& folder,
                                 const std::filesystem::path& planned);

}  // namespace pellora::downloads
