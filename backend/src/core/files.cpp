// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "core/errors.hpp"
#include "core/unique_fd.hpp"

namespace pellora {
namespace {

// Wraps POSIX file calls so that failures come back as text instead of exceptions. The writers
// share one path: open, write everything, sync if asked, close, with replace_file adding a rename
// at the end. This helper reads errno, so it must be called straight after the failing call,
// before another one can overwrite it.
std::expected<void, std::string> failure() { return std::unexpected(system_error_text(errno)); }

std::expected<void, std::string> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure();
    }
    // A write may take only part: if 4 of 10 bytes went out, the next turn sends the other 6.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Takes an opened descriptor (or the failed open's -1, with errno still set).
std::expected<void, std::string> write_and_close(UniqueFd fd, std::string_view contents,
                                                 Durability durability) {
  if (!fd) return failure();
  auto result = write_all(fd.get(), contents);
  if (result && durability == Durability::durable && ::fdatasync(fd.get()) != 0) result = failure();
  // release() gives up ownership first, so the descriptor is not closed twice. The result of
  // close() counts because some file systems report a failed write only there.
  if (result && ::close(fd.release()) != 0) result = failure();
  return result;
}

std::filesystem::path temporary_name(const std::filesystem::path& path) {
  static std::atomic<unsigned> counter{0};
  // For "a.json" this gives a name like ".a.json.4711-0.tmp". The process id separates processes,
  // the counter separates calls within one, threads included.
  auto name = fmt::format(".{}.{}-{}.tmp", path.filename().string(), ::getpid(), counter++);
  return path.parent_path() / name;
}

}  // namespace

std::expected<void, std::string> create_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(system_error_text(error.value()));
  return {};
}

std::expected<void, std::string> create_private_folder(const std::filesystem::path& folder) {
  std::filesystem::path made;
  for (const auto& part : folder) {
    made /= part;
    // For "/a/b" this tries "/", "/a" and "/a/b". Folders that exist are accepted and keep their
    // mode.
    if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return failure();
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return failure();
  // EEXIST also comes back for a plain file, so the last part is checked to be a folder.
  if (!S_ISDIR(info.st_mode)) return std::unexpected(system_error_text(ENOTDIR));
  return {};
}

std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                              std::string_view contents, Durability durability) {
  const auto temporary = temporary_name(path);
  auto result = write_and_close(
      UniqueFd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)), contents,
      durability);
  if (result && ::rename(temporary.c_str(), path.c_str()) != 0) result = failure();
  if (!result) {
    ::unlink(temporary.c_str());
    return result;
  }
  if (durability == Durability::durable) {
    // The rename itself only survives a power cut once the folder is synced.
    UniqueFd folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failure here is not reported: the new contents are already in place.
    if (folder) ::fsync(folder.get());
  }
  return {};
}

std::expected<void, std::string> write_file(const std::filesystem::path& path,
                                            std::string_view contents, Durability durability) {
  return write_and_close(
      UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)), contents,
      durability);
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string contents;
  struct stat info {};
  // The size is only a hint for the allocation; the loop reads until the end, so a file that grows
  // or reports size 0 is still read whole.
  if (::fstat(fd.get(), &info) == 0 && info.st_size > 0)
    contents.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    contents.append(buffer, static_cast<std::size_t>(n));
  }
  return contents;
}

bool path_exists(const std::filesystem::path& path) {
  struct stat info {};
  // False also when the path cannot be examined, for example for lack of permission.
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace pellora
