#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "records/records.hpp"

namespace pellora {

inline constexpr std::string_view kFfmpegInstallGuide =
    "On Ubuntu or Debian, run:\nsudo apt install ffmpeg";

// The first line of "<program> <flag>" on standard output, or nothing when
// the program cannot start, fails, or prints nothing.
std::optional<std::string> command_version(const std::filesystem::path& program,
                                           const std::string& flag = "-version");

// The FFmpeg to hand to yt-dlp, as an absolute path: yt-dlp reads a bare
// program name as a path below its working folder and would quietly go on
// without FFmpeg. Nothing when no FFmpeg answers.
std::optional<std::filesystem::path> ffmpeg_path();

DependencyStatus ffmpeg_status();

}  // namespace pellora
