// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pellora {

// Addresses that reach the page from outside the window: those a command
// line hands over (this start's or a later one's) as the event
// "addresses-opened", and the one web address the clipboard holds when the
// window gains focus as "clipboard-address". The clipboard is read only
// then, never while the window is inactive and never on a timer.
class Incoming {
 public:
  // `send` hands an event and its JSON payload to the page.
  using Send = std::function<void(const std::string& event, const std::string& payload)>;
  Incoming(GtkWindow* window, Send send);
  ~Incoming();
  Incoming(const Incoming&) = delete;
  Incoming& operator=(const Incoming&) = delete;

  void open(const std::vector<std::string>& addresses);
  // The page listens for `event` now: what waited for it goes out.
  void listening(const std::string& event);

 private:
  static void on_active(GObject*, GParamSpec*, gpointer data);
  void offer_clipboard();

  GtkWindow* window_;
  Send send_;
  gulong active_handler_ = 0;
  // What comes before the page listens waits until it does.
  bool page_hears_addresses_ = false;
  bool page_hears_clipboard_ = false;
  std::vector<std::string> waiting_;
  // Clipboard answers that come after this is gone find it expired.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pellora
