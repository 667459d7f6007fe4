// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser_host/handover.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>
#include <vector>

#include "core/errors.hpp"
#include "core/i18n.hpp"
#include "shell/gobject.hpp"
#include "shell/shell_config.hpp"

// Delivers one address to Pellora over the session bus, and starts the program when nothing there
// owns its name. hand_to_pellora tries the Open call first; only an error saying that the name has
// no owner leads on to start_and_wait, and other errors go back as text. start_and_wait spawns the
// program and runs a main loop in which the name's appearance, the child's end and a deadline all
// report to one StartWait, where the first result counts. Without a bus there is nothing to watch,
// so a successful spawn already counts as success.
extern char** environ;

namespace pellora {

namespace {

// A start that neither registers nor ends in this time has gone wrong.
constexpr guint kStartSeconds = 30;

std::string application_id() { return std::string(kApplicationId); }

// GApplication's object path for its id.
std::string object_path() {
  // D-Bus object paths allow only letters, digits and underscores between slashes, so an id like
  // "org.example.My-App" becomes "/org/example/My_App".
  std::string path = "/" + application_id();
  std::ranges::replace(path, '.', '/');
  std::ranges::replace(path, '-', '_');
  return path;
}

// Ties the action list to a scope, so that start_pellora frees it on the error return as well.
struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttributes {
  posix_spawnattr_t attributes;
  SpawnAttributes() { posix_spawnattr_init(&attributes); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

// `pellora -- <address>` in a new session, its streams on /dev/null: the
// browser's pipes carry frames, and the browser may end this process and
// its group as soon as the answer is read.
std::expected<pid_t, std::string> start_pellora(const std::filesystem::path& program,
                                                const std::string& address) {
  FileActions files;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    posix_spawn_file_actions_addopen(&files.actions, fd, "/dev/null",
                                     fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  // The child carries out file actions in the order they were added: first the three streams are
  // reopened, then everything from descriptor 3 up is closed, so no pipe or bus socket of this
  // process stays open in Pellora.
  posix_spawn_file_actions_addclosefrom_np(&files.actions, STDERR_FILENO + 1);
  SpawnAttributes attributes;
  // A signal mask and ignored signals both survive exec. main ignores SIGPIPE, so without the
  // reset here Pellora would start with it ignored too.
  sigset_t no_signals, default_signals;
  sigemptyset(&no_signals);
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes.attributes, &no_signals);
  posix_spawnattr_setsigdefault(&attributes.attributes, &default_signals);
  posix_spawnattr_setflags(&attributes.attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // argv wants writable char pointers, so these local copies supply the buffers; they have to live
  // until posix_spawn returns.
  std::string name = program.string();
  // Ends option parsing, so the address can't be read as an option whatever it starts with.
  std::string options_end = "--";
  std::string argument = address;
  char* argv[] = {name.data(), options_end.data(), argument.data(), nullptr};
  pid_t pid = -1;
  // posix_spawn returns the error number itself instead of setting errno.
  if (int error =
          posix_spawn(&pid, name.c_str(), &files.actions, &attributes.attributes, argv, environ))
    return std::unexpected(system_error_text(error));
  return pid;
}

// Lives on start_and_wait's stack and reaches the callbacks as their data pointer. An empty
// outcome means undecided; once set, it holds either success or the user's error text.
struct StartWait {
  GMainLoop* loop = nullptr;
  std::optional<std::expected<void, std::string>> outcome;
  void finish(std::expected<void, std::string> result) {
    // Several sources may fire before the loop stops. If the name appears and the deadline passes
    // in the same round, the later result is dropped.
    if (!outcome) outcome = std::move(result);
    g_main_loop_quit(loop);
  }
};

void on_name_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  static_cast<StartWait*>(data)->finish({});
}

// GLib passes the raw wait status, hence the macros. A child killed by a signal fails WIFEXITED
// and counts as a failure.
void on_child_ended(GPid, gint status, gpointer data) {
  auto* wait = static_cast<StartWait*>(data);
  // Ending with 0 is a start that found another Pellora and handed over.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    wait->finish({});
  else
    wait->finish(std::unexpected(tr("Pellora ended without taking the address")));
}

// Ends only the wait: the child isn't signalled. Returning G_SOURCE_REMOVE destroys the source,
// and the second destroy in SourceDestroy then does nothing, as the pointer still holds a
// reference.
gboolean on_start_deadline(gpointer data) {
  static_cast<StartWait*>(data)->finish(std::unexpected(tr("Pellora did not start in time")));
  return G_SOURCE_REMOVE;
}

struct ContextUnref {
  void operator()(GMainContext* context) const { g_main_context_unref(context); }
};
struct LoopUnref {
  void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};
// An attached source is also referenced by its context, so an unref alone would leave it able to
// fire. Destroying it first detaches it, and its callback can no longer reach a StartWait that has
// gone.
struct SourceDestroy {
  void operator()(GSource* source) const {
    g_source_destroy(source);
    g_source_unref(source);
  }
};
using SourcePtr = std::unique_ptr<GSource, SourceDestroy>;

// The context the name watch and the child's end are dispatched on, this
// thread's default while it lives.
class PrivateContext {
 public:
  // g_bus_watch_name_on_connection delivers its callbacks on the context that is the thread's
  // default at the time of the call, so this object must exist before NameWatch is made.
  PrivateContext() : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_.get());
  }
  // Runs before the member is released, so the context is popped while it is still referenced.
  ~PrivateContext() { g_main_context_pop_thread_default(context_.get()); }
  PrivateContext(const PrivateContext&) = delete;
  PrivateContext& operator=(const PrivateContext&) = delete;
  GMainContext* get() const { return context_.get(); }

 private:
  std::unique_ptr<GMainContext, ContextUnref> context_;
};

class NameWatch {
 public:
  NameWatch(GDBusConnection* bus, StartWait* wait)
      : id_(g_bus_watch_name_on_connection(bus, application_id().c_str(),
                                           G_BUS_NAME_WATCHER_FLAGS_NONE, on_name_appeared, nullptr,
                                           wait, nullptr)) {}
  ~NameWatch() { g_bus_unwatch_name(id_); }
  NameWatch(const NameWatch&) = delete;
  NameWatch& operator=(const NameWatch&) = delete;

 private:
  guint id_;
};

std::expected<void, std::string> start_and_wait(GDBusConnection* bus,
                                                const std::filesystem::path& program,
                                                const std::string& address) {
  // The order of these locals matters. They are destroyed in reverse, so the sources and the name
  // watch go before the StartWait and the loop that their callbacks use, and the context goes
  // last.
  PrivateContext context;
  std::unique_ptr<GMainLoop, LoopUnref> loop(g_main_loop_new(context.get(), FALSE));
  StartWait wait;
  wait.loop = loop.get();
  NameWatch watch(bus, &wait);
  auto pid = start_pellora(program, address);
  if (!pid)
    return std::unexpected(
        // Translators: {} is the system's reason, which stays as it is.
        fmt::format(fmt::runtime(tr("Pellora could not be started: {}")), pid.error()));
  SourcePtr ended(g_child_watch_source_new(*pid));
  g_source_set_callback(ended.get(), G_SOURCE_FUNC(on_child_ended), &wait, nullptr);
  // Attached to the private context, because the loop dispatches nothing else; a source on the
  // global default context would never fire here.
  g_source_attach(ended.get(), context.get());
  SourcePtr deadline(g_timeout_source_new_seconds(kStartSeconds));
  g_source_set_callback(deadline.get(), on_start_deadline, &wait, nullptr);
  g_source_attach(deadline.get(), context.get());
  while (!wait.outcome) g_main_loop_run(loop.get());
  return *wait.outcome;
}

}  // namespace

std::expected<void, std::string> hand_to_pellora(const std::string& address,
                                                 const std::filesystem::path& program) {
  GError* raw_error = nullptr;
  auto bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  GErrorPtr bus_error(raw_error);
  if (!bus) {
    // Without a session bus each `pellora` runs on its own, so does this one.
    auto pid = start_pellora(program, address);
    if (!pid)
      return std::unexpected(
          fmt::format(fmt::runtime(tr("Pellora could not be started: {}")), pid.error()));
    return {};
  }
  // As GApplication sends a command line's files: each as its GFile's URI.
  auto file = adopt(g_file_new_for_uri(address.c_str()));
  GCharPtr uri(g_file_get_uri(file.get()));
  // The "^as" format below reads a string array that ends with a null pointer.
  const gchar* uris[] = {uri.get(), nullptr};
  GVariantBuilder platform_data;
  g_variant_builder_init(&platform_data, G_VARIANT_TYPE_VARDICT);
  raw_error = nullptr;
  // Open takes the URIs, a hint (empty here) and the platform data.
  // G_DBUS_CALL_FLAGS_NO_AUTO_START keeps the bus from launching a service for the name, so an
  // absent Pellora shows up as one of the two errors tested below.
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), application_id().c_str(), object_path().c_str(), "org.gtk.Application", "Open",
      g_variant_new("(^assa{sv})", uris, "", &platform_data), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, &raw_error));
  GErrorPtr error(raw_error);
  if (reply) return {};
  if (g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))
    return start_and_wait(bus.get(), program, address);
  // Removes the "GDBus.Error:<name>: " prefix that GLib puts before a remote error, leaving the
  // bare message for the user.
  g_dbus_error_strip_remote_error(error.get());
  return std::unexpected(
      // Translators: {} is the reason the bus gave, which stays as it is.
      fmt::format(fmt::runtime(tr("Pellora did not take the address: {}")), error->message));
}

}  // namespace pellora
