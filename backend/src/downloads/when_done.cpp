// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/when_done.hpp"

#include <array>
#include <utility>

#include "core/json.hpp"

namespace pellora {
namespace {

// Holds the action to take once the queue is done and carries it out after a countdown that a new
// choice ends. queue_done starts the countdown, the thread made in connect waits it out and calls
// carry_out_, and choose cancels it by raising generation_. mutex_ guards the fields they share;
// tell takes it too, so it is called with the mutex released.
constexpr std::array<std::pair<WhenDoneAction, std::string_view>, 4> kNames = {{
    {WhenDoneAction::nothing, "nothing"},
    {WhenDoneAction::quit, "quit"},
    {WhenDoneAction::suspend, "suspend"},
    {WhenDoneAction::poweroff, "poweroff"},
}};

}  // namespace

std::optional<WhenDoneAction> when_done_action(std::string_view name) {
  for (const auto& [action, text] : kNames)
    if (text == name) return action;
  return std::nullopt;
}

std::string_view when_done_name(WhenDoneAction action) {
  for (const auto& [known, text] : kNames)
    if (known == action) return text;
  return "nothing";
}

// A running countdown is dropped without its action; an action already being carried out is waited
// for.
WhenDone::~WhenDone() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (timer_.joinable()) timer_.join();
}

void WhenDone::connect(std::shared_ptr<EventSink> events, CarryOut carry_out) {
  std::lock_guard lock(mutex_);
  events_ = std::move(events);
  carry_out_ = std::move(carry_out);
  if (timer_.joinable()) return;
  timer_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return closing_ || counting_; });
      if (closing_) return;
      const std::uint64_t generation = generation_;
      const auto deadline = std::chrono::steady_clock::now() + countdown_;
      // Compares the generation, not counting_: with a new choice and another queue_done before
      // this thread wakes, counting_ is true again, but the generation went from 1 to 3, so the
      // old deadline no longer counts.
      changed_.wait_until(lock, deadline, [&] { return closing_ || generation_ != generation; });
      if (closing_) return;
      // Given up: whoever changed the choice counted it and told the page.
      if (generation_ != generation) continue;
      // From here a new choice cannot stop the action: it finds counting_ false and only sets
      // action_ for the next time.
      const WhenDoneAction action = std::exchange(action_, WhenDoneAction::nothing);
      counting_ = false;
      ++generation_;
      auto carry_out = carry_out_;
      lock.unlock();
      std::optional<std::string> error;
      if (carry_out) {
        if (auto done = carry_out(action); !done) error = done.error();
      }
      tell(WhenDoneAction::nothing, std::nullopt, std::move(error));
      lock.lock();
      // A countdown that ran out is counted after its action and its event, so wait_for_countdowns
      // returns once both are over.
      ++ended_;
      changed_.notify_all();
    }
  });
}

void WhenDone::choose(WhenDoneAction action) {
  {
    std::lock_guard lock(mutex_);
    action_ = action;
    if (counting_) {
      counting_ = false;
      ++generation_;
      ++ended_;
    }
  }
  changed_.notify_all();
  tell(action, std::nullopt, std::nullopt);
}

WhenDoneAction WhenDone::chosen() const {
  std::lock_guard lock(mutex_);
  return action_;
}

void WhenDone::queue_done() {
  WhenDoneAction action;
  {
    std::lock_guard lock(mutex_);
    // Before connect there is no thread to wait the countdown out.
    if (action_ == WhenDoneAction::nothing || counting_ || closing_ || !timer_.joinable()) return;
    counting_ = true;
    ++generation_;
    action = action_;
  }
  changed_.notify_all();
  // Rounded up, so 1500 ms is told as 2 seconds and 200 ms as 1, not 0.
  tell(action, std::chrono::ceil<std::chrono::seconds>(countdown_).count(), std::nullopt);
}

std::uint64_t WhenDone::countdowns_ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

bool WhenDone::wait_for_countdowns(std::uint64_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return ended_ >= count; });
}

void WhenDone::tell(WhenDoneAction action, std::optional<std::int64_t> seconds,
                    std::optional<std::string> error) {
  std::shared_ptr<EventSink> events;
  {
    std::lock_guard lock(mutex_);
    events = events_;
  }
  if (!events) return;
  Json payload = {{"action", when_done_name(action)},
                  {"seconds", seconds ? Json(*seconds) : Json(nullptr)},
                  {"error", error ? Json(*error) : Json(nullptr)}};
  events->emit("when-done", payload.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace pellora
