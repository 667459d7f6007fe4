// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace pellora {

// The transparent window needs a compositor; without one the page paints an
// opaque body instead. This follows the screen's compositing and tells
// `changed` whenever the window must turn opaque or may turn transparent.
class CompositorWatch {
 public:
  CompositorWatch(GdkScreen* screen, std::function<void(bool opaque)> changed);
  ~CompositorWatch();
  CompositorWatch(const CompositorWatch&) = delete;
  CompositorWatch& operator=(const CompositorWatch&) = delete;

  // Whether the window must be opaque now.
  bool opaque() const { return opaque_; }

 private:
  static void composited_changed(GdkScreen*, gpointer data);

  GdkScreen* screen_;
  std::function<void(bool opaque)> changed_;
  bool opaque_;
  gulong handler_ = 0;
};

}  // namespace pellora
