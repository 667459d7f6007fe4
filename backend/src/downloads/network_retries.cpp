// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/network_retries.hpp"

#include <system_error>

namespace pellora {

void NetworkRetries::set_waits(std::vector<std::chrono::milliseconds> waits) {
  std::lock_guard lock(shared_->mutex);
  shared_->waits = std::move(waits);
}

// `tries` counts waits already begun, so it is also the index of the next one: with the default
// waits, 0 gives 10 s, 2 gives 5 min, and 3 gives none. This only looks; `wait` does the counting.
std::optional<std::chrono::milliseconds> NetworkRetries::next_wait(const std::string& id) {
  std::lock_guard lock(shared_->mutex);
  const auto found = shared_->entries.find(id);
  const std::size_t tries = found == shared_->entries.end() ? 0 : found->second.tries;
  if (shared_->closing || tries >= shared_->waits.size()) return std::nullopt;
  return shared_->waits[tries];
}

void NetworkRetries::wait(const std::string& id, std::chrono::milliseconds wait, Retry retry) {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->closing) return;
    Entry& entry = shared_->entries[id];
    // The count survives from one failure to the next because the entry stays in the map while its
    // try runs; only `forget`, `close` or a failed thread start drops it.
    ++entry.tries;
    entry.due = Clock::now() + wait;
    entry.retry = std::move(retry);
    // The thread is started under the mutex, so its first scan waits until this entry is complete.
    if (!timer_.joinable()) {
      try {
        timer_ = std::thread([shared = shared_] { run(shared); });
      } catch (const std::system_error&) {
        // No thread to spare: the entry stays failed, as it would without retries.
        shared_->entries.erase(id);
        return;
      }
    }
  }
  shared_->changed.notify_all();
}

bool NetworkRetries::waiting(const std::string& id) {
  std::lock_guard lock(shared_->mutex);
  const auto found = shared_->entries.find(id);
  return found != shared_->entries.end() && found->second.due.has_value();
}

void NetworkRetries::forget(const std::string& id) {
  std::lock_guard lock(shared_->mutex);
  shared_->entries.erase(id);
}

void NetworkRetries::network_back() {
  {
    std::lock_guard lock(shared_->mutex);
    const auto now = Clock::now();
    // Entries without a due time have their try running already; giving them one would start a
    // second.
    for (auto& [id, entry] : shared_->entries)
      if (entry.due) entry.due = now;
  }
  shared_->changed.notify_all();
}

void NetworkRetries::close() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->closing = true;
    // Destroys the stored retries along with whatever they hold.
    shared_->entries.clear();
  }
  shared_->changed.notify_all();
  // True when no wait ever started the timer, or when an earlier `close` already joined or
  // detached it.
  if (!timer_.joinable()) return;
  // The last hold on the state may be a retry's, on the timer itself: it
  // then ends on its own, with its share.
  if (timer_.get_id() == std::this_thread::get_id())
    timer_.detach();
  else
    timer_.join();
}

void NetworkRetries::run(const std::shared_ptr<Shared>& shared) {
  std::unique_lock lock(shared->mutex);
  while (!shared->closing) {
    std::optional<Clock::time_point> next;
    std::vector<std::pair<std::vector<std::string>, Retry>> due;
    const auto now = Clock::now();
    for (auto& [id, entry] : shared->entries) {
      if (!entry.due) continue;
      if (*entry.due <= now) {
        // Cleared before the mutex is let go, so `waiting` turns false and the next scan does not
        // pick the same try again.
        entry.due.reset();
        // The retry is copied, so `forget` or `close` may erase the entry while the copy runs.
        due.push_back({{id}, entry.retry});
      } else if (!next || *entry.due < *next) {
        next = entry.due;
      }
    }
    if (!due.empty()) {
      // Tried with no lock held: a retry takes the history's lock.
      lock.unlock();
      for (auto& [ids, retry] : due)
        if (retry) retry(ids);
      // The copies are destroyed before locking again: one may release the last hold on the state,
      // and the `close` that follows takes this same mutex.
      due.clear();
      lock.lock();
      // Scans afresh, since entries, due times and `closing` may have changed while unlocked.
      continue;
    }
    if (next)
      shared->changed.wait_until(lock, *next);
    else
      shared->changed.wait(lock);
  }
}

}  // namespace pellora
