// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <optional>
#include <string>

namespace pellora {

// Moving the frameless window from the page's drag regions. The page asks
// only after the press has reached it, so the press is kept here for the
// move. The view must not outlive this.
class WindowDrag {
 public:
  explicit WindowDrag(WebKitWebView* view);
  WindowDrag(const WindowDrag&) = delete;
  WindowDrag& operator=(const WindowDrag&) = delete;

  // Moves `window` with the pointer from the last primary press, if that
  // press is still held; fails when there was none.
  std::expected<void, std::string> begin(GtkWindow* window);

 private:
  struct Press {
    guint button;
    double x_root;
    double y_root;
    guint32 time;
  };
  static gboolean pressed(GtkWidget*, GdkEventButton* event, gpointer data);

  std::optional<Press> last_press_;
};

}  // namespace pellora
