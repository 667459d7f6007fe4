// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/guarded.hpp"
#include "core/i18n.hpp"
#include "core/process.hpp"
#include "records/records.hpp"

namespace pellora {

// The history, and when its file was last written; both behind the one lock.
class DownloadList : public Guarded<std::vector<DownloadItem>> {
 public:
  using Guarded::Guarded;
  // Reads the list on a thread of its own, so that a long history is read
  // while the window starts; every lock waits until it is in.
  void read_in_background(std::function<std::vector<DownloadItem>()> read);
  Lock lock() {
    if (reading_.valid()) reading_.wait();
    return Guarded::lock();
  }
  // Whether a lock would be had without waiting for the read.
  bool ready() const {
    return !reading_.valid() ||
           reading_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }
  // Progress-only changes wait for the next write, at most a second apart.
  struct Pacing {
    std::chrono::steady_clock::time_point last_write{};
    bool pending = false;
  };
  Pacing pacing;  // touched only with the lock held
  // The order in which entries began to wait in this run: a batch takes its
  // tickets in the items' order. Entries read from the file have none and
  // waited longer than any that has one. Touched only with the lock held.
  struct QueueTickets {
    std::unordered_map<std::string, std::uint64_t> issued;
    std::uint64_t next = 0;
  };
  QueueTickets queue;

 private:
  // Destroyed before the list itself: waits for a read still going on.
  std::shared_future<void> reading_;
};
using ProcessHandle = std::shared_ptr<Guarded<ChildProcess>>;
using ProcessMap = Guarded<std::map<std::string, ProcessHandle>>;
using PausedIds = Guarded<std::set<std::string>>;

// Download workers started and not yet done (their final record stored).
class WorkerCount {
 public:
  void add();
  void done();
  // Whether none was left before `deadline`.
  bool wait_for_none(std::chrono::steady_clock::time_point deadline);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t running_ = 0;
};

// Entries removed in the last few seconds, kept so that Undo can put them
// back where they were; an unfinished one's partial files go when its time ends.
struct RemovedEntry {
  DownloadItem record;
  std::size_t index = 0;               // its place in the history
  std::optional<std::string> next_id;  // the entry that followed it
  std::chrono::steady_clock::time_point due;
};

struct Removals {
  std::mutex mutex;
  std::condition_variable changed;  // the first entry came, or the program quits
  std::map<std::string, RemovedEntry> entries;
  bool closing = false;
  // Ends the Undo times; started with the first removal.
  std::thread timer;
  Removals() = default;
  Removals(const Removals&) = delete;
  Removals& operator=(const Removals&) = delete;
  ~Removals() { close(); }
  // No Undo time ends after this; the timer is gone when it returns.
  void close();
};

// The number of running downloads last reported; its lock keeps the reports
// in the order of the counts.
struct RunningCount {
  std::mutex mutex;
  std::size_t last = 0;
};

// The one shared backend state. Running downloads hold their own references
// to the three locked parts, so they outlive the command that started them.
struct AppState {
  std::filesystem::path data_dir;
  std::shared_ptr<DownloadList> downloads = std::make_shared<DownloadList>();
  std::shared_ptr<ProcessMap> active_processes = std::make_shared<ProcessMap>();
  std::shared_ptr<PausedIds> paused_ids = std::make_shared<PausedIds>();
  std::shared_ptr<WorkerCount> workers = std::make_shared<WorkerCount>();
  // Set once the program is quitting: no yt-dlp starts from then on.
  std::shared_ptr<std::atomic<bool>> stopping = std::make_shared<std::atomic<bool>>(false);
  // Told, on the worker's thread, of each download that ended while still in
  // the history (complete, failed or paused), once its record is stored.
  // Set before the first download starts.
  std::function<void(const DownloadItem&)> download_ended;
  // Told of the number of running downloads each time it changes, in order.
  // Set before the first download starts.
  std::function<void(std::size_t)> running_changed;
  std::shared_ptr<RunningCount> running = std::make_shared<RunningCount>();
  std::shared_ptr<Removals> removals = std::make_shared<Removals>();
  // How long a removal can be undone; the page offers Undo for less.
  std::chrono::milliseconds undo_time{10000};
};

// Tells `state.running_changed` when the number of running downloads differs
// from what it was last told.
void report_running(AppState& state);

// Reads the history of the data folder found in the environment. Never fails.
// A record stored "downloading" has no process now (the program ended under
// it): it is held as "paused", and stored so with the next write.
std::shared_ptr<AppState> create_state();
std::shared_ptr<AppState> create_state(const std::filesystem::path& data_dir);

inline constexpr CatalogueText kHistoryUnavailable{N_("Download history is unavailable")};
inline constexpr CatalogueText kControlsUnavailable{N_("Download controls are unavailable")};

}  // namespace pellora
