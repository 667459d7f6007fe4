// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/network_watch.hpp"

namespace pellora {

NetworkWatch::NetworkWatch(std::function<void()> back)
    : back_(std::move(back)), monitor_(g_network_monitor_get_default()) {
  if (monitor_ == nullptr) return;
  available_ = g_network_monitor_get_network_available(monitor_) != FALSE;
  handler_ = g_signal_connect(monitor_, "network-changed", G_CALLBACK(on_changed), this);
}

NetworkWatch::~NetworkWatch() {
  if (handler_ != 0) g_signal_handler_disconnect(monitor_, handler_);
}

void NetworkWatch::on_changed(GNetworkMonitor*, gboolean available, gpointer self) {
  auto* watch = static_cast<NetworkWatch*>(self);
  // The monitor also says "changed" when a route changes while it stays up.
  const bool back = available != FALSE && !watch->available_;
  watch->available_ = available != FALSE;
  if (back && watch->back_) watch->back_();
}

}  // namespace pellora
