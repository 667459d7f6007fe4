// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

namespace pellora {

// The desktop's folder picker, blocking until it closes; none on cancel.
std::optional<std::string> choose_folder_with_dialog();

}  // namespace pellora
