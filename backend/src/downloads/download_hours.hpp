// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "downloads/services.hpp"
#include "records/records.hpp"

// The hours in which downloads may start. Outside them new and waiting
// entries wait; one that runs when the hours end finishes.
namespace pellora::downloads {

// Minutes since local midnight at a Unix time, in the local time zone.
std::uint32_t local_minute(std::uint64_t unix_seconds);

// Whether `minute` (since midnight) lies in the hours: from `from` up to, not
// including, `to`, across midnight when `to` comes first. Always without hours.
bool within_hours(const std::optional<DownloadHours>& hours, std::uint32_t minute);

// The number of downloads that may run at `unix_now`: none outside the hours.
std::size_t limit_now(const AppSettings& settings, std::uint64_t unix_now);

// Starts the waiting entries when the hours begin, by the state's clock.
class HoursTimer {
 public:
  explicit HoursTimer(Services services);
  ~HoursTimer();
  HoursTimer(const HoursTimer&) = delete;
  HoursTimer& operator=(const HoursTimer&) = delete;

  // The clock moved: looks again now.
  void wake();
  void stop();

 private:
  struct Inner {
    Services services;
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    bool woken = false;
  };
  static void run(const std::shared_ptr<Inner>& inner);

  std::shared_ptr<Inner> inner_;
  std::thread thread_;
};

}  // namespace pellora::downloads
