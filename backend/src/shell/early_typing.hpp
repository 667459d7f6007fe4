// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace pellora {

// Text typed while the window appears, before the page's address field can
// take it: the window keeps the typed characters (and the backspaces) until
// the page listens for "typed-early", then hands them over as one text,
// which the page puts before anything typed since. Keys with Ctrl, Alt or
// Super and keys that type nothing go their usual way.
class EarlyTyping {
 public:
  using Send = std::function<void(const std::string& event, const std::string& payload)>;
  EarlyTyping(GtkWindow* window, Send send);
  ~EarlyTyping();
  EarlyTyping(const EarlyTyping&) = delete;
  EarlyTyping& operator=(const EarlyTyping&) = delete;

  // The page listens for `event` now.
  void listening(const std::string& event);

 private:
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data);
  bool keep(const GdkEventKey& event);
  void stop_keeping();

  GtkWindow* window_;
  Send send_;
  gulong handler_ = 0;
  std::string typed_;
};

}  // namespace pellora
