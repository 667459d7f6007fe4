#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace pellora {

// What tells one program file from another at the same path: a replaced or
// updated copy has a new inode, size or modification time.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

using VersionQuery = std::function<std::optional<std::string>(const std::filesystem::path&)>;

// The version `ask` gives for `program`, asked once per file identity: later
// calls for an unchanged file answer from memory, and, when `memo_file` is
// given, from that small file across restarts (written only when a version
// is learned). A changed or replaced program is asked again. Thread-safe;
// overlapping callers may both ask. A version that cannot be learned is not
// remembered.
std::optional<std::string> remembered_version(
    const std::filesystem::path& program, const VersionQuery& ask,
    const std::optional<std::filesystem::path>& memo_file = std::nullopt);

// What remembered_version would answer without asking: the version, or an
// inner nothing when there is no program; an outer nothing when only a run
// of the program can tell.
std::optional<std::optional<std::string>> version_known_without_running(
    const std::filesystem::path& program,
    const std::optional<std::filesystem::path>& memo_file = std::nullopt);

}  // namespace pellora
