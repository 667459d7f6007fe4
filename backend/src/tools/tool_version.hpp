// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellora {

// The first line of "<program> <flag>" on standard output, or nothing when
// the program cannot start, fails, or prints nothing.
std::optional<std::string> command_version(const std::filesystem::path& program,
                                           const std::string& flag = "-version");

// The trimmed output of "<path> --version" (yt-dlp's whole answer), or
// nothing when there is no usable program there.
std::optional<std::string> installed_version(const std::filesystem::path& path);

// The version in the first line of "--version": "deno 2.9.6 (stable, …)"
// gives "2.9.6", "v20.20.2" gives "20.20.2".
std::optional<std::string> version_token(std::string_view line);

// The numbers of a version text ("v20.20.2", "2023-12-09", "2025.11.12.1"),
// nothing when it does not start with one.
std::optional<std::vector<unsigned long>> version_numbers(std::string_view text);
// Compared number by number; a version that cannot be read is never enough.
bool version_at_least(std::string_view version, std::string_view minimum);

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

// What remembered_version can answer without running the program.
struct VersionAtHand {
  bool needs_run = false;  // only a run of the program can tell
  // Otherwise the version, or nothing when there is no program.
  std::optional<std::string> version;
  bool operator==(const VersionAtHand&) const = default;
};

VersionAtHand version_known_without_running(
    const std::filesystem::path& program,
    const std::optional<std::filesystem::path>& memo_file = std::nullopt);

}  // namespace pellora
