// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/process.hpp"

namespace pellora::testing {

// A private X server (Xvfb) and private home and XDG folders, set in this
// process's environment so that GTK and every child use them. One per test
// process; each ctest case runs in a process of its own.
class PrivateDesktop {
 public:
  static PrivateDesktop& get();
  ~PrivateDesktop();

  const std::string& display() const { return display_; }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path data_home() const { return root_ / "data"; }
  std::filesystem::path config_home() const { return root_ / "config"; }

 private:
  PrivateDesktop();
  std::filesystem::path root_;
  std::string display_;
  std::optional<ChildProcess> server_;
};

// A fresh temporary folder removed at the end of the test.
std::filesystem::path make_temp_folder(const std::string& name);
// The first line a helper process writes to `fd`, waiting at most 20 s;
// throws `failure` when none comes.
std::string read_reported_line(int fd, const std::string& failure);

// Runs the program to its end, capturing its output; fails the test on error.
CapturedOutput run_program(const std::string& program, const std::vector<std::string>& args);

// Writes a desktop entry that handles `mime_types` by appending its argument
// to `log`, and makes it the default for them.
void install_fake_handler(const std::string& name, const std::vector<std::string>& mime_types,
                          const std::filesystem::path& log);

// The program as the build made it.
inline const std::string kPelloraProgram = std::string(PELLORA_BIN_DIR) + "/pellora";
// The visible windows titled "Pellora" on the private desktop, as xdotool
// names them.
std::vector<std::string> pellora_windows();

// Asks the window to close as a window manager would (WM_DELETE_WINDOW).
void request_close(unsigned long window);

// Takes the keyboard focus away from every window, as when the user turns to
// another program.
void focus_nothing();
// The X window that has the keyboard focus (0 for none or the root).
unsigned long focused_window();

}  // namespace pellora::testing
