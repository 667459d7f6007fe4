// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/run.hpp"

#include <fmt/format.h>
#include <glib-unix.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "core/i18n.hpp"
#include "downloads/download_engine.hpp"
#include "downloads/download_records.hpp"
#include "downloads/session.hpp"
#include "shell/addresses.hpp"
#include "shell/gobject.hpp"
#include "shell/shell.hpp"
#include "store/store.hpp"

namespace pellora {

namespace {

constexpr std::size_t kConfigurationStack = 8 * 1024 * 1024;

struct ConfigurationJob {
  std::expected<ShellConfig, std::string> result =
      std::unexpected("the configuration was not built");
};

void* build_configuration(void* data) {
  auto* job = static_cast<ConfigurationJob*>(data);
  try {
    job->result = embedded_shell_config();
  } catch (const std::exception& error) {
    job->result = std::unexpected(std::string(error.what()));
  }
  return nullptr;
}

struct ThreadAttributes {
  pthread_attr_t value;
  ThreadAttributes() { pthread_attr_init(&value); }
  ~ThreadAttributes() { pthread_attr_destroy(&value); }
};

// The configuration is built on a thread of its own with a large stack, and
// start-up waits for it.
std::expected<ShellConfig, std::string> configuration_from_large_stack() {
  ThreadAttributes attributes;
  if (int error = pthread_attr_setstacksize(&attributes.value, kConfigurationStack))
    return std::unexpected("cannot size the configuration thread: " + system_error_text(error));
  ConfigurationJob job;
  pthread_t thread;
  if (int error = pthread_create(&thread, &attributes.value, build_configuration, &job))
    return std::unexpected("cannot start the configuration thread: " + system_error_text(error));
  if (int error = pthread_join(thread, nullptr))
    return std::unexpected("cannot join the configuration thread: " + system_error_text(error));
  return std::move(job.result);
}

gboolean on_quit_signal(gpointer application) {
  g_application_quit(G_APPLICATION(application));
  return G_SOURCE_CONTINUE;
}

// SIGTERM, SIGINT and a logout's SIGHUP end the main loop as closing the
// window does, so the same stop follows.
void quit_on_signals(GApplication* application) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(signal, on_quit_signal, application);
}

// The last thing before the process ends: running downloads are stopped and
// stored to continue at the next start (bounded in time), progress not yet in the history file
// goes there, then the process ends at once, since tearing the window down
// would only cost time.
[[noreturn]] void stop_and_exit(AppState& state) {
  downloads::shut_down(state);
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}

int fail(std::string_view description) {
  fmt::print(stderr, "error while running Pellora: {}\n", description);
  std::fflush(stderr);
  return 101;
}

// The one process that shows the window. A second `pellora` started while it
// runs finds it on the session bus under the application id, asks it to
// activate (bring its window forward) and ends with status 0. Without a
// session bus GApplication registers locally and each start runs on its own.
struct Program {
  ShellConfig config;
  std::optional<downloads::Session> session;
  std::shared_ptr<AppState> state;
  std::unique_ptr<Shell> shell;
  std::optional<std::string> failure;
};

// Runs in the primary instance only, before its first activation. Without
// a session bus every start is primary; the data-folder claim then turns a
// second one away.
void on_startup(GApplication* application, gpointer data) {
  auto* program = static_cast<Program*>(data);
  auto session = downloads::open_session(data_folder());
  if (!session) {
    program->failure = session.error();
    return;
  }
  program->session.emplace(std::move(*session));
  ShellOptions options;
  options.config = std::move(program->config);
  options.application = application;
  program->state = options.state = program->session->state;
  auto shell = Shell::create(std::move(options));
  if (!shell) {
    program->failure = shell.error();
    return;
  }
  program->shell = std::move(*shell);
}

void on_activate(GApplication*, gpointer data) {
  auto* program = static_cast<Program*>(data);
  if (program->shell) program->shell->present();
}

// Addresses from this start's command line or a later one's. Anything on the
// session bus may call Open, so only web addresses are taken.
void on_open(GApplication*, GFile** files, gint count, const gchar*, gpointer data) {
  auto* program = static_cast<Program*>(data);
  if (!program->shell) return;
  std::vector<std::string> addresses;
  for (gint i = 0; i < count; ++i) {
    GCharPtr uri(g_file_get_uri(files[i]));
    if (auto address = web_address(uri.get())) addresses.push_back(std::move(*address));
  }
  if (addresses.empty())
    program->shell->present();
  else
    program->shell->open_addresses(addresses);
}

}  // namespace

int run(int argc, char** argv) {
  setlocale(LC_ALL, "");  // GTK would set it too; the help text needs it first.
  // Before any thread starts; the messages may then keep a locale of their
  // own, which GTK must not reset.
  start_translations();
  gtk_disable_setlocale();
  if (const auto folder = data_folder(); !folder.empty())
    use_language(load_settings(folder).language);
  std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  CommandLine line = parse_command_line(args);
  switch (line.action) {
    case CommandLine::Action::help:
    case CommandLine::Action::version:
      fmt::print("{}", line.output);
      return 0;
    case CommandLine::Action::refuse:
      fmt::print(stderr, "{}", line.output);
      return kUsageStatus;
    case CommandLine::Action::run:
      break;
  }

  auto config = configuration_from_large_stack();
  if (!config) return fail(config.error());

  std::string program_id(kApplicationId);
  g_set_prgname(program_id.c_str());
  std::string product(kProductName);
  g_set_application_name(product.c_str());
  // A desktop program: no Broadway (web-served) display.
  gdk_set_allowed_backends("wayland,x11");
  if (!gtk_init_check(nullptr, nullptr))
    return fail("failed to initialize GTK: cannot open display");
  gdk_set_program_class(product.c_str());
  gtk_window_set_default_icon_name(program_id.c_str());

  Program program;
  program.config = std::move(*config);
  auto application = adopt(gtk_application_new(program_id.c_str(), G_APPLICATION_HANDLES_OPEN));
  g_signal_connect(application.get(), "startup", G_CALLBACK(on_startup), &program);
  g_signal_connect(application.get(), "activate", G_CALLBACK(on_activate), &program);
  g_signal_connect(application.get(), "open", G_CALLBACK(on_open), &program);
  quit_on_signals(G_APPLICATION(application.get()));
  // The window belongs to the application, which ends its loop once the
  // window is closed.
  // Only the checked addresses reach GApplication, which opens them here or
  // hands them to the running instance.
  std::string name = argc > 0 ? argv[0] : "pellora";
  std::vector<char*> open_argv{name.data()};
  for (auto& address : line.addresses) open_argv.push_back(address.data());
  open_argv.push_back(nullptr);
  int status = g_application_run(G_APPLICATION(application.get()),
                                 static_cast<int>(open_argv.size() - 1), open_argv.data());
  if (program.failure) return fail(*program.failure);
  // A second start that handed over to the first has nothing to stop.
  if (!program.state) return status;
  stop_and_exit(*program.state);
}

}  // namespace pellora
