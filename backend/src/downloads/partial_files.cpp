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

bool is_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// A format id as yt-dlp puts it in a stream's name: "f137", "f251-drc".
bool is_format_id(std::string_view text) {
  return text.size() > 1 && text[0] == 'f' && text[1] >= '0' && text[1] <= '9' &&
         std::ranges::all_of(text, [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
         });
}

// What follows a file's name while yt-dlp writes it: "part", "ytdl",
// "part-Frag3" or "part-Frag3.part".
bool is_partial_suffix(std::string_view suffix) {
  if (suffix == "part" || suffix == "ytdl") return true;
  if (!suffix.starts_with("part-Frag")) return false;
  suffix.remove_prefix(9);
  if (suffix.ends_with(".part")) suffix.remove_suffix(5);
  return is_digits(suffix);
}

}  // namespace

// The names, after "<stem>.": "<ext>" followed by a partial suffix, or a
// stream before the merge or the merge itself, "f<id>.<ext>" or
// "temp.<ext>", alone or followed by one.
bool is_partial_name(std::string_view name, std::string_view stem) {
  if (stem.empty() || !name.starts_with(stem) || name.size() <= stem.size() + 1 ||
      name[stem.size()] != '.')
    return false;
  std::string_view rest = name.substr(stem.size() + 1);
  auto next = [&rest] {
    const auto dot = rest.find('.');
    auto piece = rest.substr(0, dot);
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    return piece;
  };
  const auto first = next();
  const bool stream = first == "temp" || is_format_id(first);
  if (stream) {
    if (!is_extension(next())) return false;
    return rest.empty() || is_partial_suffix(rest);
  }
  return is_extension(first) && !rest.empty() && is_partial_suffix(rest);
}

std::size_t delete_partial_files(const std::filesystem::path& folder,
                                 const std::filesystem::path& planned) {
  const std::string stem = planned.stem().string();
  if (stem.empty() || !planned.is_absolute() ||
      planned.lexically_normal().parent_path() != folder.lexically_normal())
    return 0;
  UniqueFd directory(::open(planned.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory) return 0;
  // The listing gets a descriptor of its own; deletions go through `directory`.
  UniqueFd copy(::fcntl(directory.get(), F_DUPFD_CLOEXEC, 0));
  if (!copy) return 0;
  std::unique_ptr<DIR, CloseDir> listing(::fdopendir(copy.get()));
  if (!listing) return 0;
  (void)copy.release();  // the listing owns it now
  std::size_t deleted = 0;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (!is_partial_name(name, stem)) continue;
    struct stat info {};
    if (::fstatat(directory.get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode))
      continue;
    if (::unlinkat(directory.get(), entry->d_name, 0) == 0) ++deleted;
  }
  return deleted;
}

}  // namespace pellora::downloads
