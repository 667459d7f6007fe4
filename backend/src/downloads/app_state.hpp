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

#include "core/clock.hpp"
#include "core/guarded.hpp"
#include "core/i18n.hpp"
#include "core/process.hpp"
#include "downloads/network_retries.hpp"
#include "downloads/outdated_repair.hpp"
#include "downloads/when_done.hpp"
#include "records/records.hpp"
#include "records/watch_record.hpp"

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
  // The worker alive for each id, by run number. A worker stores its end
  // only while its run still owns the record (a removal disowns it), and no
  // new run of an id starts until the last one has ended. Touched only with
  // the lock held.
  struct Run {
    std::uint64_t number = 0;
    bool owns_record = true;
  };
  struct Runs {
    std::unordered_map<std::string, Run> live;
    std::uint64_t next = 0;
  };
  Runs runs;
  // Waits until no worker of these ids lives, or `deadline` passes; whether
  // none lives. Takes the list's lock itself.
  bool wait_for_runs_to_end(const std::vector<std::string>& ids,
                            std::chrono::steady_clock::time_point deadline);
  // Wakes those waiting above; called after a run left `runs`, without the lock.
  void run_ended();

 private:
  std::mutex ended_mutex_;
  std::condition_variable ended_;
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
  std::unordered_map<std::string, RemovedEntry> entries;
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

// The watches as their file holds them, and the ones being checked now: a
// second check of a watch waits for the first to end. The mutex is a leaf.
struct WatchList {
  std::mutex mutex;
  std::condition_variable check_ended;
  std::vector<Watch> watches;      // under `mutex`
  std::set<std::string> checking;  // under `mutex`
  // The listings that run now, by watch, which a quit stops (under `mutex`).
  std::map<std::string, std::shared_ptr<Guarded<ChildProcess>>> listings;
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
  // What happens once the queue is done; nothing at every start.
  std::shared_ptr<WhenDone> when_done = std::make_shared<WhenDone>();
  std::shared_ptr<WatchList> watches = std::make_shared<WatchList>();
  // Told after a check of a watch queued new entries (how many), on its thread.
  std::function<void(const Watch&, std::size_t)> watch_found_new;
  // The wall clock in Unix seconds, for the watches' due times and the
  // download hours; tests set their own before the first use.
  std::function<std::uint64_t()> clock = [] { return unix_seconds(); };
  // Downloads that failed for want of a network and are tried again by themselves.
  std::shared_ptr<NetworkRetries> retries = std::make_shared<NetworkRetries>();
  // Downloads that failed as outdated and wait for one shared update of yt-dlp.
  std::shared_ptr<OutdatedRepair> repair = std::make_shared<OutdatedRepair>();
  // How long a removal can be undone; the page offers Undo for less.
  std::chrono::milliseconds undo_time{10000};
  // How long a resume waits for a stopped run of the same entry to end.
  std::chrono::milliseconds run_end_wait{10000};
};

// A new run of `id` (the list's lock held): its number, which the worker
// hands back when it ends.
std::uint64_t begin_run(DownloadList::Runs& runs, const std::string& id);

// Takes run `number` of `id` out of `runs` (the list's lock held): whether
// that run still owned the record. Call `run_ended` once the lock is let go.
bool end_run(DownloadList::Runs& runs, const std::string& id, std::uint64_t number);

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
