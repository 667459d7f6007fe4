// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/unique_fd.hpp"

namespace pellora {

// An exclusive claim on a name, held for as long as the object lives: an
// abstract Unix socket bound to a digest of the name. It creates no file,
// outlives no process (the kernel drops it with the last descriptor, also
// after a crash), and is not passed to children.
class ExclusiveClaim {
 public:
  // Fails with "taken" when another process holds the name, else with the system error text.
  static std::expected<ExclusiveClaim, std::string> take(std::string_view name);

  static constexpr std::string_view kTaken = "taken";

 private:
  explicit ExclusiveClaim(UniqueFd socket) : socket_(std::move(socket)) {}
  UniqueFd socket_;
};

}  // namespace pellora
