// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/runtime.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <system_error>

#include "core/errors.hpp"

namespace pellora {

Runtime::Runtime(std::function<void(Task)> post_to_ui, std::size_t thread_limit)
    : post_to_ui_(std::move(post_to_ui)), thread_limit_(thread_limit) {}

Runtime::~Runtime() {
  {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return queue_.empty() && busy_ == 0; });
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void Runtime::spawn_blocking(Task task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  if (idle_threads_ >= queue_.size()) {
    wake_.notify_one();
    return;
  }
  try {
    if (threads_.size() >= thread_limit_) throw std::system_error(EAGAIN, std::generic_category());
    threads_.emplace_back([this] { worker(); });
  } catch (...) {
    // Left queued, the task would run whenever some other task ends: late,
    // or never. It is taken back and the caller told.
    queue_.pop_back();
    throw;
  }
}

std::expected<void, std::string> Runtime::try_spawn_blocking(Task task) {
  try {
    spawn_blocking(std::move(task));
  } catch (const std::system_error& error) {
    return std::unexpected(system_error_text(error.code().value()));
  }
  return {};
}

void Runtime::worker() {
  using namespace std::chrono_literals;
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_threads_;
    // Threads that stay idle a while are not ended: the count is bounded by
    // the peak of concurrent work, which a downloader keeps small.
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    --idle_threads_;
    if (queue_.empty()) return;  // stopping
    Task task = std::move(queue_.front());
    queue_.pop_front();
    ++busy_;
    lock.unlock();
    try {
      task();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "pellora: background task failed: %s\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "pellora: background task failed\n");
    }
    task = nullptr;
    lock.lock();
    --busy_;
    if (queue_.empty() && busy_ == 0) idle_.notify_all();
  }
}

void Runtime::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return queue_.empty() && busy_ == 0; });
}

bool Runtime::idle() {
  std::lock_guard lock(mutex_);
  return queue_.empty() && busy_ == 0;
}

std::size_t Runtime::thread_count() {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

}  // namespace pellora
