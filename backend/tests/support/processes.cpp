// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/processes.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace pellora::testing {

namespace {

bool zombie(const std::string& stat) {
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

bool alive(pid_t pid) {
  std::string stat = read_all("/proc/" + std::to_string(pid) + "/stat");
  return !stat.empty() && !zombie(stat);
}

std::vector<pid_t> processes_naming(const std::string& text) {
  std::vector<pid_t> found;
  for (auto& entry : std::filesystem::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string args = read_all(entry.path() / "cmdline");
    if (!zombie(read_all(entry.path() / "stat")) && args.find(text) != std::string::npos)
      found.push_back(std::stoi(name));
  }
  return found;
}

}  // namespace pellora::testing
