// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "records/records.hpp"

namespace pellora {

// Every format a download may ask for, in the order the page lists them.
inline constexpr auto kFormatVocabulary = std::to_array<std::string_view>({"mp4", "webm", "mp3"});

struct OfferedOptions {
  std::vector<std::string> qualities;  // "best", then heights from largest to smallest
  std::vector<std::string> formats;    // some of "mp4", "webm", "mp3" in that order; never empty
};

// What one video offers, from the "formats" of yt-dlp's info JSON.
OfferedOptions supported_download_options(const Json& info);

// What a playlist offers: its flat entries list no formats, so every usual
// height limit and the whole format vocabulary.
OfferedOptions playlist_download_options();

std::expected<void, std::string> validate_download_options(const DownloadOptions& options);

// Usable options for a stored entry, whatever its fields hold.
DownloadOptions download_options(const DownloadItem& item);

// yt-dlp's format options for checked options.
std::vector<std::string> format_arguments(const DownloadOptions& options);

std::vector<std::string> cookie_arguments(const AppSettings& settings);

}  // namespace pellora
