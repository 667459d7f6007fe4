// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace pellora {

// Where backend events go: the web view in the program, stdout in the headless
// host, a recorder in tests. Callable from any thread; events sent by one
// thread arrive in the order they were sent. A failure to deliver is ignored.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, std::string payload_json) = 0;
};

}  // namespace pellora
