// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/watch_timer.hpp"

#include <algorithm>
#include <limits>

#include "downloads/watches.hpp"

namespace pellora::downloads {

// Picks the watches that are due and has pool workers check them, driven by one sleeping thread.
// The loop in run copies the watches, starts checks for due ones while slots are free, then sleeps
// until the next due time or a wake. A check works on a pool thread and, when it ends, frees its
// slot and wakes run. Both share Inner, whose mutex guards the flags, running and not_before.
std::vector<std::string> due_watches(const std::vector<Watch>& watches, std::uint64_t now) {
  std::vector<const Watch*> due;
  for (const auto& watch : watches)
    if (due_at(watch) <= now) due.push_back(&watch);
  std::ranges::stable_sort(due, {}, [](const Watch* w) { return due_at(*w); });
  std::vector<std::string> ids;
  ids.reserve(due.size());
  for (const Watch* watch : due) ids.push_back(watch->id);
  return ids;
}

WatchTimer::WatchTimer(Services services, std::size_t at_once)
    : inner_(std::make_shared<Inner>(std::move(services), at_once)),
      thread_([inner = inner_] { run(inner); }) {}

WatchTimer::~WatchTimer() { stop(); }

void WatchTimer::wake() {
  {
    std::lock_guard lock(inner_->mutex);
    inner_->woken = true;
  }
  inner_->changed.notify_all();
}

void WatchTimer::stop() {
  {
    std::lock_guard lock(inner_->mutex);
    inner_->stopping = true;
  }
  inner_->changed.notify_all();
  if (thread_.joinable()) thread_.join();
}

void WatchTimer::run(const std::shared_ptr<Inner>& inner) {
  AppState& state = *inner->services.state;
  std::unique_lock lock(inner->mutex);
  while (!inner->stopping) {
    // Cleared before the watches are read, so a wake during the reading stays set and the wait
    // below returns at once.
    inner->woken = false;
    lock.unlock();
    const auto watches = current_watches(state);
    const std::uint64_t now = state.clock();
    lock.lock();
    auto held_until = [&](const std::string& id) -> std::uint64_t {
      auto held = inner->not_before.find(id);
      return held == inner->not_before.end() ? 0 : held->second;
    };
    // Only future times count, so an overdue watch waiting for a slot causes no busy loop; with
    // none, the sleep is kLongestSleep. A watch due in 25 s gives 25 s, one due in an hour 60 s.
    std::uint64_t next = std::numeric_limits<std::uint64_t>::max();
    for (const auto& watch : watches) {
      const std::uint64_t due = std::max(due_at(watch), held_until(watch.id));
      if (due > now) next = std::min(next, due);
    }
    for (const auto& id : due_watches(watches, now)) {
      if (inner->running.size() >= inner->at_once) break;
      // The stored time alone is not enough: when a check's result could not be written, the watch
      // still looks overdue, and only the hold keeps it back.
      if (inner->running.contains(id) || held_until(id) > now) continue;
      const Watch& watch = *std::ranges::find(watches, id, &Watch::id);
      inner->not_before[id] = now + watch.every_hours * 3600;
      inner->running.insert(id);
      if (!inner->services.runtime->try_spawn_blocking([inner, id] { check(inner, id); })) {
        // No thread to spare: the next look tries again.
        inner->running.erase(id);
        inner->not_before.erase(id);
      }
    }
    // A watch waiting for a slot is looked at again when a check ends.
    const auto sleep = next - now > static_cast<std::uint64_t>(kLongestSleep.count())
                           ? kLongestSleep
                           : std::chrono::seconds(next - now);
    inner->changed.wait_for(lock, sleep, [&] { return inner->stopping || inner->woken; });
  }
}

void WatchTimer::check(const std::shared_ptr<Inner>& inner, const std::string& id) {
  (void)check_watch(inner->services, id);  // a failure stays as the watch's last error
  {
    std::lock_guard lock(inner->mutex);
    inner->running.erase(id);
    inner->woken = true;
  }
  inner->changed.notify_all();
}

}  // namespace pellora::downloads
