// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop.hpp"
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
// A screen point as xdotool takes it.
std::string at(int x, int y);
// Where the window's top left corner is on the screen.
std::pair<int, int> origin_of(GtkWindow* window);

// The program's own page, its data folder on the private desktop (or
// `state`) and nothing to fetch yt-dlp from (a fetch fails at once).
ShellOptions app_options(std::shared_ptr<AppState> state = nullptr);
// The test page (backend/tests/shell/page) with the same data folder.
ShellOptions test_page_options();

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

// Page helpers that find controls the way a user names them (their
// accessible label), act on them with the events a browser sends, and read
// what the page shows; put before each script the tests run in the page.
extern const std::string kPageDriver;

// The real page in a window of this process on the private desktop, with a
// data folder and a videos folder of its own, driven through kPageDriver.
class PageFixture {
 protected:
  PageFixture();

  // Settings as a returning user left them: no update check (nothing to
  // fetch from here), videos saved to `videos`.
  void seed_settings();
  // Runs `body` after the driver, as ShellHarness::evaluate does.
  std::string page(const std::string& body);
  // Waits until the driver's expression `condition` holds.
  bool page_shows(const std::string& condition, std::chrono::milliseconds limit = 20s);
  // Saves what the window shows, once the last change has been drawn, as
  // build/e2e-artifacts/<name>.png.
  void screenshot(const std::string& name);

  PrivateDesktop& desktop = PrivateDesktop::get();
  std::filesystem::path data_dir = desktop.data_home() / "pellora";
  std::filesystem::path videos = desktop.home() / "Videos";
  std::optional<ShellHarness> app;
};

}  // namespace pellora::testing

namespace pellora {
// The test page (backend/tests/shell/page), embedded by the build.
AssetTable test_page_assets();
}  // namespace pellora
