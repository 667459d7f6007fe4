#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "models/records.hpp"

namespace pellora {

// The backend's only check of a video address: an absolute http(s) URL.
std::expected<void, std::string> validate_url(std::string_view url);

// The provisional title of a download: the address's host, or "New download".
std::string display_title(std::string_view url);

// yt-dlp's metadata-only run for one address; the address goes last, unchanged.
std::vector<std::string> probe_arguments(std::string_view url, const AppSettings& settings);

// The preview that yt-dlp's info JSON describes; missing or mistyped keys take
// fallbacks, so this never fails.
VideoPreview preview_from_info(const Json& info);

// Runs yt-dlp once in metadata mode and reads its answer.
std::expected<VideoPreview, std::string> probe_video(const std::filesystem::path& yt_dlp,
                                                     std::string_view url,
                                                     const AppSettings& settings);

}  // namespace pellora
