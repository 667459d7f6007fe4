// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/close_guard.hpp"

#include <utility>

namespace pellora {
namespace {

// Stops a window's delete-event while under_way_ counts anything, and calls ask_ instead. A
// confirmed close comes back through the same event, so close_confirmed first marks the window
// itself under this key, and on_delete lets a marked window go.
constexpr const char* kConfirmed = "pellora-close-confirmed";

}  // namespace

CloseGuard::CloseGuard(GtkWindow* window, std::function<std::size_t()> under_way,
                       std::function<void()> ask)
    : window_(window), under_way_(std::move(under_way)), ask_(std::move(ask)) {
  handler_ = g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
}

CloseGuard::~CloseGuard() {
  if (handler_ != 0) g_signal_handler_disconnect(window_, handler_);
}

void CloseGuard::close_confirmed(GtkWindow* window) {
  g_object_set_data(G_OBJECT(window), kConfirmed, GINT_TO_POINTER(1));
  gtk_window_close(window);
}

gboolean CloseGuard::on_delete(GtkWidget* widget, GdkEvent* /*event*/, gpointer self) {
  auto* guard = static_cast<CloseGuard*>(self);
  // Tested before the count, so a confirmed close is not asked about again while work still runs.
  if (g_object_get_data(G_OBJECT(widget), kConfirmed) != nullptr) return FALSE;
  if (guard->under_way_() == 0) return FALSE;
  guard->ask_();
  return TRUE;  // the page's answer closes it
}

}  // namespace pellora
