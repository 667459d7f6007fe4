#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pellora {

inline constexpr const char* kYtDlpFile = "yt-dlp";

std::filesystem::path managed_yt_dlp_path(const std::filesystem::path& data_dir);

// The trimmed output of "<path> --version", or nothing when there is no
// usable copy. Never fetches.
std::optional<std::string> installed_version(const std::filesystem::path& path);

// yt-dlp's error output reduced to the one line the user reads.
std::string last_meaningful_line(std::string_view text);

}  // namespace pellora
