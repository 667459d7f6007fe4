// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtk/gtk.h>

namespace pellora {

// A frameless window has no edge for the window manager to offer, so the
// bottom few pixels (corners included) get one of our own: hovering shows the
// bottom-edge cursor and a press starts a resize, which the window's size
// limits keep to the height. Returns the widget to put in the window in place
// of `content`.
GtkWidget* with_bottom_resize_edge(GtkWindow* window, GtkWidget* content);

inline constexpr int kResizeEdgeHeight = 6;

}  // namespace pellora
