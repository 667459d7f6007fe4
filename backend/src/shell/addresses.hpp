// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pellora {

// The one http or https address that `text` holds once trimmed, or none:
// text with anything else around it (a sentence, a second address) is not
// an address to offer.
std::optional<std::string> web_address(std::string_view text);

// What `pellora` was asked for by its arguments (the program's name left out).
struct CommandLine {
  enum class Action { run, help, version, refuse };
  Action action = Action::run;
  std::vector<std::string> addresses;  // for run, in the order given
  std::string output;                  // for help and version (standard output) and refuse (error)
};

CommandLine parse_command_line(std::span<const std::string> args);

// The exit status of a refused command line.
inline constexpr int kUsageStatus = 2;

}  // namespace pellora
