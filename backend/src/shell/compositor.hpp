// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string_view>

#include "shell/gobject.hpp"

namespace pellora {

// The transparent window needs a compositor; without one the page paints an
// opaque body instead. This keeps the page's start scripts (the bridge, and
// the opaque flag when needed) in `content` and tells the current page when
// the screen's compositing changes.
class CompositorWatch {
 public:
  // `view` gives the view to tell, or null once there is none.
  CompositorWatch(GdkScreen* screen, WebKitUserContentManager* content,
                  std::string_view bridge_script, std::function<WebKitWebView*()> view);
  ~CompositorWatch();
  CompositorWatch(const CompositorWatch&) = delete;
  CompositorWatch& operator=(const CompositorWatch&) = delete;

 private:
  static void changed(GdkScreen*, gpointer data);
  void follow();
  void install_scripts();

  GdkScreen* screen_;
  GObjectPtr<WebKitUserContentManager> content_;
  std::string_view bridge_script_;
  std::function<WebKitWebView*()> view_;
  bool opaque_;
  gulong handler_ = 0;
};

}  // namespace pellora
