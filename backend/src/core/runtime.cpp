#include "core/runtime.hpp"

#include <chrono>
#include <cstdio>
#include <exception>

namespace pellora {

Runtime::Runtime(std::function<void(Task)> post_to_ui) : post_to_ui_(std::move(post_to_ui)) {}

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
  } else {
    threads_.emplace_back([this] { worker(); });
  }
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
