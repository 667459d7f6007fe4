// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/event_coalescer.hpp"

#include <algorithm>
#include <utility>

namespace pellora {

// Keeps at most one waiting step for each pair of event and key, in a plain list whose order is
// the sending order. hold() fills it, and pass() and flush() empty it.
bool EventCoalescer::hold(std::string_view event, std::string_view key, std::string payload_json) {
  // A handful of downloads run at once: a scan beats a map here.
  auto same = std::ranges::find_if(
      held_, [&](const Held& held) { return held.key == key && held.step.event == event; });
  if (same != held_.end()) {
    // Only the payload changes, so the step keeps its place: A1, B1, A2 flushes as A2, B1.
    same->step.payload_json = std::move(payload_json);
    return false;
  }
  held_.push_back({std::string(key), {std::string(event), std::move(payload_json)}});
  return held_.size() == 1;
}

std::vector<QueuedEvent> EventCoalescer::pass(std::string_view event, std::string payload_json) {
  std::vector<QueuedEvent> batch = flush();
  batch.push_back({std::string(event), std::move(payload_json)});
  return batch;
}

std::vector<QueuedEvent> EventCoalescer::flush() {
  std::vector<QueuedEvent> batch;
  batch.reserve(held_.size());
  for (Held& held : held_) batch.push_back(std::move(held.step));
  held_.clear();
  return batch;
}

}  // namespace pellora
