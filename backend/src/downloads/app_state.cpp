#include "downloads/app_state.hpp"

#include "store/store.hpp"

namespace pellora {

std::shared_ptr<AppState> create_state() { return create_state(data_folder()); }

std::shared_ptr<AppState> create_state(const std::filesystem::path& data_dir) {
  auto state = std::make_shared<AppState>();
  state->data_dir = data_dir;
  auto downloads = read_history(data_dir);
  for (auto& item : downloads)
    if (item.status == DownloadStatus::downloading) item.status = DownloadStatus::paused;
  *state->downloads->lock() = std::move(downloads);
  return state;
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

}  // namespace pellora
