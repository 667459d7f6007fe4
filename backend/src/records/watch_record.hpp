// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "records/records.hpp"

namespace pellora {

// A playlist or channel whose new entries are downloaded as they appear,
// with the choices the download had when the watch was made.
struct Watch {
  std::string id;
  std::string url;
  std::string title;
  std::string folder;  // the safe folder name inside the save folder
  DownloadOptions options;
  std::string file_name_template = default_file_name_template();
  std::string subtitle_languages{};
  bool embed_metadata = false;
  bool embed_thumbnail = false;
  bool embed_chapters = false;
  std::uint64_t every_hours = 6;
  std::optional<std::uint64_t> last_checked_at{};
  std::optional<std::string> last_error{};
  std::uint64_t new_count = 0;  // queued by the last check that worked
  // Each entry's video id, or its address when it has none, in the order seen.
  std::vector<std::string> seen{};
  // Keys a later version wrote, kept and written back as read.
  Json other_keys = Json::object();
  bool operator==(const Watch&) const = default;
};

inline constexpr std::uint64_t kMinWatchHours = 1;
inline constexpr std::uint64_t kMaxWatchHours = 168;

// The stored form: every key, then the ones not known here.
void write_stored_watch(JsonWriter& out, const Watch& watch);
std::expected<Watch, std::string> read_stored_watch(const Json& value);

// The form the page gets: the seen entries only counted.
void write_json(JsonWriter& out, const Watch& watch);
void write_json(JsonWriter& out, const std::vector<Watch>& watches);

}  // namespace pellora
