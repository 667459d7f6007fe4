// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_queue.hpp"

namespace pellora::testing {

// A private home, data and config folder for one test, named in the environment.
struct PrivateHome {
  TempDir root;
  ScopedEnv home{"HOME", (root / "home").string()};
  ScopedEnv data_home{"XDG_DATA_HOME", (root / "data").string()};
  ScopedEnv config_home{"XDG_CONFIG_HOME", (root / "config").string()};
  std::filesystem::path data_dir = root / "data" / "pellora";
};

// The program's commands as the page reaches them, with answers and events
// delivered on a queue the test runs in place of the UI thread.
class CommandHarness {
 public:
  UiQueue ui;
  Runtime runtime{ui.poster()};
  std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();

  // A program start: the state is read afresh from the data folder.
  void start_program(ReleaseSource release = default_release_source());
  const AppState& state() const { return *dispatcher_->context().state; }
  std::shared_ptr<AppState> shared_state() const { return dispatcher_->context().state; }
  const CommandContext& context() const { return dispatcher_->context(); }

  // Dispatches one command and runs the queue until it answers.
  CommandResult call(const std::string& name, Json args);
  // Dispatches one command and returns at once; its answer lands in the slot
  // as the queue runs.
  std::shared_ptr<std::optional<CommandResult>> send(const std::string& name, Json args);
  // Dispatches one call per argument object at once; the answers in order.
  std::vector<CommandResult> call_all(const std::string& name, const std::vector<Json>& requests);
  // Every download-updated payload for this id, in arrival order.
  std::vector<DownloadItem> events_for(const std::string& id);

 private:
  std::optional<Dispatcher> dispatcher_;
};

}  // namespace pellora::testing
