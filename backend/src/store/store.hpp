// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/files.hpp"
#include "records/records.hpp"

namespace pellora {

inline constexpr const char* kSettingsFile = "settings.json";
inline constexpr const char* kHistoryFile = "downloads.json";

// The folders a data folder can live in, as the environment and the passwd
// entry give them.
struct UserFolders {
  std::optional<std::filesystem::path> data_home;    // $XDG_DATA_HOME, when absolute
  std::optional<std::filesystem::path> home;         // home_folder()
  std::optional<std::filesystem::path> runtime_dir;  // $XDG_RUNTIME_DIR, when absolute
};
UserFolders user_folders();

// $XDG_DATA_HOME or ~/.local/share, else $XDG_RUNTIME_DIR when only the user
// can reach it; then "pellora". Empty when the user has no folder of their
// own: a shared one such as /tmp would let another user plant the programs
// Pellora runs. claim_data_folder refuses an empty path with the user's text.
std::filesystem::path data_folder(const UserFolders& folders);
std::filesystem::path data_folder();
std::optional<std::filesystem::path> home_folder();

// The default settings, computed afresh (the download folder may change).
AppSettings default_settings();

// A value that save_settings would refuse (the cookie browser, the subtitle
// languages, the file name) is read as its default.
AppSettings load_settings(const std::filesystem::path& data_dir);
std::expected<void, std::string> save_settings(const std::filesystem::path& data_dir,
                                               const AppSettings& settings);

// The history as stored, or empty when the file is missing or unreadable. An
// unreadable file is left in place now and set aside by the next write. An
// entry's subtitle languages or file name that save_settings would refuse
// are read as their defaults.
std::vector<DownloadItem> read_history(const std::filesystem::path& data_dir);

// Rewrites the history file whole. Call with the downloads lock held.
std::expected<void, std::string> persist_downloads(const std::filesystem::path& data_dir,
                                                   const std::vector<DownloadItem>& downloads,
                                                   Durability durability = Durability::durable);

// The history's file text, taken with the downloads lock held so that it can
// be written after the lock is released.
struct HistorySnapshot {
  std::filesystem::path data_dir;
  std::string text;
  std::uint64_t sequence = 0;  // the order in which snapshots of one folder were taken
  // Where the text of each of the first `leading` records ends; each one's
  // text (its separator and indent, then the record) starts where the one
  // before it ends, the first one's after the opening "[".
  std::vector<std::size_t> leading_ends = {};
};
// A file name template that stays inside the folder it is given and that
// yt-dlp reads as written: no "$", no leading "-" or "/", no "..".
std::expected<void, std::string> validate_file_name_template(std::string_view name);

// Two "HH:MM" times that differ.
std::expected<void, std::string> validate_download_hours(const DownloadHours& hours);

HistorySnapshot snapshot_history(const std::filesystem::path& data_dir,
                                 const std::vector<DownloadItem>& downloads,
                                 std::size_t leading = 0);

// Writes a snapshot, unless one taken later is already in the file: a write
// made outside the lock never puts an older history back.
std::expected<void, std::string> write_history(const HistorySnapshot& snapshot,
                                               Durability durability);

}  // namespace pellora
