// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "downloads/services.hpp"

namespace pellora::downloads {

// Checks due watches by itself: at once when started, then whenever one is
// next due by the state's clock, at most `at_once` at a time. One thread
// sleeps for all of them, so idle watches cost nothing.
class WatchTimer {
 public:
  explicit WatchTimer(Services services, std::size_t at_once = 2);
  ~WatchTimer();
  WatchTimer(const WatchTimer&) = delete;
  WatchTimer& operator=(const WatchTimer&) = delete;

  // The clock moved or the watches changed: looks again now.
  void wake();
  // No check starts after this; the thread is gone when it returns (a check
  // already running ends on its own).
  void stop();

  // The longest sleep: a wall clock that jumps (a suspend) is noticed after this.
  static constexpr std::chrono::seconds kLongestSleep{60};

 private:
  // Shared with the checks on the pool, which may end after the timer.
  struct Inner {
    Services services;
    std::size_t at_once;
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    bool woken = false;
    std::set<std::string> running;
    // No watch is tried again before this, whatever its file says: a check
    // whose result could not be stored would otherwise run again at once.
    std::map<std::string, std::uint64_t> not_before;
  };
  static void run(const std::shared_ptr<Inner>& inner);
  static void check(const std::shared_ptr<Inner>& inner, const std::string& id);

  std::shared_ptr<Inner> inner_;
  std::thread thread_;
};

// The watches due at `now`, the longest overdue first.
std::vector<std::string> due_watches(const std::vector<Watch>& watches, std::uint64_t now);

}  // namespace pellora::downloads
