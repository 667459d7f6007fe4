// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <functional>

namespace pellora {

// The desktop's own close of the window (its close button, Alt+F4) asks the
// page first while downloads run or wait, as the page's close button does:
// the page says how many will continue at the next start, and its answer
// closes the window through close_confirmed.
class CloseGuard {
 public:
  CloseGuard(GtkWindow* window, std::function<std::size_t()> under_way, std::function<void()> ask);
  ~CloseGuard();
  CloseGuard(const CloseGuard&) = delete;
  CloseGuard& operator=(const CloseGuard&) = delete;

  // A close the user has already confirmed in the page.
  static void close_confirmed(GtkWindow* window);

 private:
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);

  GtkWindow* window_;
  gulong handler_ = 0;
  std::function<std::size_t()> under_way_;
  std::function<void()> ask_;
};

}  // namespace pellora
