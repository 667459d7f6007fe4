// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspection/inspection.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "core/i18n.hpp"
#include "core/json_text.hpp"
#include "core/process.hpp"
#include "core/secrets.hpp"
#include "core/url.hpp"
#include "core/utf8.hpp"
#include "inspection/download_options.hpp"
#include "tools/js_runtime.hpp"
#include "tools/yt_dlp.hpp"

namespace pellora {

namespace {

bool is_name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// What the parser writes back unchanged after the host of an http(s)
// address: printable ASCII but for the space and the characters that it
// percent-encodes in one of the path, query or fragment, or reads as a "/".
bool kept_as_written(char c) {
  if (c <= ' ' || c > '~') return false;
  switch (c) {
    case '"':
    case '\'':
    case '<':
    case '>':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
      return false;
    default:
      return true;
  }
}

// An http or https address that the URL parser would write back as it is:
// a host that is a plain lower-case name, then a path and whatever follows
// in characters it keeps, without a "." segment to resolve. A batch of a
// thousand such addresses need not be parsed. Anything else (a port, user
// info, upper case, a punycode label, a last label that could be a number,
// no path) is left to the parser.
bool plainly_serialised(std::string_view url) {
  std::string_view rest;
  if (url.starts_with("https://"))
    rest = url.substr(8);
  else if (url.starts_with("http://"))
    rest = url.substr(7);
  else
    return false;
  const std::size_t host_end = rest.find_first_of("/?#\\");
  if (host_end == std::string_view::npos || rest[host_end] != '/') return false;
  const std::string_view host = rest.substr(0, host_end);
  std::size_t label = 0;
  for (std::size_t i = 0; i <= host.size(); ++i) {
    if (i < host.size() && host[i] != '.') {
      if (!is_name_character(host[i])) return false;
      continue;
    }
    const std::string_view name = host.substr(label, i - label);
    if (name.empty() || name.starts_with("xn--")) return false;
    if (i == host.size() && !(name.front() >= 'a' && name.front() <= 'z')) return false;
    label = i + 1;
  }
  const std::string_view after = rest.substr(host_end);
  if (!std::ranges::all_of(after, kept_as_written)) return false;
  // "." and ".." segments, also written "%2e", are resolved away.
  const std::string_view path = after.substr(0, after.find_first_of("?#"));
  return path.find("/.") == std::string_view::npos && path.find("%2e") == std::string_view::npos &&
         path.find("%2E") == std::string_view::npos;
}

}  // namespace

std::expected<std::string, std::string> checked_url(std::string_view url) {
  if (plainly_serialised(url)) return std::string(url);
  const auto parsed = parse_url(url);
  if (!parsed) return std::unexpected(tr("Enter a valid video URL"));
  if (parsed->scheme != "http" && parsed->scheme != "https")
    return std::unexpected(tr("Only http and https URLs are supported"));
  return parsed->href();
}

std::expected<void, std::string> validate_url(std::string_view url) {
  if (auto address = checked_url(url); !address) return std::unexpected(address.error());
  return {};
}

std::string display_title(std::string_view url) {
  const auto parsed = parse_url(url);
  // "file:///x" parses with an empty host, which is no name to show.
  if (parsed && parsed->host && !parsed->host->empty()) return *parsed->host;
  // Translators: the title of a download whose address names no site.
  return tr("New download");
}

std::string address_title(std::string_view url) {
  const auto parsed = parse_url(url);
  if (!parsed || parsed->path.empty()) return {};
  // As Python splits a path: empty segments at either end do not count.
  auto segment = std::find_if(parsed->path.rbegin(), parsed->path.rend(),
                              [](const std::string& part) { return !part.empty(); });
  if (segment == parsed->path.rend()) return {};
  std::string_view name = *segment;
  const auto dot = name.find_last_of('.');
  if (dot != std::string_view::npos && name.find_first_not_of('.') < dot)
    name = name.substr(0, dot);
  std::string bytes;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto hex = [&](std::size_t at) {
      return at < name.size() && std::isxdigit(static_cast<unsigned char>(name[at]));
    };
    if (name[i] == '%' && hex(i + 1) && hex(i + 2)) {
      bytes.push_back(
          static_cast<char>(std::stoi(std::string(name.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      bytes.push_back(name[i]);
    }
  }
  return decode_utf8_lossy(bytes);
}

std::vector<std::string> probe_arguments(std::string_view address, const AppSettings& settings,
                                         const std::vector<std::string>& js_runtime) {
  // A playlist is listed from its own pages, not each video's.
  std::vector<std::string> args = {"--dump-single-json", "--skip-download", "--no-playlist",
                                   "--flat-playlist", "--no-warnings"};
  for (auto& cookie : cookie_arguments(settings)) args.push_back(std::move(cookie));
  for (auto& proxy : proxy_arguments(settings)) args.push_back(std::move(proxy));
  args.insert(args.end(), js_runtime.begin(), js_runtime.end());
  for (auto& extra : extra_arguments(settings)) args.push_back(std::move(extra));
  args.emplace_back("--");
  args.emplace_back(address);
  return args;
}

namespace {

std::optional<std::string> text_of(const Json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// The page shows whole seconds; yt-dlp gives fractions and, from odd sites,
// values no counter can hold.
std::optional<std::uint64_t> seconds_of(const Json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  const double rounded = std::round(value->get<double>());
  if (!(rounded > 0)) return 0;
  // 2^64 is the first double beyond the range.
  if (rounded >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(rounded);
}

bool is_playlist(const Json& info) {
  const auto type = text_of(find_key(info, "_type"));
  return type == "playlist" || type == "multi_video";
}

// Flat entries often carry only a list of thumbnails, the best last.
std::optional<std::string> entry_thumbnail(const Json& entry) {
  if (auto thumbnail = text_of(find_key(entry, "thumbnail"))) return thumbnail;
  const Json* thumbnails = find_key(entry, "thumbnails");
  if (thumbnails == nullptr || !thumbnails->is_array()) return std::nullopt;
  for (auto it = thumbnails->rbegin(); it != thumbnails->rend(); ++it)
    if (auto url = text_of(find_key(*it, "url"))) return url;
  return std::nullopt;
}

Playlist playlist_from_info(const Json& info) {
  Playlist playlist;
  const Json* entries = find_key(info, "entries");
  if (entries == nullptr || !entries->is_array()) return playlist;
  playlist.entries.reserve(entries->size());
  for (const Json& entry : *entries) {
    // A listing is remote text: an entry whose address would be refused
    // when it is downloaded is not offered, and the rest are offered as
    // they will be downloaded.
    auto url = text_of(find_key(entry, "url"));
    if (!url) url = text_of(find_key(entry, "webpage_url"));
    if (!url) continue;
    auto address = checked_url(*url);
    if (!address) continue;
    playlist.entries.push_back(PlaylistEntry{
        .url = std::move(*address),
        .title = text_of(find_key(entry, "title")).value_or(tr("Untitled video")),
        .duration = seconds_of(find_key(entry, "duration")),
        .thumbnail_url = entry_thumbnail(entry),
    });
  }
  return playlist;
}

std::optional<double> number_of(const Json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

// A video's chapters as yt-dlp lists them; one with no usable times is left
// out, and none for a list that names none.
std::optional<std::vector<Chapter>> chapters_of(const Json* list) {
  if (list == nullptr || !list->is_array()) return std::nullopt;
  std::vector<Chapter> chapters;
  for (const Json& item : *list) {
    auto start = number_of(find_key(item, "start_time"));
    auto end = number_of(find_key(item, "end_time"));
    if (!start || !end || !(*start >= 0) || !(*start < *end) || !std::isfinite(*end)) continue;
    chapters.push_back(Chapter{
        .title = text_of(find_key(item, "title")).value_or(""),
        .start = *start,
        .end = *end,
    });
  }
  if (chapters.empty()) return std::nullopt;
  return chapters;
}

}  // namespace

VideoPreview preview_from_info(const Json& info) {
  const bool playlist = is_playlist(info);
  auto offered = playlist ? playlist_download_options() : supported_download_options(info);
  return VideoPreview{
      .title = text_of(find_key(info, "title")).value_or(tr("Untitled video")),
      .thumbnail_url = text_of(find_key(info, "thumbnail")),
      .duration = seconds_of(find_key(info, "duration")),
      .supported_qualities = std::move(offered.qualities),
      .supported_formats = std::move(offered.formats),
      .playlist = playlist ? std::optional(playlist_from_info(info)) : std::nullopt,
      .video_id = text_of(find_key(info, "id")),
      .channel = text_of(find_key(info, "channel")).or_else([&] {
        return text_of(find_key(info, "uploader"));
      }),
      .upload_date = text_of(find_key(info, "upload_date")),
      .chapters = playlist ? std::nullopt : chapters_of(find_key(info, "chapters")),
  };
}

std::expected<std::string, std::string> run_probe(const std::filesystem::path& yt_dlp,
                                                  std::string_view url, const AppSettings& settings,
                                                  const std::function<void(ProbeHandle)>& started) {
  const auto address = checked_url(url);
  if (!address) return std::unexpected(address.error());
  auto child =
      ChildProcess::spawn(yt_dlp, probe_arguments(*address, settings, js_runtime_arguments(yt_dlp)),
                          {.new_process_group = true});
  // Translators: the error that follows stays as yt-dlp or the system gives it.
  if (!child) return std::unexpected(tr("Could not inspect this URL: ") + child.error());
  ChildOutput streams(*child);
  auto process = std::make_shared<Guarded<ChildProcess>>(std::move(*child));
  if (started) started(process);
  CapturedOutput run;
  run.status = streams.read_chunks(
      [&](OutputStream stream, std::string_view chunk) {
        (stream == OutputStream::out ? run.out : run.err).append(chunk);
      },
      [&] { return process->lock()->try_wait(); });
  if (!run.status.success())
    return std::unexpected(
        without_proxy_password(last_meaningful_line(decode_utf8_lossy(run.err)), settings.proxy));
  return std::move(run.out);
}

std::expected<VideoPreview, std::string> probe_video(
    const std::filesystem::path& yt_dlp, std::string_view url, const AppSettings& settings,
    const std::function<void(ProbeHandle)>& started) {
  auto printed = run_probe(yt_dlp, url, settings, started);
  if (!printed) return std::unexpected(printed.error());
  return preview_from_text(*printed);
}

std::expected<VideoPreview, std::string> preview_from_text(std::string_view info) {
  // What preview_from_info reads. A feed's details are mostly its entries'
  // other keys and a video's mostly its formats' other keys, never built.
  static constexpr JsonShape kThumbnailKeys[] = {{"url"}};
  static constexpr JsonShape kChapterKeys[] = {{"start_time"}, {"end_time"}, {"title"}};
  static constexpr JsonShape kEntryKeys[] = {
      {"url"},      {"webpage_url"}, {"title"},
      {"duration"}, {"thumbnail"},   {"thumbnails", kThumbnailKeys},
  };
  static const JsonShape kInfoKeys[] = {
      {"_type"},
      {"title"},
      {"thumbnail"},
      {"duration"},
      {"entries", kEntryKeys},
      {"formats", format_keys()},
      {"id"},
      {"channel"},
      {"uploader"},
      {"upload_date"},
      {"chapters", kChapterKeys},
  };
  auto parsed = parse_json_text(info, kInfoKeys);
  // Translators: the error that follows stays as yt-dlp or the system gives it.
  if (!parsed) return std::unexpected(tr("Could not read video details: ") + parsed.error());
  return preview_from_info(*parsed);
}

}  // namespace pellora
