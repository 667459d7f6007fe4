#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/guarded.hpp"
#include "core/process.hpp"
#include "records/records.hpp"

namespace pellora {

// The history, and when its file was last written; both behind the one lock.
class DownloadList : public Guarded<std::vector<DownloadItem>> {
 public:
  using Guarded::Guarded;
  // Progress-only changes wait for the next write, at most a second apart.
  struct Pacing {
    std::chrono::steady_clock::time_point last_write{};
    bool pending = false;
  };
  Pacing pacing;  // touched only with the lock held
};
using ProcessHandle = std::shared_ptr<Guarded<ChildProcess>>;
using ProcessMap = Guarded<std::map<std::string, ProcessHandle>>;
using PausedIds = Guarded<std::set<std::string>>;

// The one shared backend state. Running downloads hold their own references
// to the three locked parts, so they outlive the command that started them.
struct AppState {
  std::filesystem::path data_dir;
  std::shared_ptr<DownloadList> downloads = std::make_shared<DownloadList>();
  std::shared_ptr<ProcessMap> active_processes = std::make_shared<ProcessMap>();
  std::shared_ptr<PausedIds> paused_ids = std::make_shared<PausedIds>();
};

// Reads the history of the data folder found in the environment. Never fails.
std::shared_ptr<AppState> create_state();
std::shared_ptr<AppState> create_state(const std::filesystem::path& data_dir);

inline constexpr const char* kHistoryUnavailable = "Download history is unavailable";
inline constexpr const char* kControlsUnavailable = "Download controls are unavailable";

}  // namespace pellora
