// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/option_checks.hpp"

#include <algorithm>
#include <array>

#include "core/i18n.hpp"
#include "core/shell_words.hpp"
#include "core/url.hpp"

namespace pellora {
namespace {

constexpr std::array<std::string_view, 6> kProxySchemes = {"http",    "https",  "socks4",
                                                           "socks4a", "socks5", "socks5h"};

// The parser drops a port that is the scheme's default ("http://h:80"), so
// whether one was written is read from the text itself.
bool names_a_port(std::string_view proxy) {
  auto authority = proxy.substr(proxy.find("://") + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    authority.remove_prefix(close + 1);
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    authority.remove_prefix(colon);
  } else {
    return false;
  }
  return authority.size() > 1 && authority.front() == ':' &&
         std::ranges::all_of(authority.substr(1), [](char c) { return c >= '0' && c <= '9'; });
}

// Options yt-dlp takes from Pellora, or whose effect Pellora's reading of its
// output, its run folders and its updates rely on.
constexpr std::array<std::string_view, 89> kRefusedLong = {
    "--output",
    "--paths",
    "--output-na-placeholder",
    "--restrict-filenames",
    "--no-restrict-filenames",
    "--windows-filenames",
    "--no-windows-filenames",
    "--trim-filenames",
    "--preset-alias",
    "--continue",
    "--no-continue",
    "--no-playlist",
    "--yes-playlist",
    "--flat-playlist",
    "--no-flat-playlist",
    "--load-info-json",
    "--batch-file",
    "--no-batch-file",
    "--config-locations",
    "--no-config-locations",
    "--ignore-config",
    "--no-config",
    "--alias",
    "--exec",
    "--no-exec",
    "--exec-before-download",
    "--no-exec-before-download",
    "--update",
    "--no-update",
    "--update-to",
    "--help",
    "--version",
    "--quiet",
    "--no-quiet",
    "--simulate",
    "--no-simulate",
    "--skip-download",
    "--print",
    "--print-to-file",
    "--dump-json",
    "--dump-single-json",
    "--print-json",
    "--get-url",
    "--get-title",
    "--get-id",
    "--get-thumbnail",
    "--get-description",
    "--get-duration",
    "--get-filename",
    "--get-format",
    "--list-formats",
    "--list-subs",
    "--list-thumbnails",
    "--list-extractors",
    "--extractor-descriptions",
    "--dump-user-agent",
    "--list-impersonate-targets",
    "--progress",
    "--no-progress",
    "--progress-template",
    "--progress-delta",
    "--newline",
    "--console-title",
    "--color",
    "--no-color",
    "--dump-pages",
    "--print-traffic",
    "--format",
    "--merge-output-format",
    "--remux-video",
    "--extract-audio",
    "--audio-format",
    "--limit-rate",
    "--ffmpeg-location",
    "--js-runtimes",
    "--no-js-runtimes",
    "--proxy",
    "--cookies-from-browser",
    "--no-cookies-from-browser",
    "--sub-langs",
    "--embed-subs",
    "--no-embed-subs",
    "--embed-metadata",
    "--no-embed-metadata",
    "--embed-thumbnail",
    "--no-embed-thumbnail",
    "--embed-chapters",
    "--no-embed-chapters",
    "--no-warnings",
};

// yt-dlp's options that are whole names and also the beginning of a refused
// one: yt-dlp takes them as themselves, not as a shortened name.
constexpr std::array<std::string_view, 2> kWholeNames = {"--cookies", "--no-cookies"};

// The short forms of refused options, and the short options that take the
// rest of their word as a value ("-N4"), after which nothing is an option.
constexpr std::string_view kRefusedShort = "UtaPoqsOjJfFxrh";
constexpr std::string_view kShortWithValue = "tINrRaPoOfSup2";

bool refused_long(std::string_view name) {
  if (std::ranges::find(kWholeNames, name) != kWholeNames.end()) return false;
  // yt-dlp also takes any unambiguous start of a long name.
  return std::ranges::any_of(kRefusedLong,
                             [&](std::string_view refused) { return refused.starts_with(name); });
}

// The option of `word` that is refused, or "" when none is.
std::string refused_option(std::string_view word) {
  // After "--" yt-dlp reads addresses, and Pellora's own options come next.
  if (word == "--") return std::string(word);
  if (word.starts_with("--")) {
    const auto name = word.substr(0, word.find('='));
    return refused_long(name) ? std::string(name) : "";
  }
  if (!word.starts_with('-') || word.size() < 2) return "";
  for (std::size_t i = 1; i < word.size(); ++i) {
    const char letter = word[i];
    if (kRefusedShort.find(letter) != std::string_view::npos) return {'-', letter};
    if (kShortWithValue.find(letter) != std::string_view::npos) break;
  }
  return "";
}

}  // namespace

std::expected<void, std::string> validate_proxy(std::string_view proxy) {
  if (proxy.empty()) return {};
  auto refused = [] {
    return std::unexpected(tr("Enter a proxy address such as socks5://127.0.0.1:1080"));
  };
  // The URL parser would drop spaces and line breaks that libcurl would not.
  if (std::ranges::any_of(
          proxy, [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; }))
    return refused();
  const auto url = parse_url(proxy);
  if (!url || std::ranges::find(kProxySchemes, url->scheme) == kProxySchemes.end() || !url->host ||
      url->host->empty() || url->query || url->fragment || url->opaque_path ||
      !(url->pathname() == "/" || url->pathname().empty()) ||
      proxy.find("://") == std::string_view::npos || !names_a_port(proxy) ||
      url->port == std::optional<std::uint16_t>(0))
    return refused();
  return {};
}

std::expected<std::vector<std::string>, std::string> extra_yt_dlp_arguments(std::string_view text) {
  auto words = split_shell_words(text);
  if (!words) return std::unexpected(tr("Check the quotes in the extra options"));
  for (const auto& word : *words) {
    if (auto option = refused_option(word); !option.empty())
      // Translators: a yt-dlp option as the user wrote it follows, such as --output.
      return std::unexpected(tr("Pellora sets this option itself: ") + option);
  }
  return std::move(*words);
}

}  // namespace pellora
