#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pellora::testing {

// Every process whose command line names `text`, zombies aside.
std::vector<pid_t> processes_naming(const std::string& text);

}  // namespace pellora::testing
