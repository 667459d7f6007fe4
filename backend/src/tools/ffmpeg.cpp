// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/ffmpeg.hpp"

#include <array>

#include "core/i18n.hpp"
#include "core/process.hpp"
#include "tools/tool_version.hpp"

namespace pellora {
namespace {

// Tried in order; resolved through PATH on every call, so an FFmpeg
// installed or removed while the program runs is seen at once.
constexpr std::array<const char*, 1> kCandidates = {"ffmpeg"};

// How to install FFmpeg, in the user's language; the command itself is
// typed as it stands.
std::string ffmpeg_install_guide() {
  // Translators: the first line of how to install FFmpeg; the command to type follows on the next
  // line.
  return std::string(tr("On Ubuntu or Debian, run:")) + "\nsudo apt install ffmpeg";
}

}  // namespace

std::optional<std::filesystem::path> ffmpeg_path() {
  // Every download start asks; an unchanged FFmpeg answers from memory, so
  // the next queued download does not wait for a version run.
  const auto answers = [](const std::filesystem::path& program) {
    return command_version(program);
  };
  for (const char* candidate : kCandidates) {
    auto resolved = find_program(candidate);
    if (resolved && remembered_version(*resolved, answers)) return resolved;
  }
  return std::nullopt;
}

DependencyStatus ffmpeg_status() {
  DependencyStatus status;
  status.install_guide = ffmpeg_install_guide();
  // One run answers both questions: whether it works and which version it is.
  for (const char* candidate : kCandidates) {
    auto resolved = find_program(candidate);
    if (!resolved) continue;
    if (auto version = command_version(*resolved)) {
      status.installed = true;
      status.version = std::move(version);
      break;
    }
  }
  return status;
}

}  // namespace pellora
