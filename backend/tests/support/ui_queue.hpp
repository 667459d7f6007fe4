// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/event_sink.hpp"
#include "core/runtime.hpp"
#include "core/task_queue.hpp"
#include "support/wait.hpp"

namespace pellora::testing {

// Stands in for the UI thread: tasks posted from anywhere run when the test
// thread calls run_until().
class UiQueue : public TaskQueue {
 public:
  bool run_until(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = kRealRunLimit) {
    return TaskQueue::run_until(done, timeout);
  }
};

// Keeps every event, in arrival order, for inspection.
class RecordingEvents : public EventSink {
 public:
  struct Event {
    std::string name;
    std::string payload;
    std::string progress_of;  // the key of a progress step; empty for any other event
  };
  void emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), std::move(payload_json), {}});
  }
  void emit_progress(std::string_view event, std::string_view key,
                     std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), std::move(payload_json), std::string(key)});
  }
  std::vector<Event> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace pellora::testing
