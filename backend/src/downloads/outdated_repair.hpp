// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pellora {

// Downloads that failed because yt-dlp is out of date with a site share one
// update of the managed copy (at most one an hour); when it brings a new
// version, each is tried again once. The mutex is a leaf.
class OutdatedRepair {
 public:
  using Clock = std::chrono::steady_clock;

  // Whether the failed run of `id` waits for an update: not for the run
  // that was its retry, and not within the hour after the last update.
  bool takes(const std::string& id);
  // Adds `id` to the update under way; true when none was, and the caller
  // runs it.
  bool join(const std::string& id);
  // The update ended: the ids that waited for it, each marked as retried
  // once when the version changed.
  std::vector<std::string> finish(bool changed);
  // Forgets that `id` was retried (its run ended otherwise).
  void forget(const std::string& id);
  // For tests: how long after an update no other one runs.
  void set_interval(std::chrono::milliseconds interval);

 private:
  std::mutex mutex_;
  bool running_ = false;
  std::optional<Clock::time_point> last_start_;
  std::chrono::milliseconds interval_ = std::chrono::hours(1);
  std::vector<std::string> waiting_;
  std::set<std::string> retried_;
};

}  // namespace pellora
