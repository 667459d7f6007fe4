// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/runtime.hpp"

namespace pellora {

// Runs `task` on the GTK main loop's thread; callable from any thread. Tasks
// posted by one thread run in the order they were posted.
void post_to_ui(Task task);

}  // namespace pellora
