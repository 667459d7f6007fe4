// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pellora {

// Whether a replacement must reach the disk before the call returns. Worth it
// for changes a user would miss after a power cut; not for every progress step.
enum class Durability { relaxed, durable };

// Creates the folder and its missing parents (mode 0777 before the umask).
// Errors are system error texts.
std::expected<void, std::string> create_folder(const std::filesystem::path& folder);
// The same for the user's own data: each folder it makes is 0700, so nobody
// else can read the files or place programs there.
std::expected<void, std::string> create_private_folder(const std::filesystem::path& folder);

// Replaces the file whole: the bytes go to a temporary file in the same folder
// that is then renamed over the target, so readers and crashes see either the
// old or the new contents, never a mix. Errors are system error texts.
std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                              std::string_view contents, Durability durability);

// Writes the bytes to the file in place, creating it (mode 0666 before the
// umask) or truncating it. Errors are system error texts.
std::expected<void, std::string> write_file(const std::filesystem::path& path,
                                            std::string_view contents, Durability durability);

// The whole file, or nothing when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

// Whether anything exists at the path (following symbolic links).
bool path_exists(const std::filesystem::path& path);

}  // namespace pellora
