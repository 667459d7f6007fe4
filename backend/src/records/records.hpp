// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace pellora {

std::string default_cookie_browser();
// The file name every download had before the name could be chosen.
std::string default_file_name_template();
// The SponsorBlock categories a new install marks or removes.
std::vector<std::string> default_sponsor_block_categories();

// Local times of day, "HH:MM" on a 24-hour clock; `to` may be before
// `from`, for hours that pass midnight.
struct DownloadHours {
  std::string from;
  std::string to;
  bool operator==(const DownloadHours&) const = default;
};

// Minutes since midnight of an "HH:MM" time, or none for any other text.
std::optional<std::uint32_t> minute_of_day(std::string_view time);

// The release channels of yt-dlp that the managed copy can follow.
inline constexpr std::string_view kStableChannel = "stable";
inline constexpr std::string_view kNightlyChannel = "nightly";
inline bool is_release_channel(std::string_view channel) {
  return channel == kStableChannel || channel == kNightlyChannel;
}

struct AppSettings {
  bool always_check_updates = true;
  std::string save_directory;
  bool use_browser_cookies = false;
  std::string cookie_browser = default_cookie_browser();
  std::uint64_t max_concurrent_downloads = 3;
  std::uint64_t speed_limit_kib = 0;  // per download; 0 for none
  std::string subtitle_languages{};   // yt-dlp's --sub-langs; "" for none
  bool embed_metadata = true;
  bool embed_thumbnail = true;
  bool embed_chapters = true;
  std::string file_name_template = default_file_name_template();
  // A code of po/LINGUAS; "" for the desktop's language.
  std::string language{};
  // Where the managed yt-dlp comes from and updates to: "stable" or "nightly".
  std::string yt_dlp_channel = "stable";
  // "best" or a bitrate in kbit/s ("320", "256", "192", "128") for lossy audio.
  std::string audio_quality = "best";
  // "off", "mark" (chapters for the segments) or "remove".
  std::string sponsor_block = "off";
  std::vector<std::string> sponsor_block_categories = default_sponsor_block_categories();
  // The cover embedded into audio files cropped to a centred square.
  bool square_audio_cover = true;
  // Every yt-dlp run and every fetch of Pellora's own goes through it; "" for none.
  std::string proxy{};
  // More yt-dlp options, split as a shell splits words but never run by one.
  std::string extra_arguments{};
  // yt-dlp's --windows-filenames, for sticks and shared folders.
  bool windows_file_names = false;
  // When downloads may start; none for any time.
  std::optional<DownloadHours> download_hours{};
  bool operator==(const AppSettings&) const = default;
};

// A part of a video, in seconds from its start.
struct Clip {
  double start = 0;
  double end = 0;
  bool operator==(const Clip&) const = default;
};

struct DownloadOptions {
  std::string quality;
  std::string format;
  std::optional<Clip> clip = std::nullopt;  // none for the whole video
  bool operator==(const DownloadOptions&) const = default;
};

struct Chapter {
  std::string title;
  double start = 0;
  double end = 0;
  bool operator==(const Chapter&) const = default;
};

// One video of a playlist as the page lists it, and one item of a batch of
// downloads (where all but the address may be missing).
struct PlaylistEntry {
  std::string url;
  std::optional<std::string> title;
  std::optional<std::uint64_t> duration;
  std::optional<std::string> thumbnail_url;
  bool operator==(const PlaylistEntry&) const = default;
};

struct Playlist {
  std::vector<PlaylistEntry> entries;
  bool operator==(const Playlist&) const = default;
};

struct VideoPreview {
  std::string title;
  std::optional<std::string> thumbnail_url;
  std::optional<std::uint64_t> duration;
  std::vector<std::string> supported_qualities;
  std::vector<std::string> supported_formats;
  std::optional<Playlist> playlist = std::nullopt;  // none for one video
  // For a sample of the file name.
  std::optional<std::string> video_id{};
  std::optional<std::string> channel{};
  std::optional<std::string> upload_date{};        // YYYYMMDD as yt-dlp gives it
  std::optional<std::vector<Chapter>> chapters{};  // none when yt-dlp names none
  bool operator==(const VideoPreview&) const = default;
};

// Where a download stands. A history written by another version may hold a
// status this one does not know: that text is kept and written back as read.
class DownloadStatus {
 public:
  // "queued" waits for a free slot and has no process.
  enum Known { downloading, paused, complete, failed, queued };

  DownloadStatus() = default;
  DownloadStatus(Known known) : known_(known) {}
  static DownloadStatus from_text(std::string_view text);

  std::string_view text() const;
  std::optional<Known> known() const { return known_; }

  bool operator==(Known known) const { return known_ == known; }
  bool operator==(const DownloadStatus&) const = default;

 private:
  std::optional<Known> known_;
  std::string other_;  // the text of a status not known here
};

std::ostream& operator<<(std::ostream& out, const DownloadStatus& status);
std::ostream& operator<<(std::ostream& out, DownloadStatus::Known status);

struct DownloadItem {
  std::string id;
  std::string url;
  std::string title;
  std::optional<std::string> file_path;
  DownloadStatus status;
  std::optional<std::string> error;
  std::uint64_t downloaded_at = 0;
  std::optional<std::string> thumbnail_url;
  std::string quality;
  std::string format;
  std::optional<double> progress;
  // The folder inside the save folder that the files go to; none for the
  // save folder itself.
  std::optional<std::string> subfolder = std::nullopt;
  // The output choices the download started with, so that a resume writes
  // the same file; none in entries from before they could be chosen.
  std::optional<std::string> file_name_template{};
  std::optional<std::string> subtitle_languages{};
  std::optional<bool> embed_metadata{};
  std::optional<bool> embed_thumbnail{};
  std::optional<bool> embed_chapters{};
  // Why a failed download failed (see tools/error_kind.hpp); none unless
  // the status is "failed". A kind this version does not know is kept as read.
  std::optional<std::string> error_kind{};
  // The part of the video the file holds; none for the whole video.
  std::optional<Clip> clip{};
  // Live figures of a running download, as its last progress line gave
  // them: sent with its events only, never read, stored or written here.
  struct Transfer {
    std::optional<double> speed;       // bytes per second
    std::optional<std::uint64_t> eta;  // whole seconds left
    bool operator==(const Transfer&) const = default;
  };
  std::optional<Transfer> transfer;
  // Whole seconds until a failed download is tried again by itself: sent
  // with the event of its failure only, never read, stored or written here.
  std::optional<std::uint64_t> retry_in{};
  // A failed download whose yt-dlp is being updated, to be tried again with
  // the new version: sent with the event of its failure only, like retry_in.
  bool updating = false;
  bool operator==(const DownloadItem&) const = default;
};

struct Watch;

// Written only, while the list it shows is held.
struct InitialAppState {
  AppSettings settings;
  std::span<const DownloadItem> downloads;
  std::optional<std::string> yt_dlp_version;
  std::string desktop_language;                 // "" for English
  const std::vector<Watch>* watches = nullptr;  // none written as []
};

struct DependencyStatus {
  bool installed = false;
  std::optional<std::string> version;
  std::string install_guide;
  bool operator==(const DependencyStatus&) const = default;
};

// Reading: strict types, unknown keys ignored, missing required keys refused.
// The error is the reader's one-line description ("missing field `id`").
template <class T>
std::expected<T, std::string> from_json(const Json& value);

template <>
std::expected<bool, std::string> from_json<bool>(const Json&);
template <>
std::expected<std::uint64_t, std::string> from_json<std::uint64_t>(const Json&);
template <>
std::expected<std::string, std::string> from_json<std::string>(const Json&);
template <>
std::expected<std::vector<std::string>, std::string> from_json<std::vector<std::string>>(
    const Json&);
template <>
std::expected<AppSettings, std::string> from_json<AppSettings>(const Json&);
template <>
std::expected<DownloadOptions, std::string> from_json<DownloadOptions>(const Json&);
template <>
std::expected<VideoPreview, std::string> from_json<VideoPreview>(const Json&);
template <>
std::expected<PlaylistEntry, std::string> from_json<PlaylistEntry>(const Json&);
template <>
std::expected<std::vector<PlaylistEntry>, std::string> from_json<std::vector<PlaylistEntry>>(
    const Json&);
template <>
std::expected<DownloadItem, std::string> from_json<DownloadItem>(const Json&);
template <>
std::expected<std::vector<DownloadItem>, std::string> from_json<std::vector<DownloadItem>>(
    const Json&);

// A list of downloads read in one pass, as `from_json` would read it, for
// the common case only: none for a text it would refuse and for one with an
// unknown or repeated key, which the strict parse and `from_json` then judge.
std::optional<std::vector<DownloadItem>> read_download_list(std::string_view text);

// Writing: every key in record order, null for none.
void write_json(JsonWriter& out, const AppSettings& value);
void write_json(JsonWriter& out, const DownloadOptions& value);
void write_json(JsonWriter& out, const PlaylistEntry& value);
void write_json(JsonWriter& out, const VideoPreview& value);
void write_json(JsonWriter& out, const DownloadItem& value);
void write_json(JsonWriter& out, const std::vector<DownloadItem>& value);
void write_json(JsonWriter& out, std::span<const DownloadItem> value);
void write_json(JsonWriter& out, const InitialAppState& value);
void write_json(JsonWriter& out, const DependencyStatus& value);

template <class T>
std::string to_json(const T& value, Layout layout = Layout::compact) {
  JsonWriter out(layout);
  write_json(out, value);
  return out.take();
}

}  // namespace pellora
