// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/compositor.hpp"

#include <utility>

namespace pellora {

// Keeps a flag that is the reverse of the screen's compositing, read once here and then updated
// from the screen's signal until destruction.
CompositorWatch::CompositorWatch(GdkScreen* screen, std::function<void(bool opaque)> changed)
    : screen_(screen), changed_(std::move(changed)), opaque_(!gdk_screen_is_composited(screen)) {
  handler_ = g_signal_connect(screen, "composited-changed", G_CALLBACK(composited_changed), this);
}

CompositorWatch::~CompositorWatch() {
  if (handler_ != 0) g_signal_handler_disconnect(screen_, handler_);
}

void CompositorWatch::composited_changed(GdkScreen*, gpointer data) {
  auto* watch = static_cast<CompositorWatch*>(data);
  bool now_opaque = !gdk_screen_is_composited(watch->screen_);
  // Only a real flip is reported; the flag is stored first, so opaque() already agrees when
  // changed_ runs.
  if (now_opaque == watch->opaque_) return;
  watch->opaque_ = now_opaque;
  watch->changed_(now_opaque);
}

}  // namespace pellora
