// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/run_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "core/errors.hpp"
#include "core/files.hpp"
#include "core/unique_fd.hpp"

namespace pellora::downloads {
namespace {

// Names the folder one download works in, moves a finished file out of it and deletes it. The move
// deletes the run folder only after its rename succeeds, so a failed move leaves the file where it
// was. Deletion goes through open directory descriptors, resolving each name relative to a folder
// already held open.
struct CloseDir {
  void operator()(DIR* listing) const { (void)::closedir(listing); }
};

// Empties the folder open as `folder` and everything below it; links are
// removed, never followed.
std::size_t empty_folder(int folder) {
  // closedir will close the descriptor given to fdopendir, so the listing gets a duplicate and
  // `folder` stays usable for the calls below.
  UniqueFd copy(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
  if (!copy) return 0;
  std::unique_ptr<DIR, CloseDir> listing(::fdopendir(copy.get()));
  if (!listing) return 0;
  (void)copy.release();  // the listing owns it now
  // Names are copied first, since a later readdir may overwrite the entry and the folder changes
  // once deletion starts.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  std::size_t deleted = 0;
  for (const auto& name : names) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      UniqueFd below(
          ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      // Subfolders add the files deleted in them but are not counted themselves; one that could
      // not be emptied stays, as AT_REMOVEDIR needs an empty folder.
      if (below) deleted += empty_folder(below.get());
      (void)::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
    } else if (::unlinkat(folder, name.c_str(), 0) == 0) {
      ++deleted;
    }
  }
  return deleted;
}

// "<stem> (n)<ext>" for the nth copy of a name.
std::filesystem::path numbered(const std::filesystem::path& target, int n) {
  return target.parent_path() /
         fmt::format("{} ({}){}", target.stem().string(), n, target.extension().string());
}

}  // namespace

std::string run_folder_name(std::string_view id) {
  std::string name = ".pellora-";
  for (char c : id) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
    name.push_back(plain ? c : '_');
  }
  return name;
}

std::expected<std::filesystem::path, std::string> move_out_finished(
    const std::filesystem::path& folder, std::string_view id, const std::filesystem::path& file) {
  const auto run_folder = (folder / run_folder_name(id)).lexically_normal();
  const auto inside = file.lexically_normal().lexically_relative(run_folder);
  // With run folder "/d/.pellora-7", "/d/.pellora-7/x.mp4" gives "x.mp4" and goes on; "/d/y.mp4"
  // gives "../y.mp4" and is returned unmoved.
  if (inside.empty() || *inside.begin() == ".." || *inside.begin() == ".") return file;
  std::filesystem::path target = folder / inside;
  if (auto made = create_folder(target.parent_path()); !made) return std::unexpected(made.error());
  for (int n = 1;; ++n) {
    const auto to = n == 1 ? target : numbered(target, n);
    // RENAME_NOREPLACE makes the check for a taken name and the rename one step, so no file can
    // appear in between and be overwritten.
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      (void)delete_run_folder(folder, id);
      return to;
    }
    // Only a taken name leads to another try, up to "(999)".
    if (errno != EEXIST || n >= 999) return std::unexpected(system_error_text(errno));
  }
}

std::size_t delete_run_folder(const std::filesystem::path& folder, std::string_view id) {
  UniqueFd parent(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent) return 0;
  const std::string name = run_folder_name(id);
  UniqueFd run(
      ::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!run) return 0;
  const std::size_t deleted = empty_folder(run.get());
  (void)::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR);
  return deleted;
}

}  // namespace pellora::downloads
