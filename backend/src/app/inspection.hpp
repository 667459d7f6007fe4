#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "models/records.hpp"

namespace pellora {

// Whether a pasted address may go to yt-dlp: it must parse as an absolute
// http or https URL.
std::expected<void, std::string> validate_url(std::string_view url);

// What a download is called until yt-dlp names the video: the address's
// host, or "New download".
std::string display_title(std::string_view url);

// Asks yt-dlp about a video without downloading it; the address comes last,
// after "--", exactly as the user gave it.
std::vector<std::string> probe_arguments(std::string_view url, const AppSettings& settings);

// Reads yt-dlp's info JSON into a preview. Sites leave keys out or give them
// odd types, so each field has a stand-in value and this never fails.
VideoPreview preview_from_info(const Json& info);

// One yt-dlp run for one address, its answer read into a preview.
std::expected<VideoPreview, std::string> probe_video(const std::filesystem::path& yt_dlp,
                                                     std::string_view url,
                                                     const AppSettings& settings);

}  // namespace pellora
