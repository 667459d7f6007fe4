// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace pellora {

// Hands a checked address to Pellora as `pellora URL` does: a Pellora on the
// session bus takes it through GApplication's Open (its window comes
// forward), and the call returns once it has; otherwise `pellora` starts
// with the address, in a session of its own with nothing of this process's
// streams, so that it outlives the browser's host, and this returns once it
// owns its name on the bus or has handed the address on and ended.
std::expected<void, std::string> hand_to_pellora(const std::string& address,
                                                 const std::filesystem::path& program);

}  // namespace pellora
