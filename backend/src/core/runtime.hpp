// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pellora {

using Task = std::function<void()>;

// Runs blocking work (network, child processes, downloads that last hours) on
// threads of an elastic pool: a task never waits for another to finish, since
// an idle thread is reused or a new one is started. Results reach the UI
// thread through the one hand-off the owner supplies.
class Runtime {
 public:
  // `thread_limit` caps the pool; a task that would need one more thread is
  // refused as if the system had refused it.
  explicit Runtime(std::function<void(Task)> post_to_ui,
                   std::size_t thread_limit = std::numeric_limits<std::size_t>::max());
  ~Runtime();  // waits for running tasks
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void spawn_blocking(Task task);  // throws std::system_error when no thread can run it
  // The same, failing with the system error text instead; the task is then dropped.
  std::expected<void, std::string> try_spawn_blocking(Task task);
  // Runs `task` on the UI thread later; callable from any thread.
  void post_to_ui(Task task) const { post_to_ui_(std::move(task)); }
  // Blocks until no task is queued or running.
  void wait_idle();
  bool idle();
  std::size_t thread_count();

 private:
  void worker();

  std::function<void(Task)> post_to_ui_;
  std::size_t thread_limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Task> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_threads_ = 0;
  std::size_t busy_ = 0;
  bool stopping_ = false;
};

}  // namespace pellora
