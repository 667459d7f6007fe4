// SPDX-License-Identifier: GPL-3.0-or-later
// The end of the queue with a stand-in logind on a private system bus: one
// call after the countdown, none after Cancel, and a refusal in one line.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fstream>

#include "desktop.hpp"
#include "downloads/when_done.hpp"
#include "shell/gobject.hpp"
#include "shell/login_manager.hpp"
#include "support/temp_dir.hpp"

namespace pellora {
namespace {

using namespace std::chrono_literals;

constexpr const char* kLogindXml = R"(<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="Suspend"><arg type="b" direction="in"/></method>
    <method name="PowerOff"><arg type="b" direction="in"/></method>
  </interface>
</node>)";

// Its own dbus-daemon as the system bus of this process (configured as a
// plain private bus, which a test can run), and logind's name
// and manager object on it, served on this thread's main context.
class StandInLogind {
 public:
  StandInLogind() {
    auto config = dir / "system.conf";
    std::ofstream(config)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:dir="
        << dir.path().string()
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/></policy></busconfig>\n";
    // With --nofork the daemon stays the child that was spawned, so the kill in the destructor
    // reaches it. The bus address comes out on its stdout, which is read just below.
    auto daemon = ChildProcess::spawn(
        "dbus-daemon", {"--nofork", "--print-address=1", "--config-file=" + config.string()});
    if (!daemon) throw std::runtime_error("cannot start dbus-daemon: " + daemon.error());
    daemon_.emplace(std::move(*daemon));
    auto out = daemon_->take_stdout();
    const auto address =
        testing::read_reported_line(out.get(), "dbus-daemon did not report its address");
    // Must come before the first system bus lookup: GIO reads the variable when it connects and
    // then shares that connection among later callers.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    GError* raw = nullptr;
    // A connection apart from the one g_bus_get_sync shares, so calls from the code under test
    // travel through the daemon as they would to another process. The message bus flag makes GIO
    // say Hello, without which the daemon would not route to it.
    connection_ = adopt(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw));
    if (!connection_) throw std::runtime_error(GErrorPtr(raw)->message);
    node_ = g_dbus_node_info_new_for_xml(kLogindXml, nullptr);
    GDBusInterfaceVTable vtable{called, nullptr, nullptr, {}};
    object_ =
        g_dbus_connection_register_object(connection_.get(), "/org/freedesktop/login1",
                                          node_->interfaces[0], &vtable, this, nullptr, nullptr);
    // The name is requested after the object is registered, so a caller that finds the name also
    // finds the object.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.login1", 0x4), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
  }

  // Unregistering needs the live connection, so it comes first, and the daemon is killed last.
  ~StandInLogind() {
    g_dbus_connection_unregister_object(connection_.get(), object_);
    g_dbus_node_info_unref(node_);
    connection_.reset();
    if (daemon_) (void)daemon_->kill();
  }

  // "Suspend interactive=false", in order.
  std::vector<std::string> calls;
  std::string refusal;  // answered as AccessDenied when not ""

  // Serves calls on this thread until `done` or the limit.
  bool serve_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
    // The condition is tested before the deadline, so one that already holds succeeds whatever the
    // limit. The iteration does not block, because `done` may turn true without any event that
    // would wake the context.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      g_main_context_iteration(nullptr, FALSE);
      std::this_thread::yield();
    }
    return true;
  }

 private:
  // Serves both methods, which take one boolean each; PowerOff(false) is noted as "PowerOff
  // interactive=false". The note is made before the reply, so a caller that has its answer is
  // already in `calls`. Each return function consumes the invocation, so exactly one may run.
  static void called(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                     const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                     gpointer data) {
    auto* self = static_cast<StandInLogind*>(data);
    gboolean interactive = TRUE;
    g_variant_get(parameters, "(b)", &interactive);
    self->calls.push_back(std::string(method) +
                          (interactive ? " interactive=true" : " interactive=false"));
    if (!self->refusal.empty())
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.AccessDenied", self->refusal.c_str());
    else
      g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  // Declared first and so destroyed last: the folder with the socket and configuration outlives
  // the daemon handle.
  testing::TempDir dir;
  std::optional<ChildProcess> daemon_;
  GObjectPtr<GDBusConnection> connection_;
  GDBusNodeInfo* node_ = nullptr;
  guint object_ = 0;
};

// Built on first use, which is the fixture's SetUp, before a test connects its WhenDone.
StandInLogind& logind() {
  static StandInLogind stand_in;
  return stand_in;
}

// Keeps the payloads of emit in order and drops event names and progress. The mutex lets emit run
// on another thread than the test's.
struct Told : EventSink {
  std::mutex mutex;
  std::vector<std::string> payloads;
  void emit(std::string_view, std::string payload) override {
    std::lock_guard lock(mutex);
    payloads.push_back(std::move(payload));
  }
  void emit_progress(std::string_view, std::string_view, std::string) override {}
  std::string last() {
    std::lock_guard lock(mutex);
    return payloads.empty() ? "" : payloads.back();
  }
};

class EndOfQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    logind().calls.clear();
    logind().refusal.clear();
  }
  void connect(WhenDone& when_done) { when_done.connect(told, ask_login_manager); }
  std::shared_ptr<Told> told = std::make_shared<Told>();
};

TEST_F(EndOfQueue, OneCallToLogindOnceTheCountdownRunsOut) {
  for (const auto& [action, call] :
       {std::pair{WhenDoneAction::suspend, "Suspend interactive=false"},
        std::pair{WhenDoneAction::poweroff, "PowerOff interactive=false"}}) {
    SCOPED_TRACE(call);
    // SetUp runs once per test, not per loop turn, so the second action needs its own clearing.
    logind().calls.clear();
    WhenDone when_done(100ms);
    connect(when_done);
    when_done.choose(action);
    when_done.queue_done();
    ASSERT_TRUE(logind().serve_until([&] { return when_done.countdowns_ended() == 1; }));
    EXPECT_EQ(logind().calls, std::vector<std::string>{call});
    // The choice holds for one queue: after the call the state is back to nothing, with no error
    // and no seconds left.
    EXPECT_EQ(told->last(), R"({"action":"nothing","error":null,"seconds":null})");
  }
}

TEST_F(EndOfQueue, NoCallAfterCancel) {
  WhenDone when_done(1h);  // only the Cancel can end it
  connect(when_done);
  when_done.choose(WhenDoneAction::suspend);
  when_done.queue_done();
  // Choosing nothing while the countdown runs is the Cancel.
  when_done.choose(WhenDoneAction::nothing);
  ASSERT_TRUE(logind().serve_until([&] { return when_done.countdowns_ended() == 1; }));
  // Whatever had been sent to logind by now would have arrived: the bus
  // keeps the order, and this connection's own call comes back after it.
  GObjectPtr<GDBusConnection> system = adopt(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr));
  GVariant* reply = g_dbus_connection_call_sync(
      system.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (reply != nullptr) g_variant_unref(reply);
  // Calls that have arrived still wait as events on the main context. This dispatches them until
  // none is ready, so the check below would see a late one.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_TRUE(logind().calls.empty());
}

TEST_F(EndOfQueue, ARefusalIsOneLine) {
  logind().refusal = "Interactive authentication required.";
  WhenDone when_done(10ms);
  connect(when_done);
  when_done.choose(WhenDoneAction::suspend);
  when_done.queue_done();
  ASSERT_TRUE(logind().serve_until([&] { return when_done.countdowns_ended() == 1; }));
  EXPECT_EQ(logind().calls, std::vector<std::string>{"Suspend interactive=false"});
  // GIO puts the D-Bus error name before a remote message. The expected text holds only logind's
  // own sentence, so the test fails if that prefix gets through.
  EXPECT_EQ(
      told->last(),
      R"({"action":"nothing","error":"The computer did not suspend: Interactive authentication required.","seconds":null})");
}

}  // namespace
}  // namespace pellora
