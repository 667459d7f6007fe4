// SPDX-License-Identifier: GPL-3.0-or-later
// yt-dlp's error output reduced to one line, against a plain reading of the
// rule: split at "\n", take the last line that is not blank once trimmed, and
// remove "ERROR: " from its start as often as it occurs there.
#include <vector>

#include "core/utf8.hpp"
#include "fuzz_support.hpp"
#include "tools/yt_dlp.hpp"

using namespace pellora;

namespace {

std::string reference(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    auto line = trim(*it);
    if (line.empty()) continue;
    while (line.starts_with("ERROR: ")) line.remove_prefix(7);
    return std::string(line);
  }
  return "yt-dlp could not download this video";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz::as_text(data, size);
  auto line = last_meaningful_line(text);
  fuzz::check(line == reference(text), "differs from the plain reading");
  fuzz::check(!line.empty(), "empty line");
  fuzz::check(line.find('\n') == std::string::npos, "more than one line");
  // A space may follow a removed "ERROR: ", but the line ends as trimmed.
  fuzz::check(line.ends_with(trim(line)), "white space at the end");
  return 0;
}
