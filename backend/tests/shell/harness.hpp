#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace pellora::testing {

using namespace std::chrono_literals;

// Runs the GTK main loop until `condition` holds or the time is up.
bool spin_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 15s);

// Runs a program to its end while the GTK main loop goes on; fails the test
// unless it succeeds.
void run_beside_main_loop(const std::string& program, const std::vector<std::string>& args);
// xdotool with the words of `line`, beside the main loop.
void xdotool(const std::string& line);

// A shell in this process on the private desktop, its page loaded.
class ShellHarness {
 public:
  explicit ShellHarness(ShellOptions options);
  ~ShellHarness();

  Shell& shell() { return *shell_; }
  // Runs `body` as an async function in the page: the JSON text of its
  // result, or "threw: " and the text of what it threw.
  std::string evaluate(const std::string& body);
  // Waits until `body` evaluates to true.
  bool wait_for(const std::string& body, std::chrono::milliseconds limit = 15s);

  std::vector<std::string> commands;
  std::vector<std::string> operations;
  bool closed = false;

 private:
  std::unique_ptr<Shell> shell_;
};

}  // namespace pellora::testing

namespace pellora {
// The test page (backend/tests/shell/page), embedded by the build.
AssetTable test_page_assets();
}  // namespace pellora
