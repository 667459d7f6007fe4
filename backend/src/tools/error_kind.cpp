// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/error_kind.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>
#include <vector>

namespace pellora {
namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  return std::ranges::any_of(needles,
                             [&](std::string_view needle) { return text.contains(needle); });
}

// "http error 5xx" anywhere in the line.
bool server_error(std::string_view line) {
  for (auto at = line.find("http error 5"); at != std::string_view::npos;
       at = line.find("http error 5", at + 1)) {
    const auto code = line.substr(at + 11, 3);
    if (code.size() == 3 &&
        std::ranges::all_of(code, [](unsigned char c) { return std::isdigit(c) != 0; }))
      return true;
  }
  return false;
}

// The generic extractor reads any address: a page that is not there or not
// for us is that page's answer, whatever advice yt-dlp adds (older releases
// add their advice to update to it).
bool generic_client_error(std::string_view line) {
  return line.contains("[generic]") && line.contains("http error 4");
}

// A site's extractor refused (a changed site, a stale signature); the
// generic extractor's 403 is only a server that says no.
bool extractor_forbidden(std::string_view line) {
  return line.contains("http error 403") && !line.contains("[generic]");
}

struct Rule {
  std::string_view kind;
  std::initializer_list<std::string_view> needles;   // lower case
  bool (*matches)(std::string_view line) = nullptr;  // or this, on the lower-cased line
};

// The first kind that any line matches wins, so the more certain kinds come
// first: a missing FFmpeg or a full disk is what it says whatever else
// failed, and a sign-in request often comes with yt-dlp's general advice to
// update, which alone means "outdated".
const std::array kRules = {
    Rule{kErrorDisk,
         {"no space left on device", "[errno 28]", "read-only file system", "[errno 30]",
          "permission denied", "[errno 13]", "disk quota exceeded"}},
    Rule{kErrorFfmpeg,
         {"ffmpeg not found", "ffprobe and ffmpeg not found", "ffmpeg is not installed",
          "ffprobe not found"}},
    Rule{kErrorSignIn,
         {"sign in to confirm", "not a bot", "--cookies-from-browser or --cookies", "use --cookies",
          "login details are needed", "login required", "only available for registered users",
          "account credentials", "members-only", "members only", "join this channel",
          "private video", "video is private", "age-restricted", "confirm your age",
          "inappropriate for some users", "cookies are no longer valid"}},
    Rule{kErrorNetwork,
         {"connection refused",
          "connection reset",
          "connection aborted",
          "timed out",
          "name or service not known",
          "temporary failure in name resolution",
          "failed to resolve",
          "network is unreachable",
          "no route to host",
          "[errno 111]",
          "[errno 104]",
          "[errno 101]",
          "[errno -2]",
          "[errno -3]",
          "incompleteread",
          "incomplete read",
          "bytes read,",
          "did not get any data blocks",
          "remote end closed connection",
          "connection broken",
          "bytes, expected",
          "content too short"},
         server_error},
    Rule{kErrorOther, {}, generic_client_error},
    Rule{kErrorOutdated,
         {"yt-dlp -u", "unable to extract", "signature extraction failed", "nsig extraction failed",
          "signature solving failed", "n challenge solving failed", "some formats may be missing",
          "update to the latest version"},
         extractor_forbidden},
};

}  // namespace

std::string error_kind(std::string_view output) {
  const std::string text = lowered(output);
  std::vector<std::string_view> lines;
  for (std::size_t from = 0; from < text.size();) {
    auto end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    lines.push_back(std::string_view(text).substr(from, end - from));
    from = end + 1;
  }
  for (const Rule& rule : kRules)
    for (std::string_view line : lines)
      if (contains_any(line, rule.needles) || (rule.matches != nullptr && rule.matches(line)))
        return std::string(rule.kind);
  return std::string(kErrorOther);
}

}  // namespace pellora
