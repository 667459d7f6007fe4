// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/recorded_files.hpp"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/i18n.hpp"
#include "downloads/app_state.hpp"

namespace pellora {

namespace {

// Matches a requested path against the files named in the download history and answers with the
// record's spelling. The paths are copied out under the history lock, and the comparison runs on
// the copies after its release.
constexpr const char* kNotRecorded = N_("The file is not in the download history");

// Works on the text alone: "/v/x/../a.mp4" becomes "/v/a.mp4", the disk is not consulted and
// symbolic links are not followed.
std::string normal(std::string_view path) {
  return std::filesystem::path(path).lexically_normal().string();
}

}  // namespace

std::expected<std::string, std::string> recorded_file(DownloadList& history,
                                                      std::string_view requested) {
  std::vector<std::string> files;
  {
    auto list = history.lock();
    if (list.broken()) return std::unexpected(std::string(kHistoryUnavailable));
    for (const auto& item : *list)
      if (item.file_path && !item.file_path->empty()) files.push_back(*item.file_path);
  }
  // Only an absolute path names one file whatever the working folder is.
  if (requested.empty() || requested.front() != '/') return std::unexpected(tr(kNotRecorded));
  const std::string wanted = normal(requested);
  // Reading front() relies on empty paths having been left out above. Relative recorded paths
  // never match.
  auto found = std::ranges::find_if(files, [&](const std::string& file) {
    return file.front() == '/' && normal(file) == wanted;
  });
  if (found == files.end()) return std::unexpected(tr(kNotRecorded));
  return *found;
}

}  // namespace pellora
