// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Debug lines for developers in GLib's way: shown when G_MESSAGES_DEBUG names
// the domain "pellora" (or is "all"), on standard error, in the format of
// GLib's default writer. The core links no GLib, so the window hands its
// writer in (g_log_structured) and the host keeps this one.

namespace pellora {

inline constexpr const char* kDebugDomain = "pellora";

// Whether G_MESSAGES_DEBUG asks for Pellora's debug lines now.
bool debug_enabled();

// Writes one line when debug_enabled(); nothing otherwise.
void log_debug(std::string_view message);

// Where log_debug's lines go from now on (they are still only written when
// debug_enabled()); an empty function restores standard error. Set once at
// start-up, before any other thread.
void set_debug_writer(std::function<void(std::string_view message)> writer);

// The command line as a shell would read it back, one line, with the value
// of every option that may hold a secret (cookies, passwords, a proxy's
// address, a header) replaced by "<hidden>".
std::string command_line_text(const std::filesystem::path& program,
                              const std::vector<std::string>& args);

}  // namespace pellora
