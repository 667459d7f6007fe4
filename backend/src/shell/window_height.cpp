// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/window_height.hpp"

#include <algorithm>
#include <utility>

#include "store/window_state.hpp"

namespace pellora {

WindowHeight::WindowHeight(GtkWindow* window, std::filesystem::path data_dir,
                           const WindowConfig& config)
    : window_(window), data_dir_(std::move(data_dir)) {
  stored_height_ = load_window_height(data_dir_).value_or(0);
  gtk_window_set_default_size(
      window, config.width,
      std::max(config.min_height, stored_height_ > 0 ? stored_height_ : config.height));
  handler_ = g_signal_connect(window, "configure-event", G_CALLBACK(configured), this);
}

WindowHeight::~WindowHeight() {
  keep();
  g_signal_handler_disconnect(window_, handler_);
}

// A maximized or tiled window's size is the desktop's, not one to start with.
gboolean WindowHeight::configured(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  GdkWindow* surface = gtk_widget_get_window(widget);
  constexpr auto kNotNormal = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN |
                              GDK_WINDOW_STATE_TILED | GDK_WINDOW_STATE_TOP_TILED |
                              GDK_WINDOW_STATE_BOTTOM_TILED;
  if (surface != nullptr && (gdk_window_get_state(surface) & kNotNormal) != 0) return FALSE;
  int width = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &width, &static_cast<WindowHeight*>(data)->height_);
  return FALSE;
}

void WindowHeight::keep() {
  if (height_ <= 0 || height_ == stored_height_) return;
  // Nowhere to report a failure at quit; the next start uses the default height.
  if (save_window_height(data_dir_, height_)) stored_height_ = height_;
}

}  // namespace pellora
