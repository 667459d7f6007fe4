// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/resize_edge.hpp"

#include "shell/gobject.hpp"

namespace pellora {

namespace {

// Lays an invisible strip over the bottom of the content and turns a press on it into a
// window-manager resize. The cursor is set in this handler because the strip has no GdkWindow
// before it is realized.
void on_realize(GtkWidget* edge, gpointer) {
  auto cursor = adopt(gdk_cursor_new_for_display(gtk_widget_get_display(edge), GDK_BOTTOM_SIDE));
  gdk_window_set_cursor(gtk_widget_get_window(edge), cursor.get());
}

gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* window = static_cast<GtkWindow*>(data);
  // Double and triple clicks arrive through the same signal with other types. FALSE lets the event
  // travel on to other handlers.
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY ||
      gtk_window_is_maximized(window))
    return FALSE;
  // The drag needs root coordinates, as the window manager works in screen space.
  gtk_window_begin_resize_drag(window, GDK_WINDOW_EDGE_SOUTH, static_cast<gint>(event->button),
                               static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                               event->time);
  return TRUE;
}

}  // namespace

GtkWidget* with_bottom_resize_edge(GtkWindow* window, GtkWidget* content) {
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), content);
  // Its own input window, painting nothing: the page's body stays as drawn.
  GtkWidget* edge = gtk_event_box_new();
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(edge), TRUE);
  gtk_widget_set_app_paintable(edge, TRUE);
  gtk_widget_set_name(edge, "resize-edge");
  // A width of -1 sets no minimum; the fill alignment stretches the strip across the window.
  gtk_widget_set_size_request(edge, -1, kResizeEdgeHeight);
  gtk_widget_set_valign(edge, GTK_ALIGN_END);
  gtk_widget_set_halign(edge, GTK_ALIGN_FILL);
  gtk_widget_add_events(edge, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(edge, "realize", G_CALLBACK(on_realize), nullptr);
  g_signal_connect(edge, "button-press-event", G_CALLBACK(on_press), window);
  // The strip lies above the content, so the page gets no pointer input in its last 6 pixels.
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), edge);
  return overlay;
}

}  // namespace pellora
