// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/download_hours.hpp"

#include <ctime>

#include "downloads/download_control.hpp"
#include "downloads/queue_order.hpp"
#include "store/store.hpp"

namespace pellora::downloads {

// Uses `localtime_r`, which fills the caller's own `tm`, so the timer thread and other callers
// share no static buffer. A time that cannot be converted counts as midnight, minute 0.
std::uint32_t local_minute(std::uint64_t unix_seconds) {
  const auto time = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  if (localtime_r(&time, &local) == nullptr) return 0;
  return static_cast<std::uint32_t>(local.tm_hour * 60 + local.tm_min);
}

bool within_hours(const std::optional<DownloadHours>& hours, std::uint32_t minute) {
  if (!hours) return true;
  const auto from = minute_of_day(hours->from);
  const auto to = minute_of_day(hours->to);
  if (!from || !to || *from == *to) return true;  // never stored so; any time, as without
  if (*from < *to) return minute >= *from && minute < *to;
  // The hours cross midnight here: from 22:00 (1320) to 06:00 (360), minute 1380 passes the first
  // test, 120 the second, and 720 neither.
  return minute >= *from || minute < *to;
}

std::size_t limit_now(const AppSettings& settings, std::uint64_t unix_now) {
  if (!settings.download_hours) return download_limit(settings);
  return within_hours(settings.download_hours, local_minute(unix_now)) ? download_limit(settings)
                                                                       : 0;
}

// `inner_` must be declared before `thread_`: members are initialised in that order, and the new
// thread copies the pointer at once.
HoursTimer::HoursTimer(Services services)
    : inner_(std::make_shared<Inner>(std::move(services))),
      thread_([inner = inner_] { run(inner); }) {}

HoursTimer::~HoursTimer() { stop(); }

void HoursTimer::wake() {
  {
    std::lock_guard lock(inner_->mutex);
    inner_->woken = true;
  }
  inner_->changed.notify_all();
}

// Waits for a pass under way, `start_waiting` included. A second call finds nothing to join, so
// the destructor may follow an explicit stop.
void HoursTimer::stop() {
  {
    std::lock_guard lock(inner_->mutex);
    inner_->stopping = true;
  }
  inner_->changed.notify_all();
  if (thread_.joinable()) thread_.join();
}

void HoursTimer::run(const std::shared_ptr<Inner>& inner) {
  AppState& state = *inner->services.state;
  // Starting from false makes the first pass inside the hours count as their beginning, so entries
  // already waiting are started then.
  bool was_within = false;
  std::unique_lock lock(inner->mutex);
  while (!inner->stopping) {
    // Cleared before the settings and clock are read: a `wake` arriving during the pass sets it
    // again, and the wait below returns at once.
    inner->woken = false;
    lock.unlock();
    const auto settings = load_settings(state.data_dir);
    const std::uint64_t now = state.clock();
    const bool within = within_hours(settings.download_hours, local_minute(now));
    // The waiting entries that the start of the hours lets go.
    if (within && !was_within) start_waiting(inner->services);
    was_within = within;
    // Looked at again at the next whole minute, when the hours may begin.
    const auto sleep = std::chrono::seconds(60 - now % 60);
    lock.lock();
    // At second 125 the sleep is 55, ending at 180; on a whole minute it is 60, never 0. The
    // predicate absorbs spurious wakeups.
    inner->changed.wait_for(lock, sleep, [&] { return inner->stopping || inner->woken; });
  }
}

}  // namespace pellora::downloads
