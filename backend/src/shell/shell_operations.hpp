// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtk/gtk.h>

#include "shell/bridge.hpp"
#include "shell/bridge_transport.hpp"
#include "shell/window_drag.hpp"

namespace pellora {

class DownloadList;

// Carries out one shell operation the page asked for on `window` (null once
// it is gone) and settles `reply`; names outside the granted set are refused,
// and so are files that no record of `history` holds.
void run_shell_operation(const ShellRequest& request, GtkWindow* window, WindowDrag& drag,
                         DownloadList& history, Reply reply);

}  // namespace pellora
