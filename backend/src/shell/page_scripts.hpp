// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "shell/gobject.hpp"

namespace pellora {

// The scripts every page gets at document start: the bridge, and the opaque
// flag when the screen has no compositor to show the transparent window.
class PageScripts {
 public:
  PageScripts(WebKitUserContentManager* content, std::string_view bridge_script, bool opaque);
  PageScripts(const PageScripts&) = delete;
  PageScripts& operator=(const PageScripts&) = delete;

  // Pages loaded from now on start `opaque`; the page in `view` (if any) is
  // told at once.
  void set_opaque(bool opaque, WebKitWebView* view);

 private:
  void install();

  GObjectPtr<WebKitUserContentManager> content_;
  std::string_view bridge_script_;
  bool opaque_;
};

}  // namespace pellora
