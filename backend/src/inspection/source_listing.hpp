// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inspection/preview_probes.hpp"
#include "records/records.hpp"

namespace pellora {

// One entry of a playlist or channel as a watch sees it.
struct ListedEntry {
  // The video id when the site gives one, else the entry's address: what
  // tells one entry from another across checks.
  std::string key;
  PlaylistEntry entry;
  bool operator==(const ListedEntry&) const = default;
};

struct SourceListing {
  std::string title;
  std::vector<ListedEntry> entries;  // in the source's own order
};

// Reads yt-dlp's flat listing. Entries whose address the download would
// refuse are left out, as a preview leaves them out. The error is the
// reader's, for text that is not a listing.
std::expected<SourceListing, std::string> listing_from_text(std::string_view info);

// Lists `url` with yt-dlp's flat listing (probe_arguments); yt-dlp's own
// last error line is the message when it fails. yt-dlp runs in a process
// group of its own, handed to `started` (which may stop it) once it runs.
std::expected<SourceListing, std::string> list_source(
    const std::filesystem::path& yt_dlp, std::string_view url, const AppSettings& settings,
    const std::function<void(ProbeHandle)>& started = {});

}  // namespace pellora
