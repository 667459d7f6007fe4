// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "core/runtime.hpp"

namespace pellora {

// A UI thread without a toolkit (the headless host, the tests): tasks posted
// from any thread run in order on the thread that calls run_until().
class TaskQueue {
 public:
  void post(Task task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
  }

  std::function<void(Task)> poster() {
    return [this](Task task) { post(std::move(task)); };
  }

  // Runs posted tasks until `done` holds with nothing left to run; false when
  // the time limit passes first.
  bool run_until(
      const std::function<bool()>& done,
      std::chrono::steady_clock::duration limit = std::chrono::steady_clock::duration::max()) {
    using namespace std::chrono_literals;
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    for (;;) {
      while (!tasks_.empty()) {
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        lock.lock();
      }
      lock.unlock();
      const bool finished = done();
      lock.lock();
      if (finished && tasks_.empty()) return true;
      if (std::chrono::steady_clock::now() - start > limit) return false;
      // Work finishing elsewhere need not post here, so look again shortly.
      wake_.wait_for(lock, 10ms, [&] { return !tasks_.empty(); });
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
};

}  // namespace pellora
