// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace pellora {

// A value behind a mutex that remembers a holder failing mid-update: when an
// exception leaves a scope that holds the lock, the lock is released and marked
// broken for good. Later holders still get the value and decide what to do.
template <class T>
class Guarded {
 public:
  template <class... Args>
  explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  class Lock {
   public:
    explicit Lock(Guarded& owner)
        : owner_(owner),
          lock_(owner.mutex_),
          exceptions_(std::uncaught_exceptions()),
          broken_(owner.broken_.load()) {}
    ~Lock() {
      if (std::uncaught_exceptions() > exceptions_) owner_.broken_.store(true);
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    // Whether the lock was already broken when it was taken.
    bool broken() const { return broken_; }
    T& operator*() { return owner_.value_; }
    T* operator->() { return &owner_.value_; }

   private:
    Guarded& owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
    bool broken_;
  };

  Lock lock() { return Lock(*this); }
  bool is_broken() const { return broken_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> broken_{false};
  T value_;
};

}  // namespace pellora
