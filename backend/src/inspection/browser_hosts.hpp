// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Which browsers could reach Pellora through its native messaging host.
namespace pellora {

inline constexpr std::string_view kBrowserHostManifest = "io.pellora.pellora_browser_host.json";

struct HostFolders {
  std::filesystem::path home;
  std::filesystem::path config;  // XDG_CONFIG_HOME, or ~/.config
  std::filesystem::path root = "/";
};

// "firefox", "chromium" and "chrome" (the cookie browsers' values), in that
// order, for each that is installed (its program on PATH) and finds the
// host's manifest in its system-wide or its user's folder.
std::vector<std::string> browsers_with_host(const HostFolders& folders);

}  // namespace pellora
