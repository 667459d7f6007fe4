// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/partial_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "core/unique_fd.hpp"

namespace pellora::downloads {
namespace {

// Finds and removes what an unfinished download left beside its planned file. delete_partial_files
// opens the folder once, lists it through a second descriptor, has is_partial_name judge each
// entry against the planned stem, then checks and unlinks matches relative to the open folder. A
// folder that can't be opened or listed gives 0, and an entry that can't be examined or removed is
// passed over uncounted.
struct CloseDir {
  void operator()(DIR* listing) const { (void)::closedir(listing); }
};

bool is_extension(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

// "f137.mp4" or "temp.mp4": a stream before the merge, or the merge itself.
bool is_intermediate(std::string_view rest) {
  const auto dot = rest.find('.');
  // The extension runs from the first dot, so "f137.en.vtt" fails: "en.vtt" holds another dot.
  if (dot == std::string_view::npos || !is_extension(rest.substr(dot + 1))) return false;
  const auto head = rest.substr(0, dot);
  return head == "temp" || (head.size() > 1 && head.front() == 'f');
}

}  // namespace

bool is_partial_name(std::string_view name, std::string_view stem) {
  // An empty stem would match every name that starts with a dot. The size test also keeps the
  // index on the next line in range.
  if (stem.empty() || !name.starts_with(stem) || name.size() <= stem.size() + 1 ||
      name[stem.size()] != '.')
    return false;
  const auto rest = name.substr(stem.size() + 1);
  // With stem "Clip", "Clip.mp4" leaves "mp4", which matches nothing, so the finished file stays.
  return rest.ends_with(".part") || rest.ends_with(".ytdl") ||
         rest.find(".part-Frag") != std::string_view::npos || is_intermediate(rest);
}

std::size_t delete_partial_files(const std::filesystem::path& planned) {
  const std::string stem = planned.stem().string();
  if (stem.empty() || !planned.has_parent_path()) return 0;
  UniqueFd folder(::open(planned.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return 0;
  // The listing gets a descriptor of its own; deletions go through `folder`.
  UniqueFd copy(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0));
  if (!copy) return 0;
  // On failure fdopendir leaves the descriptor with `copy`, which closes it; hence the release
  // only after the check.
  std::unique_ptr<DIR, CloseDir> listing(::fdopendir(copy.get()));
  if (!listing) return 0;
  (void)copy.release();  // the listing owns it now
  std::size_t deleted = 0;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (!is_partial_name(name, stem)) continue;
    struct stat info {};
    if (::fstatat(folder.get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode))
      continue;
    if (::unlinkat(folder.get(), entry->d_name, 0) == 0) ++deleted;
  }
  return deleted;
}

}  // namespace pellora::downloads
