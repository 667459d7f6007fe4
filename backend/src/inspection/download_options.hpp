// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/json_text.hpp"
#include "records/records.hpp"

namespace pellora {

// Every format a download may have, in the order they are offered.
inline constexpr std::array<std::string_view, 7> kDownloadFormats = {"mp4", "webm", "mkv", "mp3",
                                                                     "m4a", "opus", "flac"};

struct OfferedOptions {
  std::vector<std::string> qualities;  // "best", then heights from largest to smallest
  std::vector<std::string> formats;    // in the order of kDownloadFormats; never empty
};

// What one video offers, from the "formats" of yt-dlp's info JSON.
OfferedOptions supported_download_options(const Json& info);
// The keys of each format that it reads.
std::span<const JsonShape> format_keys();

// What a playlist offers: its flat entries list no formats, so every usual
// height limit and the whole format vocabulary.
OfferedOptions playlist_download_options();

std::expected<void, std::string> validate_download_options(const DownloadOptions& options);
// A clip of a video whose length is known ends within it.
std::expected<void, std::string> validate_clip_length(const std::optional<Clip>& clip,
                                                      std::optional<std::uint64_t> duration);

// "1:02-2:03", as file names carry it.
std::string clip_range(const Clip& clip);
// The template with the clip's range before the extension, so that two
// clips of one video never share a name.
std::string clip_file_name_template(const std::string& file_name_template,
                                    const std::optional<Clip>& clip);
// Only the clip fetched where the format allows it, and cut exactly.
std::vector<std::string> clip_arguments(const std::optional<Clip>& clip);

// Usable options for a stored entry, whatever its fields hold.
DownloadOptions download_options(const DownloadItem& item);

// yt-dlp's format options for checked options.
std::vector<std::string> format_arguments(const DownloadOptions& options);

// What a download writes besides the streams, as chosen when it started.
// The defaults are what every download did before they could be chosen.
struct OutputChoices {
  std::string file_name_template = default_file_name_template();
  std::string subtitle_languages;
  bool embed_metadata = false;
  bool embed_thumbnail = false;
  bool embed_chapters = false;
  bool operator==(const OutputChoices&) const = default;
};

OutputChoices output_choices(const AppSettings& settings);
// An entry from before the choices existed gets the output it had then.
OutputChoices output_choices(const DownloadItem& item);
void keep_output_choices(DownloadItem& item, const OutputChoices& choices);

// Subtitles and embedding; all of them need FFmpeg.
std::vector<std::string> output_arguments(const OutputChoices& choices,
                                          const DownloadOptions& options, bool ffmpeg);

// The bitrate of lossy audio, and the cover cropped square; both need FFmpeg.
std::vector<std::string> audio_arguments(const AppSettings& settings, const OutputChoices& choices,
                                         const DownloadOptions& options, bool ffmpeg);

// SponsorBlock's segments marked as chapters or cut out; both need FFmpeg.
std::vector<std::string> sponsor_block_arguments(const AppSettings& settings, bool ffmpeg);

std::vector<std::string> cookie_arguments(const AppSettings& settings);

// "--proxy" and its address, which every run of yt-dlp gets; none without one.
std::vector<std::string> proxy_arguments(const AppSettings& settings);

// The user's own options, as words: they come after Pellora's and before
// "--". The settings as loaded hold only options that passed the check.
std::vector<std::string> extra_arguments(const AppSettings& settings);

}  // namespace pellora
