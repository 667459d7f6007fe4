// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/window_drag.hpp"

#include <utility>

namespace pellora {

namespace {

bool primary_button_held(GtkWidget* widget) {
  GdkWindow* surface = gtk_widget_get_window(widget);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (surface == nullptr || pointer == nullptr) return false;
  GdkModifierType state{};
  gdk_window_get_device_position(surface, pointer, nullptr, nullptr, &state);
  return (state & GDK_BUTTON1_MASK) != 0;
}

}  // namespace

WindowDrag::WindowDrag(WebKitWebView* view) {
  g_signal_connect(view, "button-press-event", G_CALLBACK(pressed), this);
}

gboolean WindowDrag::pressed(GtkWidget*, GdkEventButton* event, gpointer data) {
  // GTK's grab eats the release, so the next press simply replaces this one.
  static_cast<WindowDrag*>(data)->last_press_ =
      Press{event->button, event->x_root, event->y_root, event->time};
  return FALSE;
}

std::expected<void, std::string> WindowDrag::begin(GtkWindow* window) {
  if (!last_press_ || last_press_->button != GDK_BUTTON_PRIMARY)
    return std::unexpected("No mouse press to move the window with");
  Press press = *std::exchange(last_press_, std::nullopt);
  // A press already released (a click, the first half of a double press)
  // must not start a move that would then swallow the next press.
  if (!primary_button_held(GTK_WIDGET(window))) return {};
  gtk_window_begin_move_drag(window, static_cast<gint>(press.button),
                             static_cast<gint>(press.x_root), static_cast<gint>(press.y_root),
                             press.time);
  return {};
}

}  // namespace pellora
