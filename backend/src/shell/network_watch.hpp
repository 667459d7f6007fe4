// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gio/gio.h>

#include <functional>

namespace pellora {

// Follows the desktop's network monitor until destroyed and calls `back`
// (on the UI thread) each time the network returns after it was lost.
class NetworkWatch {
 public:
  explicit NetworkWatch(std::function<void()> back);
  ~NetworkWatch();
  NetworkWatch(const NetworkWatch&) = delete;
  NetworkWatch& operator=(const NetworkWatch&) = delete;

 private:
  static void on_changed(GNetworkMonitor* monitor, gboolean available, gpointer self);

  std::function<void()> back_;
  GNetworkMonitor* monitor_ = nullptr;  // GIO's own, not ours to free
  gulong handler_ = 0;
  bool available_ = true;
};

}  // namespace pellora
