// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Which of the browsers yt-dlp can read cookies from have a profile here.
namespace pellora {

struct ProfileFolders {
  std::filesystem::path home;
  std::filesystem::path config;  // XDG_CONFIG_HOME, or ~/.config
};

// The browser values (as the settings hold them) whose profile folder exists,
// in the order of the browser list.
std::vector<std::string> browsers_with_profiles(const ProfileFolders& folders);

}  // namespace pellora
