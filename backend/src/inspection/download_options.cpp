// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspection/download_options.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>

#include "core/json_text.hpp"

namespace pellora {
namespace {

// A codec is present when yt-dlp names one: any string but "none".
bool has_codec(const Json& format, const char* key) {
  const Json* codec = find_key(format, key);
  return codec != nullptr && codec->is_string() && codec->get_ref<const std::string&>() != "none";
}

bool has_ext(const Json& format, std::string_view ext) {
  const Json* value = find_key(format, "ext");
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == ext;
}

bool is_known_format(const std::string& format) {
  return std::ranges::find(kFormatVocabulary, format) != kFormatVocabulary.end();
}

// The heights a choice may name; the catalogue offers no other.
constexpr std::uint64_t kLowestHeight = 144;
constexpr std::uint64_t kHighestHeight = 8640;

// A quality that passed the check as yt-dlp reads it: plain digits ("+0720" -> "720").
std::string plain_height(std::string_view quality) {
  if (quality.starts_with('+')) quality.remove_prefix(1);
  while (quality.size() > 1 && quality.front() == '0') quality.remove_prefix(1);
  return std::string(quality);
}

}  // namespace

OfferedOptions supported_download_options(const Json& info) {
  std::vector<std::uint64_t> heights;
  bool mp4 = false;
  bool webm = false;
  bool mp3 = false;
  const Json* formats = find_key(info, "formats");
  if (formats != nullptr && formats->is_array()) {
    for (const Json& format : *formats) {
      const bool video = has_codec(format, "vcodec");
      if (video) {
        const Json* height = find_key(format, "height");
        if (height != nullptr && height->is_number_integer() &&
            (height->is_number_unsigned() || height->get<std::int64_t>() >= 0)) {
          const auto value = height->get<std::uint64_t>();
          if (value >= kLowestHeight && value <= kHighestHeight) heights.push_back(value);
        }
        mp4 = mp4 || has_ext(format, "mp4");
        webm = webm || has_ext(format, "webm");
      }
      mp3 = mp3 || has_codec(format, "acodec");
    }
  }
  std::sort(heights.begin(), heights.end(), std::greater<>());
  heights.erase(std::unique(heights.begin(), heights.end()), heights.end());

  OfferedOptions offered;
  offered.qualities.reserve(heights.size() + 1);
  offered.qualities.emplace_back("best");
  for (const auto height : heights) offered.qualities.push_back(std::to_string(height));
  if (mp4) offered.formats.emplace_back("mp4");
  if (webm) offered.formats.emplace_back("webm");
  if (mp3) offered.formats.emplace_back("mp3");
  if (offered.formats.empty()) offered.formats.emplace_back("mp4");
  return offered;
}

OfferedOptions playlist_download_options() {
  OfferedOptions offered;
  offered.qualities = {"best", "2160", "1440", "1080", "720", "480", "360", "240", "144"};
  offered.formats.assign(kFormatVocabulary.begin(), kFormatVocabulary.end());
  return offered;
}

std::expected<void, std::string> validate_download_options(const DownloadOptions& options) {
  if (options.quality != "best") {
    std::string_view digits = options.quality;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::uint16_t height = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), height);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        height < kLowestHeight || height > kHighestHeight)
      return std::unexpected("Unsupported video quality");
  }
  if (!is_known_format(options.format)) return std::unexpected("Unsupported download format");
  return {};
}

DownloadOptions download_options(const DownloadItem& item) {
  return DownloadOptions{
      .quality = item.quality.empty() ? "best" : item.quality,
      .format = is_known_format(item.format) ? item.format : "mp4",
  };
}

std::vector<std::string> format_arguments(const DownloadOptions& options) {
  if (options.format == "mp3")
    return {"--format", "bestaudio/best", "--extract-audio", "--audio-format", "mp3"};
  const std::string height =
      options.quality == "best" ? "" : "[height<=" + plain_height(options.quality) + "]";
  const bool webm = options.format == "webm";
  const std::string video = webm ? "webm" : "mp4";
  const std::string audio = webm ? "webm" : "m4a";
  std::string selector = "bestvideo[ext=" + video + "]" + height + "+bestaudio[ext=" + audio +
                         "]/best[ext=" + video + "]" + height + "/best" + height;
  return {"--format", std::move(selector), "--merge-output-format", options.format};
}

std::vector<std::string> cookie_arguments(const AppSettings& settings) {
  if (!settings.use_browser_cookies) return {};
  return {"--cookies-from-browser", settings.cookie_browser};
}

}  // namespace pellora
