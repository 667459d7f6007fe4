// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/app_state.hpp"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "store/store.hpp"
#include "store/watch_store.hpp"

namespace pellora {

std::shared_ptr<AppState> create_state() { return create_state(data_folder()); }

std::shared_ptr<AppState> create_state(const std::filesystem::path& data_dir) {
  auto state = std::make_shared<AppState>();
  state->data_dir = data_dir;
  state->watches->watches = read_watches(data_dir);
  state->downloads->read_in_background([data_dir] {
    // Behind the window's own start-up, which needs the CPU first; the page
    // asks for the list only once it has loaded.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
    auto downloads = read_history(data_dir);
    for (auto& item : downloads)
      if (item.status == DownloadStatus::downloading) item.status = DownloadStatus::paused;
    // The parse's scratch memory (several times the file) goes back to the
    // system instead of staying with this thread's heap.
    malloc_trim(0);
    return downloads;
  });
  return state;
}

void DownloadList::read_in_background(std::function<std::vector<DownloadItem>()> read) {
  try {
    reading_ = std::async(std::launch::async, [this, read] { *Guarded::lock() = read(); }).share();
  } catch (const std::system_error&) {
    *Guarded::lock() = read();  // no thread to spare: read it now
  }
}

bool DownloadList::wait_for_runs_to_end(const std::vector<std::string>& ids,
                                        std::chrono::steady_clock::time_point deadline) {
  auto none_live = [&] {
    auto list = lock();
    return std::ranges::none_of(ids, [&](const std::string& id) { return runs.live.contains(id); });
  };
  // The order is this mutex, then the list's lock; `run_ended` takes only this one.
  std::unique_lock waiting(ended_mutex_);
  return ended_.wait_until(waiting, deadline, none_live);
}

void DownloadList::run_ended() {
  { std::lock_guard waiting(ended_mutex_); }
  ended_.notify_all();
}

std::uint64_t begin_run(DownloadList::Runs& runs, const std::string& id) {
  const std::uint64_t number = ++runs.next;
  runs.live.insert_or_assign(id, DownloadList::Run{number, true});
  return number;
}

bool end_run(DownloadList::Runs& runs, const std::string& id, std::uint64_t number) {
  auto run = runs.live.find(id);
  if (run == runs.live.end() || run->second.number != number) return false;
  const bool owned = run->second.owns_record;
  runs.live.erase(run);
  return owned;
}

void report_running(AppState& state) {
  if (!state.running_changed) return;
  std::lock_guard order(state.running->mutex);
  std::size_t now = 0;
  {
    auto list = state.downloads->lock();
    now = static_cast<std::size_t>(std::ranges::count_if(*list, [](const DownloadItem& item) {
      return item.status == DownloadStatus::downloading;
    }));
  }
  if (now == std::exchange(state.running->last, now)) return;
  state.running_changed(now);
}

void WorkerCount::add() {
  std::lock_guard lock(mutex_);
  ++running_;
}

void WorkerCount::done() {
  {
    std::lock_guard lock(mutex_);
    --running_;
  }
  changed_.notify_all();
}

bool WorkerCount::wait_for_none(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return changed_.wait_until(lock, deadline, [&] { return running_ == 0; });
}

void Removals::close() {
  {
    std::lock_guard lock(mutex);
    closing = true;
  }
  changed.notify_all();
  if (timer.joinable() && timer.get_id() != std::this_thread::get_id()) timer.join();
}

}  // namespace pellora
