// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace pellora {

// Only the app's own origin may load, in the window and in every frame, so
// nothing foreign ever reaches the bridge; reloads and history moves are
// refused too, and new windows are never opened. Each refused address is
// added to `refused`, which must outlive the view.
void keep_to_app_origin(WebKitWebView* view, std::vector<std::string>& refused);

}  // namespace pellora
