// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <webkit2/webkit2.h>

#include "shell/assets.hpp"

namespace pellora {

// What the page may load: its own scripts, styles, fonts and files only, and
// images from the web too (thumbnails are remote). No inline script or style
// element, no plugin, no <base>, no form sent anywhere. Frames and
// navigations are kept to the app's origin by the navigation policy.
inline constexpr const char* kContentSecurityPolicy =
    "script-src 'self'; style-src 'self'; img-src 'self' http: https: data:; font-src 'self'; "
    "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'";

// Serves the page's files from `assets` (which must outlive `context`) under
// the app's own scheme, a secure one, with no network server involved. Any
// other origin in that scheme is refused.
void register_page_scheme(WebKitWebContext* context, AssetTable assets);

}  // namespace pellora
