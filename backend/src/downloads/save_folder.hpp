// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "records/records.hpp"

namespace pellora {

// A title made into one folder name that stays inside the save folder: no
// "/" or NUL, no leading dots, at most 180 bytes of UTF-8, never empty.
std::string safe_folder_name(std::string_view title);

// Where a download's files go: the save folder, or its subfolder.
std::filesystem::path download_folder(const AppSettings& settings,
                                      const std::optional<std::string>& subfolder);

}  // namespace pellora
