// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace pellora {

// "<description> (os error N)", the one form every operating-system failure takes.
std::string system_error_text(int error_number);

}  // namespace pellora
