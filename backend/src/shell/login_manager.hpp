// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <expected>
#include <string>

#include "downloads/when_done.hpp"

namespace pellora {

// Asks logind on the system bus to suspend or power off the computer, not
// interactively (no password dialog): the error is the one line the page
// shows when it refuses. Blocks until logind answers; any thread.
std::expected<void, std::string> ask_login_manager(WhenDoneAction action);

}  // namespace pellora
