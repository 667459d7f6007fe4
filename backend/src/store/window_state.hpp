// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

// What the window keeps across restarts: "window-state.json" in the data
// folder. Only the height: the width is fixed and the desktop places it.
namespace pellora {

inline constexpr const char* kWindowStateFile = "window-state.json";

// The stored height, or nothing when the file is absent or unusable.
std::optional<int> load_window_height(const std::filesystem::path& data_dir);

std::expected<void, std::string> save_window_height(const std::filesystem::path& data_dir,
                                                    int height);

}  // namespace pellora
