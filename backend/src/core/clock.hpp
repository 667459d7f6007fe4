// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>

namespace pellora {

// The wall clock since the Unix epoch; a clock set before the epoch counts as 0.
template <class Unit>
std::uint64_t unix_time() {
  auto count =
      std::chrono::duration_cast<Unit>(std::chrono::system_clock::now().time_since_epoch()).count();
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

inline std::uint64_t unix_seconds() { return unix_time<std::chrono::seconds>(); }

}  // namespace pellora
