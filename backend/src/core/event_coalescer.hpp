// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pellora {

struct QueuedEvent {
  std::string event;
  std::string payload_json;
  bool operator==(const QueuedEvent&) const = default;
};

// Progress steps kept back for a moment, so that a burst of them reaches a
// slow receiver as one batch holding only the newest step of each key. Any
// other event takes what is held along, ahead of itself: no step trails a
// later change of its key, and a change never waits. The owner decides how
// long a hold lasts and calls flush() when it ends. Used on one thread.
class EventCoalescer {
 public:
  // Holds the step in place of an older one of the same event and key. True
  // when nothing was held before: a new hold begins.
  bool hold(std::string_view event, std::string_view key, std::string payload_json);
  // What to send now for an event that is not held: what was held, then it.
  std::vector<QueuedEvent> pass(std::string_view event, std::string payload_json);
  // What is held, in the order each key was first held; nothing is held after.
  std::vector<QueuedEvent> flush();
  bool holding() const { return !held_.empty(); }

 private:
  struct Held {
    std::string key;
    QueuedEvent step;
  };
  std::vector<Held> held_;
};

}  // namespace pellora
