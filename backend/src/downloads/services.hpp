// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/event_sink.hpp"
#include "core/runtime.hpp"
#include "downloads/app_state.hpp"

namespace pellora::downloads {

// What starting yt-dlp needs besides the state: where events go, the pool
// workers run on, and the managed copy (found or fetched on a worker thread).
struct Services {
  std::shared_ptr<AppState> state;
  std::shared_ptr<EventSink> events;
  Runtime* runtime = nullptr;
  std::function<std::expected<std::filesystem::path, std::string>()> yt_dlp;
};

}  // namespace pellora::downloads
