// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace pellora::testing {

// Real yt-dlp, FFmpeg and Deno runs take seconds alone but minutes on a machine
// busy with builds; a deadline on waiting for them only ends a hung test.
inline constexpr std::chrono::minutes kRealRunLimit{10};

// Polls `condition` until it holds or `limit` has passed; returns whether it held.
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace pellora::testing
