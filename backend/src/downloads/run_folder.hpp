// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

// Each download's yt-dlp works in a hidden folder of its own inside the
// download folder: its partial files, streams and conversions never meet
// another download's or the user's files, and only the finished file comes
// out. The folder is on the download folder's file system, so that coming
// out is a rename.
namespace pellora::downloads {

// ".pellora-<id>", with any character of the id that is not a letter, digit,
// "-" or "_" made "_".
std::string run_folder_name(std::string_view id);

// Moves the finished `file`, which lies inside `folder`'s run folder of `id`,
// to the same place relative to `folder`; when that name is taken, to
// "<name> (2).<ext>" and so on, never over a file. Then the run folder goes.
// Returns where the file now is; a file outside the run folder stays.
std::expected<std::filesystem::path, std::string> move_out_finished(
    const std::filesystem::path& folder, std::string_view id, const std::filesystem::path& file);

// Deletes the run folder of `id` in `folder` whole, never following a link.
// Returns how many files went.
std::size_t delete_run_folder(const std::filesystem::path& folder, std::string_view id);

}  // namespace pellora::downloads
