// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/outdated_repair.hpp"

namespace pellora {

bool OutdatedRepair::takes(const std::string& id) {
  std::lock_guard lock(mutex_);
  // Tried once after an update and still out of date: the site changed
  // more than the update knows.
  if (retried_.erase(id) > 0) return false;
  if (running_) return true;
  return !last_start_ || Clock::now() - *last_start_ >= interval_;
}

bool OutdatedRepair::join(const std::string& id) {
  std::lock_guard lock(mutex_);
  waiting_.push_back(id);
  if (running_) return false;
  running_ = true;
  last_start_ = Clock::now();
  return true;
}

std::vector<std::string> OutdatedRepair::finish(bool changed) {
  std::lock_guard lock(mutex_);
  running_ = false;
  auto ids = std::move(waiting_);
  waiting_.clear();
  if (changed) retried_.insert(ids.begin(), ids.end());
  return ids;
}

void OutdatedRepair::forget(const std::string& id) {
  std::lock_guard lock(mutex_);
  retried_.erase(id);
}

void OutdatedRepair::set_interval(std::chrono::milliseconds interval) {
  std::lock_guard lock(mutex_);
  interval_ = interval;
}

}  // namespace pellora
