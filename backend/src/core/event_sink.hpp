// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace pellora {

// Where backend events go: the web view in the program, stdout in the headless
// host, a recorder in tests. Callable from any thread; events sent by one
// thread arrive in the order they were sent. A failure to deliver is ignored.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  // A step of progress that the next one of the same event and key makes
  // stale. A sink may hold it back a moment and send only the newest, but
  // never after an event that was sent later.
  virtual void emit_progress(std::string_view event, std::string_view key,
                             std::string payload_json) {
    (void)key;  // every step is sent as it comes
    emit(event, std::move(payload_json));
  }
};

}  // namespace pellora
