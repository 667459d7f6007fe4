// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pellora::testing {

// Every process whose command line names `text`, zombies aside.
std::vector<pid_t> processes_naming(const std::string& text);

// Whether the process lives, and is not a zombie waiting for its reaper.
bool alive(pid_t pid);

}  // namespace pellora::testing
