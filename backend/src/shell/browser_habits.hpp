// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/gobject.hpp"

namespace pellora {

// The view's settings: no developer tools, nothing the page does not use.
GObjectPtr<WebKitSettings> page_view_settings(bool software_rendering);

// The web view is the whole program, not a browser: no context menu of its
// own except the editing one in text fields (Cut, Copy, Paste, Select All),
// and Ctrl+Q or Ctrl+W close the window like its close button.
void drop_browser_habits(GtkWindow* window, WebKitWebView* view);

// Reloads and history moves: the page would restart in the middle of the
// user's work, so the shell refuses them whatever asked.
bool is_reload_or_history_move(WebKitNavigationAction* action);

}  // namespace pellora
