// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/assets.hpp"

namespace pellora {

inline constexpr std::string_view kProductName = "Pellora";
inline constexpr std::string_view kApplicationId = "io.pellora.Pellora";

struct WindowConfig {
  std::string title = std::string(kProductName);
  int width = 420;
  int height = 680;
  int min_width = 420;
  int min_height = 600;
  int max_width = 420;
};

// Everything the shell is built from; fixed at build time.
struct ShellConfig {
  WindowConfig window;
  AssetTable assets;
  std::string_view bridge_script;
};

// The script injected into the page at document start (bridge.js).
std::string_view bridge_script();

// Builds the configuration from what the build embedded, checking that the
// page is there to be shown.
std::expected<ShellConfig, std::string> embedded_shell_config(
    AssetTable assets = embedded_assets());

}  // namespace pellora
