// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <ranges>
#include <stdexcept>

// After gtest: Xlib defines macros (None, Bool) that clash with its names.
#include <X11/Xlib.h>

namespace pellora::testing {

namespace fs = std::filesystem;

// Builds the isolated X desktop the shell tests run on, with the tools that act on it. The first
// call of PrivateDesktop::get() creates a temporary root, points the process environment into it,
// starts Xvfb and publishes its display, so it has to come before GTK starts. The other functions
// then work on that one desktop: install_fake_handler writes into its data and config folders,
// while the window and focus functions open short-lived X connections of their own. Failures are
// thrown as runtime_error.
fs::path make_temp_folder(const std::string& name) {
  std::string pattern = (fs::temp_directory_path() / ("pellora-" + name + "-XXXXXX")).string();
  // mkdtemp replaces the six X's in place, so `pattern` holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

std::string read_reported_line(int fd, const std::string& failure) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    // Waits in slices of 100 ms so that the deadline is looked at again in between; a timeout and
    // an interrupted poll both just try again.
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, 100) <= 0) continue;
    char c;
    // Reading one byte at a time takes nothing past the newline. End of file leaves the loop
    // early, and a line without its newline counts as a failure.
    if (read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  throw std::runtime_error(failure);
}

PrivateDesktop& PrivateDesktop::get() {
  static PrivateDesktop desktop;
  return desktop;
}

PrivateDesktop::PrivateDesktop() : root_(make_temp_folder("desktop")) {
  for (const char* folder : {"home", "data", "config", "cache", "runtime"})
    fs::create_directories(root_ / folder);
  // The XDG rules want the runtime folder open to its owner alone.
  chmod((root_ / "runtime").c_str(), 0700);
  setenv("HOME", (root_ / "home").c_str(), 1);
  setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
  // No session bus and no accessibility bus: nothing may reach the machine's.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "no-bus").string()).c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GDK_BACKEND", "x11", 1);
  setenv("GIO_USE_VFS", "local", 1);
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  unsetenv("WAYLAND_DISPLAY");

  // With -displayfd 1 Xvfb picks a free display itself and writes the number to its stdout: "99"
  // becomes ":99" below. -noreset keeps the server's state when the last client leaves, which
  // happens often with short connections.
  auto server = ChildProcess::spawn(
      "Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", "1280x1024x24"});
  if (!server) throw std::runtime_error("cannot start Xvfb: " + server.error());
  server_.emplace(std::move(*server));
  auto out = server_->take_stdout();
  display_ = ":" + read_reported_line(out.get(), "Xvfb did not report its display");
  setenv("DISPLAY", display_.c_str(), 1);
}

PrivateDesktop::~PrivateDesktop() {
  if (server_) (void)server_->kill();
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

CapturedOutput run_program(const std::string& program, const std::vector<std::string>& args) {
  auto result = run_captured(program, args);
  if (!result) throw std::runtime_error("cannot run " + program + ": " + result.error());
  return std::move(*result);
}

void install_fake_handler(const std::string& name, const std::vector<std::string>& mime_types,
                          const fs::path& log) {
  auto& desktop = PrivateDesktop::get();
  fs::path applications = desktop.data_home() / "applications";
  fs::create_directories(applications);
  fs::path script = desktop.root() / (name + ".sh");
  {
    std::ofstream out(script);
    // The script appends one line per launch, so `log` lists the opened addresses in order.
    out << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log.string() << "'\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  std::string types;
  for (const auto& type : mime_types) types += type + ";";
  {
    std::ofstream out(applications / (name + ".desktop"));
    out << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << script.string()
        << " %u\nMimeType=" << types << "\nNoDisplay=true\n";
  }
  // Opened for appending, so that a second handler keeps the entries of the first.
  std::ofstream list(desktop.config_home() / "mimeapps.list", std::ios::app);
  list << "[Default Applications]\n";
  for (const auto& type : mime_types) list << type << "=" << name << ".desktop\n";
}

std::vector<std::string> pellora_windows() {
  auto search = run_program("xdotool", {"search", "--onlyvisible", "--name", "^Pellora$"});
  std::vector<std::string> windows;
  for (auto line : std::views::split(std::string_view(search.out), '\n'))
    if (!line.empty()) windows.emplace_back(line.begin(), line.end());
  return windows;
}

void request_close(unsigned long window) {
  Display* display = XOpenDisplay(PrivateDesktop::get().display().c_str());
  if (display == nullptr) throw std::runtime_error("cannot open the test display");
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  // Format 32 means the payload is read as longs: the protocol atom first, then the time.
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  // Closing the connection also flushes it, so the event is sent without an XSync.
  XCloseDisplay(display);
}

namespace {

// Needs a body that returns a value, since the result is kept until the display is closed;
// focus_nothing returns 0 for that reason.
template <class Body>
auto with_display(Body body) {
  Display* display = XOpenDisplay(PrivateDesktop::get().display().c_str());
  if (display == nullptr) throw std::runtime_error("cannot open the test display");
  auto result = body(display);
  XCloseDisplay(display);
  return result;
}

}  // namespace

void focus_nothing() {
  with_display([](Display* display) {
    XSetInputFocus(display, None, RevertToNone, CurrentTime);
    // Waits until the server has handled the request, so the focus is gone when the function
    // returns.
    XSync(display, False);
    return 0;
  });
}

unsigned long focused_window() {
  return with_display([](Display* display) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == PointerRoot || focus == DefaultRootWindow(display)) focus = 0;
    return static_cast<unsigned long>(focus);
  });
}

}  // namespace pellora::testing
