// SPDX-License-Identifier: GPL-3.0-or-later
#include "private_bus.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "desktop.hpp"

namespace pellora::testing {

namespace {

GDBusNodeInfo* parse_node(const char* xml) {
  GError* raw = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, &raw);
  if (node == nullptr) {
    GErrorPtr error(raw);
    throw std::runtime_error(std::string("bad introspection data: ") + error->message);
  }
  return node;
}

// Registers `handler` for the node's first interface at `path`.
guint register_object(const char* path, const char* xml, GDBusInterfaceMethodCallFunc handler,
                      gpointer data) {
  GDBusNodeInfo* node = parse_node(xml);
  // Only a method handler is given: the interfaces here declare no properties, so the getter and
  // setter stay null. GDBus copies the table, so a local one is enough.
  GDBusInterfaceVTable vtable{handler, nullptr, nullptr, {}};
  GError* raw = nullptr;
  guint id = g_dbus_connection_register_object(PrivateBus::get().connection(), path,
                                               node->interfaces[0], &vtable, data, nullptr, &raw);
  // The registration holds its own reference to the interface description, so the parsed node can
  // go at once, whether or not registering worked.
  g_dbus_node_info_unref(node);
  // GDBus never hands out 0 as a registration id; it means failure, and only then is the error
  // set.
  if (id == 0) {
    GErrorPtr error(raw);
    throw std::runtime_error(std::string("cannot register ") + path + ": " + error->message);
  }
  return id;
}

// Asks the bus for `name` and throws unless this connection becomes its owner by this very call.
// Asking not to be queued makes a taken name fail at once instead of leaving the caller waiting in
// line behind the present owner.
void request_name(GDBusConnection* connection, const std::string& name) {
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", name.c_str(), 0x4 /* do not queue */),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw);
  if (reply == nullptr) {
    GErrorPtr error(raw);
    throw std::runtime_error("cannot own " + name + ": " + error->message);
  }
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  // An answer of 1 means the connection has just become the owner. Any other answer throws,
  // including the one for a name this same connection holds already, so own() cannot be called
  // twice without a release() between.
  if (answer != 1) throw std::runtime_error(name + " is owned already");
}

}  // namespace

// The bus is started by the first call and lives until the process exits, so all tests in one
// process share it, and a name left taken by one test would be in the way of the next.
PrivateBus& PrivateBus::get() {
  static PrivateBus bus;
  return bus;
}

PrivateBus::PrivateBus() {
  auto& desktop = PrivateDesktop::get();
  auto folder = desktop.root() / "bus";
  std::filesystem::create_directories(folder);
  auto config = folder / "session.conf";
  {
    // The inner block closes the stream, and so writes the whole text out, before the daemon is
    // started to read it.
    std::ofstream out(config);
    out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:dir="
        << folder.string()
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/></policy></busconfig>\n";
  }
  // With --nofork the daemon stays the direct child, so the kill() in the destructor reaches it.
  // --print-address=1 sends the address to descriptor 1, its standard output, which is read below.
  auto daemon = ChildProcess::spawn(
      "dbus-daemon", {"--nofork", "--print-address=1", "--config-file=" + config.string()});
  if (!daemon) throw std::runtime_error("cannot start dbus-daemon: " + daemon.error());
  daemon_.emplace(std::move(*daemon));
  auto out = daemon_->take_stdout();
  // The configuration names only a directory and the daemon picks the socket's name in it, so the
  // full address is known only from what it prints.
  address_ = read_reported_line(out.get(), "dbus-daemon did not report its address");
  // Must come before anything in the process opens the shared session connection, because GIO
  // looks the address up when it makes that connection and then keeps reusing it. The last
  // argument replaces a value inherited from the real session.
  setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);

  GError* raw = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw);
  if (connection == nullptr) {
    GErrorPtr error(raw);
    throw std::runtime_error(std::string("cannot reach the private bus: ") + error->message);
  }
  connection_ = adopt(connection);
}

PrivateBus::~PrivateBus() {
  // This process's shared session connection would end the process when the
  // bus goes away.
  if (GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    g_dbus_connection_set_exit_on_close(shared, FALSE);
    g_object_unref(shared);
  }
  connection_.reset();
  if (daemon_) (void)daemon_->kill();
}

void PrivateBus::own(const std::string& name) { request_name(connection_.get(), name); }

void PrivateBus::release(const std::string& name) {
  GVariant* reply = g_dbus_connection_call_sync(
      connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "ReleaseName", g_variant_new("(s)", name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, nullptr);
  if (reply != nullptr) g_variant_unref(reply);
}

namespace {

// A round trip to the bus itself. The content of the answer is of no interest; its arrival shows
// that the bus has dealt with what this connection sent earlier.
void ping(GDBusConnection* connection) {
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
      nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (reply != nullptr) g_variant_unref(reply);
}

}  // namespace

void PrivateBus::settle() {
  // The bus passes messages on in order: once the shared connection's ping is
  // answered, its earlier messages are on their way to the stand-ins, and once
  // the stand-ins' ping is answered, those have been read and queued here.
  GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (shared != nullptr) {
    ping(shared);
    g_object_unref(shared);
  }
  ping(connection_.get());
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// ---- the settings portal

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

constexpr const char* kCurrentPortal = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="v" direction="out"/></method>
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="v" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
  </interface></node>)";

// Leaves ReadOne out. GDBus itself answers a method the interface does not declare with an error,
// so a ReadOne sent to this portal never reaches portal_call and is not listed in `calls`.
constexpr const char* kOlderPortal = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="v" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
  </interface></node>)";

// Answers both Read and ReadOne. GDBus has checked the argument types against the interface
// description before it calls this, so the two strings can be taken out without a check.
void portal_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                 GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* portal = static_cast<StandInPortal*>(data);
  const gchar* space = nullptr;
  const gchar* key = nullptr;
  g_variant_get(parameters, "(&s&s)", &space, &key);
  // Noted before the key is looked at, so refused requests are listed too. An entry reads like
  // "ReadOne org.freedesktop.appearance color-scheme".
  portal->calls.push_back(std::string(method) + " " + space + " " + key);
  if (std::string_view(space) != "org.freedesktop.appearance" ||
      std::string_view(key) != "color-scheme") {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                               "Requested setting not found");
    return;
  }
  GVariant* value = g_variant_new_uint32(portal->scheme);
  // The older Read answered with the value wrapped once more.
  if (std::string_view(method) == "Read") value = g_variant_new_variant(value);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

}  // namespace

StandInPortal::StandInPortal(std::uint32_t scheme_, bool with_read_one) : scheme(scheme_) {
  auto& bus = PrivateBus::get();
  // The object is registered before the name is taken, so a client that sees the name appear finds
  // the object already there. The destructor goes the other way round.
  object_ = register_object(kPortalPath, with_read_one ? kCurrentPortal : kOlderPortal, portal_call,
                            this);
  bus.own(kPortalName);
}

StandInPortal::~StandInPortal() {
  auto& bus = PrivateBus::get();
  bus.release(kPortalName);
  g_dbus_connection_unregister_object(bus.connection(), object_);
}

void StandInPortal::set(std::uint32_t value) {
  // Stored before the signal goes out, so a client that answers the signal by reading the setting
  // gets the new value.
  scheme = value;
  // The null destination makes this a broadcast, which reaches the clients that subscribed to the
  // signal.
  g_dbus_connection_emit_signal(PrivateBus::get().connection(), nullptr, kPortalPath,
                                "org.freedesktop.portal.Settings", "SettingChanged",
                                g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                              g_variant_new_uint32(value)),
                                nullptr);
  // Emitting only queues the message; the flush waits until it has been written to the socket.
  g_dbus_connection_flush_sync(PrivateBus::get().connection(), nullptr, nullptr);
}

// ---- notifications

namespace {

constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
constexpr const char* kNotificationsXml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/></method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation"><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface></node>)";

void notifications_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer data) {
  auto* server = static_cast<StandInNotifications*>(data);
  std::string_view name(method);
  if (name == "Notify") {
    ReceivedNotification notification;
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    GVariantIter* actions = nullptr;
    // The "&s" strings point into `parameters` and are copied below, while the "as" yields an
    // iterator that has to be freed. The hints and the timeout are skipped with null pointers.
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                  &actions, nullptr, nullptr);
    const gchar* action = nullptr;
    while (g_variant_iter_loop(actions, "&s", &action)) notification.actions.emplace_back(action);
    g_variant_iter_free(actions);
    notification.app_name = app;
    notification.summary = summary;
    notification.body = body;
    // A fresh notification is numbered by its place in the list, from 1, because a `replaces` of 0
    // stands for none. A replacement keeps the id it names but is still appended: after ids 1 and
    // 2, replacing 1 adds a third entry with id 1, and the next fresh one gets 4.
    notification.id =
        replaces != 0 ? replaces : static_cast<std::uint32_t>(server->received.size() + 1);
    server->received.push_back(notification);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", notification.id));
  } else if (name == "GetCapabilities") {
    const gchar* capabilities[] = {"actions", "body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ssss)", "stand-in", "pellora tests", "1", "1.2"));
  } else {
    // CloseNotification is the one declared method left for this branch. It gets an empty reply,
    // and neither a record nor a NotificationClosed signal follows.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

}  // namespace

std::string ReceivedNotification::action_labelled(const std::string& label) const {
  // Walks the list in pairs and returns the first match. With {"default", "Open", "show", "Show
  // folder"}, the label "Show folder" is found at i = 2 and gives "show". Writing the bound as i +
  // 1 keeps an empty list from wrapping below zero and skips a last key that has no label.
  for (std::size_t i = 0; i + 1 < actions.size(); i += 2)
    if (actions[i + 1] == label) return actions[i];
  return "";
}

StandInNotifications::StandInNotifications() {
  object_ = register_object(kNotificationsPath, kNotificationsXml, notifications_call, this);
  PrivateBus::get().own("org.freedesktop.Notifications");
}

StandInNotifications::~StandInNotifications() {
  auto& bus = PrivateBus::get();
  bus.release("org.freedesktop.Notifications");
  g_dbus_connection_unregister_object(bus.connection(), object_);
}

// The id and key are passed on as given, without a look at `received`, so a test can also announce
// an action that was never offered.
void StandInNotifications::invoke(std::uint32_t id, const std::string& key) {
  GDBusConnection* connection = PrivateBus::get().connection();
  g_dbus_connection_emit_signal(connection, nullptr, kNotificationsPath,
                                "org.freedesktop.Notifications", "ActionInvoked",
                                g_variant_new("(us)", id, key.c_str()), nullptr);
  g_dbus_connection_flush_sync(connection, nullptr, nullptr);
}

// ---- file manager

namespace {

constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
constexpr const char* kFileManagerXml = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/>
    </method></interface></node>)";

// The method name is ignored because ShowItems is the only one declared. URIs of later calls are
// added after the earlier ones, so `shown` does not tell where one call ended.
void file_manager_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* manager = static_cast<StandInFileManager*>(data);
  GVariantIter* uris = nullptr;
  g_variant_get(parameters, "(as&s)", &uris, nullptr);
  const gchar* uri = nullptr;
  while (g_variant_iter_loop(uris, "&s", &uri)) manager->shown.emplace_back(uri);
  g_variant_iter_free(uris);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace

StandInFileManager::StandInFileManager() {
  object_ = register_object(kFileManagerPath, kFileManagerXml, file_manager_call, this);
  PrivateBus::get().own("org.freedesktop.FileManager1");
}

StandInFileManager::~StandInFileManager() {
  auto& bus = PrivateBus::get();
  bus.release("org.freedesktop.FileManager1");
  g_dbus_connection_unregister_object(bus.connection(), object_);
}

// ---- session manager

namespace {

constexpr const char* kSessionManagerXml = R"(<node>
  <interface name="org.gnome.SessionManager">
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="u" direction="in"/><arg type="u" direction="out"/></method>
    <method name="Uninhibit"><arg type="u" direction="in"/></method>
  </interface></node>)";

}  // namespace

// Runs on thread_ while tests read the lists from theirs, hence the lock. A request is recorded
// before its reply is sent, so a caller that has its answer can count on finding the record.
void StandInSessionManager::call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* method, GVariant* parameters,
                                 GDBusMethodInvocation* invocation, gpointer data) {
  auto* manager = static_cast<StandInSessionManager*>(data);
  std::lock_guard lock(manager->mutex_);
  if (std::string_view(method) == "Inhibit") {
    Inhibition inhibition;
    const gchar *app = nullptr, *reason = nullptr;
    g_variant_get(parameters, "(&su&su)", &app, nullptr, &reason, &inhibition.flags);
    inhibition.app_id = app;
    inhibition.reason = reason;
    // Entries are never removed from inhibited_, not even by Uninhibit, so its size gives cookies
    // 1, 2, 3 and so on without repeats.
    inhibition.cookie = static_cast<std::uint32_t>(manager->inhibited_.size() + 1);
    manager->inhibited_.push_back(inhibition);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", inhibition.cookie));
  } else {
    guint32 cookie = 0;
    g_variant_get(parameters, "(u)", &cookie);
    manager->uninhibited_.push_back(cookie);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

// Returns a copy made under the lock, so the caller can go through it while the serving thread
// adds more.
std::vector<Inhibition> StandInSessionManager::inhibited() const {
  std::lock_guard lock(mutex_);
  return inhibited_;
}

std::vector<std::uint32_t> StandInSessionManager::uninhibited() const {
  std::lock_guard lock(mutex_);
  return uninhibited_;
}

// Works out the difference of the two lists under one lock, so both are from the same moment. With
// cookies 1, 2 and 3 given out and 2 withdrawn, the reasons of 1 and 3 are returned in that order.
std::vector<std::string> StandInSessionManager::standing() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> reasons;
  for (const auto& inhibition : inhibited_)
    if (std::ranges::find(uninhibited_, inhibition.cookie) == uninhibited_.end())
      reasons.push_back(inhibition.reason);
  return reasons;
}

StandInSessionManager::StandInSessionManager()
    : context_(g_main_context_new()), loop_(g_main_loop_new(context_.get(), FALSE)) {
  // The connection and the object belong to the thread's context.
  g_main_context_push_thread_default(context_.get());
  GError* raw = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      PrivateBus::get().address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw);
  // Popped before the error is checked, so a throw does not leave this context as the default of
  // the calling thread.
  g_main_context_pop_thread_default(context_.get());
  if (connection == nullptr) {
    GErrorPtr error(raw);
    throw std::runtime_error(std::string("cannot reach the private bus: ") + error->message);
  }
  connection_ = adopt(connection);
  // Pushed again for the registration, which ties the handler to the context that is the thread's
  // default at that moment. Otherwise the calls would be served on the creating thread's context,
  // which is stuck while GTK waits for the answer.
  g_main_context_push_thread_default(context_.get());
  GDBusNodeInfo* node = parse_node(kSessionManagerXml);
  GDBusInterfaceVTable vtable{&StandInSessionManager::call, nullptr, nullptr, {}};
  object_ = g_dbus_connection_register_object(connection, "/org/gnome/SessionManager",
                                              node->interfaces[0], &vtable, this, nullptr, nullptr);
  g_dbus_node_info_unref(node);
  g_main_context_pop_thread_default(context_.get());
  request_name(connection, "org.gnome.SessionManager");
  // Started last, when the object and the name are in place. Calls that come in before the loop
  // runs stay queued on the context.
  thread_ = std::thread([this] {
    g_main_context_push_thread_default(context_.get());
    g_main_loop_run(loop_.get());
    g_main_context_pop_thread_default(context_.get());
  });
}

StandInSessionManager::~StandInSessionManager() {
  // Through the loop's own context: a quit before the loop runs would be lost.
  g_main_context_invoke(
      context_.get(),
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_.get());
  // Joined before anything is taken down, so no handler is running or can start while the object
  // and the lists go away.
  thread_.join();
  g_dbus_connection_unregister_object(connection_.get(), object_);
  // The bus frees a connection's names when it closes, so the session manager's name needs no
  // release of its own.
  g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
}

}  // namespace pellora::testing
