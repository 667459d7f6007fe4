// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "records/records.hpp"

namespace pellora {

// The FFmpeg to hand to yt-dlp, as an absolute path: yt-dlp reads a bare
// program name as a path below its working folder and would quietly go on
// without FFmpeg. Nothing when no FFmpeg answers.
std::optional<std::filesystem::path> ffmpeg_path();

DependencyStatus ffmpeg_status();

}  // namespace pellora
