// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <glib.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/event_coalescer.hpp"
#include "core/event_sink.hpp"

namespace pellora {

// How long a progress step may wait for the next ones. Every call into the
// page costs the web process a little, and twenty downloads report a hundred
// steps a second; twice a second is as often as anyone reads a figure.
inline constexpr std::chrono::milliseconds kProgressHold{500};

// Events on their way to the page, on the UI thread. Progress steps wait for
// one timer, however many downloads report; when it ends, or when anything
// else goes to the page first (an event, a command's answer), the newest step
// of each download goes in one call.
class PageEvents {
 public:
  // `view` answers the web view, or nullptr once the window is gone.
  explicit PageEvents(std::function<WebKitWebView*()> view);
  ~PageEvents();
  PageEvents(const PageEvents&) = delete;
  PageEvents& operator=(const PageEvents&) = delete;

  void send(const std::string& event, std::string payload_json);
  void send_progress(const std::string& event, const std::string& key, std::string payload_json);
  // Sends the held steps now, before something the page must see after them.
  void flush();

 private:
  static gboolean hold_ended(gpointer data);
  void deliver(std::vector<QueuedEvent> batch);

  std::function<WebKitWebView*()> view_;
  EventCoalescer held_;
  guint timer_ = 0;
};

// The program's events, sent from any thread, on their way to `events` on
// the UI thread; none once `events` is gone.
std::shared_ptr<EventSink> events_to_page(std::weak_ptr<PageEvents> events);

}  // namespace pellora
