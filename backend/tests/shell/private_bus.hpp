// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/process.hpp"
#include "shell/gobject.hpp"

namespace pellora::testing {

// A private session bus for this test process: its own dbus-daemon with no
// service activation, set as DBUS_SESSION_BUS_ADDRESS so that this process
// and every child use it. The stand-ins below serve on their own connection
// to it, on the main loop that the tests spin.
class PrivateBus {
 public:
  static PrivateBus& get();
  ~PrivateBus();

  const std::string& address() const { return address_; }
  GDBusConnection* connection() const { return connection_.get(); }
  // Takes a well-known name for the stand-ins' connection.
  void own(const std::string& name);
  void release(const std::string& name);
  // Returns once what this process had sent on its shared session connection
  // has reached the stand-ins and been handled.
  void settle();

 private:
  PrivateBus();
  std::optional<ChildProcess> daemon_;
  std::string address_;
  GObjectPtr<GDBusConnection> connection_;
};

// The desktop's settings portal, as far as the colour scheme goes.
class StandInPortal {
 public:
  // `with_read_one`: a current portal; otherwise one that offers only the
  // older Read, with its doubly wrapped answer.
  StandInPortal(std::uint32_t scheme, bool with_read_one = true);
  ~StandInPortal();
  // Changes the scheme and announces it with SettingChanged.
  void set(std::uint32_t scheme);

  std::uint32_t scheme;
  std::vector<std::string> calls;

 private:
  guint object_ = 0;
};

struct ReceivedNotification {
  std::uint32_t id = 0;
  std::string app_name;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;  // key, label, key, label...
  // The key of the action whose label is `label`, or "" when none.
  std::string action_labelled(const std::string& label) const;
};

// A notification server (org.freedesktop.Notifications).
class StandInNotifications {
 public:
  StandInNotifications();
  ~StandInNotifications();
  // As when the user clicks the notification (or one of its buttons).
  void invoke(std::uint32_t id, const std::string& key);

  std::vector<ReceivedNotification> received;

 private:
  guint object_ = 0;
};

// A file manager (org.freedesktop.FileManager1), recording ShowItems.
class StandInFileManager {
 public:
  StandInFileManager();
  ~StandInFileManager();

  std::vector<std::string> shown;  // the URIs, in order

 private:
  guint object_ = 0;
};

struct Inhibition {
  std::uint32_t cookie = 0;
  std::string app_id;
  std::string reason;
  std::uint32_t flags = 0;
};

// The session manager (org.gnome.SessionManager), as far as inhibiting goes:
// GTK 3 asks it when an application inhibits on X11, and waits for the
// answer on the UI thread, so this one serves on a thread of its own. GTK
// looks for it when the application starts, so it is made before.
class StandInSessionManager {
 public:
  StandInSessionManager();
  ~StandInSessionManager();

  std::vector<Inhibition> inhibited() const;       // every Inhibit, in order
  std::vector<std::uint32_t> uninhibited() const;  // every Uninhibit's cookie
  // The reasons of the requests not withdrawn.
  std::vector<std::string> standing() const;

 private:
  static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);

  mutable std::mutex mutex_;
  std::vector<Inhibition> inhibited_;
  std::vector<std::uint32_t> uninhibited_;
  struct ContextUnref {
    void operator()(GMainContext* context) const { g_main_context_unref(context); }
  };
  struct LoopUnref {
    void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
  };
  std::unique_ptr<GMainContext, ContextUnref> context_;
  std::unique_ptr<GMainLoop, LoopUnref> loop_;
  GObjectPtr<GDBusConnection> connection_;
  guint object_ = 0;
  std::thread thread_;
};

}  // namespace pellora::testing
