// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

namespace pellora {

// The desktop's folder picker, opened at `current` when it is a folder,
// blocking until it closes; none on cancel.
std::optional<std::string> choose_folder_with_dialog(const std::string& current);

}  // namespace pellora
