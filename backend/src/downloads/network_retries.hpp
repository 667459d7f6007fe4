// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pellora {

// Downloads that failed for want of a network, each waiting to be tried
// again by itself: after 10 s, then 1 min, then 5 min. Whatever else ends a
// run (a success, another failure, a pause, a removal) forgets its tries.
// The mutex is a leaf: nothing else is locked while it is held, and the
// retry is started after it is let go.
class NetworkRetries {
 public:
  using Retry = std::function<void(const std::vector<std::string>& ids)>;
  using Clock = std::chrono::steady_clock;

  NetworkRetries() = default;
  NetworkRetries(const NetworkRetries&) = delete;
  NetworkRetries& operator=(const NetworkRetries&) = delete;
  ~NetworkRetries() { close(); }

  // The waits between tries, the first after the first failure.
  void set_waits(std::vector<std::chrono::milliseconds> waits);
  // How long the failed run of `id` waits before its next try; none once
  // every try was made.
  std::optional<std::chrono::milliseconds> next_wait(const std::string& id);
  // `id` is tried again with `retry` once `wait` has passed (or the network
  // came back).
  void wait(const std::string& id, std::chrono::milliseconds wait, Retry retry);
  // Whether `id` waits for its next try now.
  bool waiting(const std::string& id);
  // Forgets `id`'s tries and its wait.
  void forget(const std::string& id);
  // Every waiting download is tried at once.
  void network_back();
  // Nothing is tried after this; the timer is gone when it returns.
  void close();

 private:
  struct Entry {
    std::size_t tries = 0;                 // waits begun so far
    std::optional<Clock::time_point> due;  // none while its try runs
    Retry retry;
  };
  // The timer's share outlives this object: a retry holds the program's
  // state for a moment, and may be the last to let it go.
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::chrono::milliseconds> waits{std::chrono::seconds(10), std::chrono::minutes(1),
                                                 std::chrono::minutes(5)};
    std::map<std::string, Entry> entries;
    bool closing = false;
  };
  static void run(const std::shared_ptr<Shared>& shared);

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::thread timer_;  // started with the first wait
};

}  // namespace pellora
