// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "core/claim.hpp"
#include "downloads/app_state.hpp"
#include "downloads/services.hpp"

// How a Pellora process (window or headless host) takes up its downloads and
// how it lets them go; both do it through here, the same way.
namespace pellora::downloads {

struct Session {
  ExclusiveClaim claim;  // held to the end: one Pellora per data folder
  std::shared_ptr<AppState> state;
};

// Claims the data folder, then starts reading its history. The error is the
// one line the user reads.
std::expected<Session, std::string> open_session(const std::filesystem::path& data_dir);

// Lets the queue go on from where the last run left it, once the history is
// read, on the services' pool.
void continue_queue(const Services& services);

// The one thing done when the program quits: running downloads are stopped
// (bounded in time) and stored "queued" with their progress, so that they
// continue first at the next start; queued ones stay queued, paused ones
// paused, and progress not yet in the history file goes there.
void shut_down(AppState& state);

}  // namespace pellora::downloads
