#include "shell/run.hpp"

#include <fmt/format.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "core/errors.hpp"
#include "downloads/download_records.hpp"
#include "shell/shell.hpp"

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

int fail(std::string_view description) {
  fmt::print(stderr, "error while running Pellora: {}\n", description);
  std::fflush(stderr);
  return 101;
}

}  // namespace

int run() {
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
  options.state = create_state();
  auto state = options.state;
  options.on_closed = [] { gtk_main_quit(); };
  auto shell = Shell::create(std::move(options));
  if (!shell) return fail(shell.error());
  (*shell)->show();
  gtk_main();

  // Progress not yet in the history file goes there now. Downloads still
  // running are left alone: tearing down would wait for their threads.
  flush_download_progress(*state->downloads, state->data_dir);
  std::fflush(nullptr);
  _exit(0);
}

}  // namespace pellora
