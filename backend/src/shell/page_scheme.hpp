// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <webkit2/webkit2.h>

#include "shell/assets.hpp"

namespace pellora {

// Serves the page's files from `assets` (which must outlive `context`) under
// the app's own scheme, a secure one, with no network server involved. Any
// other origin in that scheme is refused.
void register_page_scheme(WebKitWebContext* context, AssetTable assets);

}  // namespace pellora
