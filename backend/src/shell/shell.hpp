// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "core/runtime.hpp"
#include "shell/shell_config.hpp"

namespace pellora {

struct ShellOptions {
  ShellConfig config;
  std::span<const Command> commands = command_table();
  std::shared_ptr<AppState> state;  // created from the environment when empty
  ReleaseSource release = default_release_source();
  // Called with each command or shell operation name before it is handled.
  std::function<void(const std::string&)> on_command;
  std::function<void(const std::string&)> on_shell_operation;
  // Called once the window has been closed.
  std::function<void()> on_closed;
  // The application the window belongs to (not owned): it gets the actions
  // that notifications trigger, and sends the notifications.
  GApplication* application = nullptr;
  // CPU drawing: for this small page it starts sooner and needs less memory
  // than the GL path (see backend/bench/shell/startup_bench.cpp).
  bool software_rendering = true;
};

// The one window: a frameless, transparent GTK window holding the web view
// that shows the embedded page and carries the bridge. GTK must be initialised.
class Shell {
 public:
  static std::expected<std::unique_ptr<Shell>, std::string> create(ShellOptions options);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Shows the window and loads "index.html".
  void show();
  // Brings the window forward, showing it first if it was not yet.
  void present();
  // Addresses handed over by a command line: they go to the page's address
  // field, and the window comes forward.
  void open_addresses(const std::vector<std::string>& addresses);

  GtkWindow* window() const;
  WebKitWebView* view() const;
  Runtime& runtime();
  // Where the program's events go on their way to the page.
  EventSink& events();
  // Addresses that the view was kept from loading, oldest first.
  const std::vector<std::string>& refused_loads() const;

  struct Parts;
  explicit Shell(std::shared_ptr<Parts> parts);

 private:
  std::shared_ptr<Parts> parts_;
};

}  // namespace pellora
