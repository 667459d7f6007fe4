// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace pellora {

// Why a run of yt-dlp failed, as the page names it.
inline constexpr std::string_view kErrorOutdated = "outdated";
inline constexpr std::string_view kErrorSignIn = "sign-in";
inline constexpr std::string_view kErrorNetwork = "network";
inline constexpr std::string_view kErrorDisk = "disk";
inline constexpr std::string_view kErrorFfmpeg = "ffmpeg";
inline constexpr std::string_view kErrorOther = "other";

// The kind of failure that yt-dlp's whole output (both streams, every line)
// tells of: the first kind of the table in error_kind.cpp that any line
// matches, "other" when none does.
std::string error_kind(std::string_view output);

}  // namespace pellora
