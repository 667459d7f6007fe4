#include "shell/run.hpp"

#include <fmt/format.h>
#include <glib-unix.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>

#include "core/errors.hpp"
#include "downloads/download_engine.hpp"
#include "shell/shell.hpp"
#include "store/data_folder_claim.hpp"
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

gboolean on_quit_signal(gpointer) {
  gtk_main_quit();
  return G_SOURCE_CONTINUE;
}

// SIGTERM, SIGINT and a logout's SIGHUP end the main loop as closing the
// window does, so the same stop follows.
void quit_on_signals() {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, on_quit_signal, nullptr);
}

// The last thing before the process ends: running downloads are stopped and
// stored "paused" (bounded in time), then the process ends at once, since
// tearing the window down would only cost time.
[[noreturn]] void stop_and_exit(AppState& state) {
  stop_all_downloads(state);
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}

int fail(std::string_view description) {
  fmt::print(stderr, "error while running Pellora: {}\n", description);
  std::fflush(stderr);
  return 101;
}

}  // namespace

int run() {
  // Held to the end of the process: one Pellora per data folder.
  auto claim = claim_data_folder(data_folder());
  if (!claim) return fail(claim.error());
  auto state = create_state();

  auto config = configuration_from_large_stack();
  if (!config) return fail(config.error());

  std::string program(kApplicationId);
  g_set_prgname(program.c_str());
  std::string product(kProductName);
  g_set_application_name(product.c_str());
  // A desktop program: no Broadway (web-served) display.
  gdk_set_allowed_backends("wayland,x11");
  if (!gtk_init_check(nullptr, nullptr))
    return fail("failed to initialize GTK: cannot open display");
  gdk_set_program_class(product.c_str());
  gtk_window_set_default_icon_name(program.c_str());

  ShellOptions options;
  options.config = std::move(*config);
  options.on_closed = [] { gtk_main_quit(); };
  options.state = state;
  auto shell = Shell::create(std::move(options));
  if (!shell) return fail(shell.error());
  quit_on_signals();
  (*shell)->show();
  gtk_main();
  stop_and_exit(*state);
}

}  // namespace pellora
