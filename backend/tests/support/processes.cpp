#include "support/processes.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace pellora::testing {

std::vector<pid_t> processes_naming(const std::string& text) {
  std::vector<pid_t> found;
  for (auto& entry : std::filesystem::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream cmdline(entry.path() / "cmdline");
    std::string args((std::istreambuf_iterator<char>(cmdline)), {});
    std::ifstream stat(entry.path() / "stat");
    std::string state((std::istreambuf_iterator<char>(stat)), {});
    auto close = state.rfind(')');
    bool zombie = close != std::string::npos && close + 2 < state.size() && state[close + 2] == 'Z';
    if (!zombie && args.find(text) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

}  // namespace pellora::testing
