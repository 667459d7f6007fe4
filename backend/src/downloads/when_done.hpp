// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/event_sink.hpp"

namespace pellora {

// What happens once the queue is done: nothing (the choice at every start),
// Pellora quits, or the computer suspends or powers off.
enum class WhenDoneAction { nothing, quit, suspend, poweroff };

std::optional<WhenDoneAction> when_done_action(std::string_view name);
std::string_view when_done_name(WhenDoneAction action);

// The choice and its countdown. When the last running or waiting download
// has ended, a choice other than nothing is carried out once the countdown
// has run out, unless the choice changes before; then the choice is nothing
// again. Each change is told to the page as "when-done" {action, seconds,
// error}: `seconds` while the countdown runs, `error` the one line of a
// refusal.
class WhenDone {
 public:
  // Carries the action out (on the countdown's own thread); the error is
  // the line the page shows.
  using CarryOut = std::function<std::expected<void, std::string>(WhenDoneAction)>;

  explicit WhenDone(std::chrono::milliseconds countdown = std::chrono::seconds(60))
      : countdown_(countdown) {}
  ~WhenDone();
  WhenDone(const WhenDone&) = delete;
  WhenDone& operator=(const WhenDone&) = delete;

  // Set once at start-up, before any download ends.
  void connect(std::shared_ptr<EventSink> events, CarryOut carry_out);

  // A new choice; it also ends a countdown that runs.
  void choose(WhenDoneAction action);
  WhenDoneAction chosen() const;
  // The queue is done: the countdown starts, unless the choice is nothing
  // or one runs already.
  void queue_done();
  // How many countdowns have ended, run out or given up: a gate for tests.
  std::uint64_t countdowns_ended() const;
  // Waits until `countdowns_ended()` reaches `count` or `limit` passes.
  bool wait_for_countdowns(std::uint64_t count, std::chrono::milliseconds limit) const;

 private:
  void run_countdown(std::uint64_t generation, WhenDoneAction action);
  void tell(WhenDoneAction action, std::optional<std::int64_t> seconds,
            std::optional<std::string> error);

  const std::chrono::milliseconds countdown_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  WhenDoneAction action_ = WhenDoneAction::nothing;
  std::uint64_t generation_ = 0;  // a countdown runs out only for its own
  bool counting_ = false;
  bool closing_ = false;
  std::uint64_t ended_ = 0;
  std::shared_ptr<EventSink> events_;
  CarryOut carry_out_;
  std::thread timer_;
};

}  // namespace pellora
