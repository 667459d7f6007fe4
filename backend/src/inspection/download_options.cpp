// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspection/download_options.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>

#include "core/i18n.hpp"
#include "core/json_text.hpp"
#include "core/shell_words.hpp"

namespace pellora {
namespace {

// A codec is present when yt-dlp names one: any string but "none".
bool has_codec(const Json& format, const char* key) {
  // A missing key and a JSON null both count as no codec. The string test must come before
  // get_ref, which throws on another type.
  const Json* codec = find_key(format, key);
  return codec != nullptr && codec->is_string() && codec->get_ref<const std::string&>() != "none";
}

// A format may hold video when yt-dlp names a video codec, and also when it
// names none at all but gives a height or names no audio codec either: a
// page's <source> elements often tell only the container. "none" alone says
// there is no picture.
bool may_hold_video(const Json& format) {
  const Json* codec = find_key(format, "vcodec");
  if (codec != nullptr && codec->is_string()) return codec->get_ref<const std::string&>() != "none";
  const Json* height = find_key(format, "height");
  return (height != nullptr && height->is_number()) || !has_codec(format, "acodec");
}

bool has_ext(const Json& format, std::string_view ext) {
  const Json* value = find_key(format, "ext");
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == ext;
}

// The heights a choice may name; the catalogue offers no other.
constexpr std::uint64_t kLowestHeight = 144;
constexpr std::uint64_t kHighestHeight = 8640;

// A quality that passed the check as yt-dlp reads it: plain digits ("+0720" -> "720").
std::string plain_height(std::string_view quality) {
  // The loop stops at one digit, so a string of zeros becomes "0" and not an empty text.
  if (quality.starts_with('+')) quality.remove_prefix(1);
  while (quality.size() > 1 && quality.front() == '0') quality.remove_prefix(1);
  return std::string(quality);
}

// The match is exact and case-sensitive: "MP4" is refused.
bool is_download_format(std::string_view format) {
  return std::ranges::find(kDownloadFormats, format) != kDownloadFormats.end();
}

// Audio only, extracted from the best audio stream.
bool is_audio_format(std::string_view format) {
  return format == "mp3" || format == "m4a" || format == "opus" || format == "flac";
}

}  // namespace

OfferedOptions supported_download_options(const Json& info) {
  std::vector<std::uint64_t> heights;
  bool mp4 = false;
  bool webm = false;
  bool audio = false;
  const Json* formats = find_key(info, "formats");
  if (formats != nullptr && formats->is_array()) {
    for (const Json& format : *formats) {
      if (!format.is_object()) continue;
      if (may_hold_video(format)) {
        const Json* height = find_key(format, "height");
        if (height != nullptr && height->is_number_integer() &&
            (height->is_number_unsigned() || height->get<std::int64_t>() >= 0)) {
          const auto value = height->get<std::uint64_t>();
          if (value >= kLowestHeight && value <= kHighestHeight) heights.push_back(value);
        }
        mp4 = mp4 || has_ext(format, "mp4");
        webm = webm || has_ext(format, "webm");
      }
      audio = audio || has_codec(format, "acodec");
    }
  }
  std::sort(heights.begin(), heights.end(), std::greater<>());
  heights.erase(std::unique(heights.begin(), heights.end()), heights.end());

  OfferedOptions offered;
  offered.qualities.reserve(heights.size() + 1);
  offered.qualities.emplace_back("best");
  for (const auto height : heights) offered.qualities.push_back(std::to_string(height));
  // Nothing known: a video may still be there, and MP4 is the likeliest.
  if (!mp4 && !webm && !audio) mp4 = true;
  for (const auto format : kDownloadFormats) {
    const bool on_offer = format == "mp4"    ? mp4
                          : format == "webm" ? webm
                          : format == "mkv"  ? mp4 || webm
                                             : audio;
    if (on_offer) offered.formats.emplace_back(format);
  }
  return offered;
}

// preview_from_text parses a format's keys by this list, so a key newly read in
// supported_download_options must be added here or it won't be found. The array is static, which
// keeps the span valid after the return.
std::span<const JsonShape> format_keys() {
  static constexpr JsonShape kKeys[] = {{"vcodec"}, {"acodec"}, {"ext"}, {"height"}};
  return kKeys;
}

OfferedOptions playlist_download_options() {
  OfferedOptions offered;
  // Same order as for a single video: "best" first, then heights downwards, all within the range
  // that validate_download_options accepts.
  offered.qualities = {"best", "2160", "1440", "1080", "720", "480", "360", "240", "144"};
  offered.formats.assign(kDownloadFormats.begin(), kDownloadFormats.end());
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
      return std::unexpected(tr("Unsupported video quality"));
  }
  if (!is_download_format(options.format))
    return std::unexpected(tr("Unsupported download format"));
  if (options.clip) {
    if (!(options.clip->start >= 0))
      return std::unexpected(tr("The clip must start within the video"));
    if (!(options.clip->start < options.clip->end))
      return std::unexpected(tr("The clip must start before it ends"));
  }
  return {};
}

std::expected<void, std::string> validate_clip_length(const std::optional<Clip>& clip,
                                                      std::optional<std::uint64_t> duration) {
  // No video runs for a year, and the times become a file name.
  constexpr double kLongest = 366.0 * 24 * 3600;
  // The preview's duration is rounded to whole seconds.
  if (clip &&
      (clip->end > kLongest || (duration && clip->end > static_cast<double>(*duration) + 0.5)))
    return std::unexpected(tr("The clip must end within the video"));
  return {};
}

namespace {

// A stored record is read back unchecked by this layer: its times are kept
// within what a clock can say.
double bounded(double seconds) { return seconds >= 0 ? std::min(seconds, 1e9) : 0; }

// "2:03", "1:02:03", with tenths and hundredths when it has them ("2:03.5").
std::string clip_time(double seconds) {
  const auto hundredths = static_cast<std::uint64_t>(std::llround(bounded(seconds) * 100));
  const std::uint64_t whole = hundredths / 100;
  std::string text = whole >= 3600
                         ? fmt::format("{}:{:02}:{:02}", whole / 3600, whole / 60 % 60, whole % 60)
                         : fmt::format("{}:{:02}", whole / 60, whole % 60);
  if (const auto rest = hundredths % 100; rest != 0)
    text += rest % 10 == 0 ? fmt::format(".{}", rest / 10) : fmt::format(".{:02}", rest);
  return text;
}

}  // namespace

std::string clip_range(const Clip& clip) {
  return clip_time(clip.start) + "-" + clip_time(clip.end);
}

std::string clip_file_name_template(const std::string& file_name_template,
                                    const std::optional<Clip>& clip) {
  static constexpr std::string_view kExt = ".%(ext)s";
  if (!clip || !std::string_view(file_name_template).ends_with(kExt)) return file_name_template;
  std::string name = file_name_template.substr(0, file_name_template.size() - kExt.size());
  return name + " [" + clip_range(*clip) + "]" + std::string(kExt);
}

std::vector<std::string> clip_arguments(const std::optional<Clip>& clip) {
  if (!clip) return {};
  // The cuts are encoded afresh so that the file starts and ends where the
  // clip does, not at the keyframes around it.
  return {"--download-sections",
          fmt::format("*{:.3f}-{:.3f}", bounded(clip->start), bounded(clip->end)),
          "--force-keyframes-at-cuts"};
}

DownloadOptions download_options(const DownloadItem& item) {
  // The height goes into a format selector: whatever else a stored entry
  // holds is not a height.
  std::string_view digits = item.quality;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  const bool height =
      !digits.empty() && std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
  return DownloadOptions{
      .quality = height ? item.quality : "best",
      .format = is_download_format(item.format) ? item.format : "mp4",
      .clip = item.clip,
  };
}

std::vector<std::string> format_arguments(const DownloadOptions& options) {
  if (is_audio_format(options.format)) {
    // An AAC stream goes into M4A as it is, without a second encoding.
    std::string selector =
        options.format == "m4a" ? "bestaudio[ext=m4a]/bestaudio/best" : "bestaudio/best";
    // Returns before the height is built, so the quality has no effect on an audio download.
    return {"--format", std::move(selector), "--extract-audio", "--audio-format", options.format};
  }
  // The height is an upper limit, so a video without that exact size still matches a smaller one.
  // "best" adds no filter.
  const std::string height =
      options.quality == "best" ? "" : "[height<=" + plain_height(options.quality) + "]";
  // Matroska holds any codec; a single file is remuxed, since nothing is merged.
  if (options.format == "mkv")
    return {"--format",
            "bestvideo" + height + "+bestaudio/best" + height,
            "--merge-output-format",
            "mkv",
            "--remux-video",
            "mkv"};
  const bool webm = options.format == "webm";
  const std::string video = webm ? "webm" : "mp4";
  const std::string audio = webm ? "webm" : "m4a";
  // Alternatives between slashes are tried from left to right. For mp4 at 720:
  // "bestvideo[ext=mp4][height<=720]+bestaudio[ext=m4a]/best[ext=mp4][height<=720]/best[height<=720]".
  // The last one gives up the container but keeps the height limit.
  std::string selector = "bestvideo[ext=" + video + "]" + height + "+bestaudio[ext=" + audio +
                         "]/best[ext=" + video + "]" + height + "/best" + height;
  return {"--format", std::move(selector), "--merge-output-format", options.format};
}

OutputChoices output_choices(const AppSettings& settings) {
  return OutputChoices{
      .file_name_template = settings.file_name_template,
      .subtitle_languages = settings.subtitle_languages,
      .embed_metadata = settings.embed_metadata,
      .embed_thumbnail = settings.embed_thumbnail,
      .embed_chapters = settings.embed_chapters,
  };
}

// The fallbacks must equal the defaults in OutputChoices; each field is replaced on its own.
OutputChoices output_choices(const DownloadItem& item) {
  return OutputChoices{
      .file_name_template = item.file_name_template.value_or(default_file_name_template()),
      .subtitle_languages = item.subtitle_languages.value_or(""),
      .embed_metadata = item.embed_metadata.value_or(false),
      .embed_thumbnail = item.embed_thumbnail.value_or(false),
      .embed_chapters = item.embed_chapters.value_or(false),
  };
}

// Fills all five fields, so output_choices(item) later returns these same choices even if the
// settings have changed since.
void keep_output_choices(DownloadItem& item, const OutputChoices& choices) {
  item.file_name_template = choices.file_name_template;
  item.subtitle_languages = choices.subtitle_languages;
  item.embed_metadata = choices.embed_metadata;
  item.embed_thumbnail = choices.embed_thumbnail;
  item.embed_chapters = choices.embed_chapters;
}

std::vector<std::string> output_arguments(const OutputChoices& choices,
                                          const DownloadOptions& options, bool ffmpeg) {
  // Without FFmpeg yt-dlp would fail the finished download at the embedding step.
  if (!ffmpeg) return {};
  const bool audio = is_audio_format(options.format);
  std::vector<std::string> args;
  // Subtitles are embedded only in video formats; for audio the languages are ignored.
  if (!choices.subtitle_languages.empty() && !audio) {
    args.insert(args.end(), {"--sub-langs", choices.subtitle_languages, "--embed-subs"});
  }
  if (choices.embed_metadata) args.emplace_back("--embed-metadata");
  // WebM has no place for a cover.
  if (choices.embed_thumbnail && options.format != "webm") args.emplace_back("--embed-thumbnail");
  // Among the audio formats only m4a gets chapters: mp3, opus and flac go without, while every
  // video format may have them.
  if (choices.embed_chapters && (!audio || options.format == "m4a"))
    args.emplace_back("--embed-chapters");
  return args;
}

std::vector<std::string> audio_arguments(const AppSettings& settings, const OutputChoices& choices,
                                         const DownloadOptions& options, bool ffmpeg) {
  if (!ffmpeg || !is_audio_format(options.format)) return {};
  std::vector<std::string> args;
  // FLAC is lossless: a bitrate means nothing to it. "0" is yt-dlp's best.
  if (options.format != "flac")
    args.insert(args.end(), {"--audio-quality", settings.audio_quality == "best"
                                                    ? std::string("0")
                                                    : settings.audio_quality + "K"});
  if (settings.square_audio_cover && choices.embed_thumbnail) {
    // yt-dlp converts a cover only into another type, and the crop rides on
    // that conversion: WebP and PNG become JPEG, JPEG becomes PNG, all of
    // which every audio container takes. crop centres by default.
    args.insert(args.end(),
                {"--convert-thumbnails", "webp>jpg/png>jpg/png", "--postprocessor-args",
                 "ThumbnailsConvertor+ffmpeg_o:-vf \"crop=w='min(iw,ih)':h='min(iw,ih)'\""});
  }
  return args;
}

std::vector<std::string> sponsor_block_arguments(const AppSettings& settings, bool ffmpeg) {
  if (!ffmpeg || settings.sponsor_block_categories.empty()) return {};
  std::string option;
  if (settings.sponsor_block == "mark")
    option = "--sponsorblock-mark";
  else if (settings.sponsor_block == "remove")
    option = "--sponsorblock-remove";
  else
    return {};
  std::string categories;
  for (const auto& category : settings.sponsor_block_categories) {
    if (!categories.empty()) categories += ',';
    categories += category;
  }
  return {std::move(option), std::move(categories)};
}

// probe_arguments places these before its "--", after which yt-dlp reads no more options.
std::vector<std::string> cookie_arguments(const AppSettings& settings) {
  if (!settings.use_browser_cookies) return {};
  return {"--cookies-from-browser", settings.cookie_browser};
}

std::vector<std::string> proxy_arguments(const AppSettings& settings) {
  if (settings.proxy.empty()) return {};
  return {"--proxy", settings.proxy};
}

std::vector<std::string> extra_arguments(const AppSettings& settings) {
  return split_shell_words(settings.extra_arguments).value_or(std::vector<std::string>{});
}

}  // namespace pellora
