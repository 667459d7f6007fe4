// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/login_manager.hpp"

#include <gio/gio.h>

#include "core/i18n.hpp"
#include "shell/gobject.hpp"

namespace pellora {

// Sends logind one blocking call, Suspend or PowerOff, and turns a failure into a translated
// sentence followed by the system's message. Any other action succeeds at once without touching
// the bus.
std::expected<void, std::string> ask_login_manager(WhenDoneAction action) {
  const bool suspend = action == WhenDoneAction::suspend;
  if (!suspend && action != WhenDoneAction::poweroff) return {};
  // Translators: the system's own words follow.
  const std::string failed =
      suspend ? tr("The computer did not suspend: ") : tr("The computer did not power off: ");
  GError* raw = nullptr;
  GObjectPtr<GDBusConnection> bus = adopt(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &raw));
  if (!bus) {
    GErrorPtr error(raw);
    return std::unexpected(failed + error->message);
  }
  // The FALSE argument declines interactive authorisation, and -1 keeps D-Bus's default timeout.
  // raw is still null here, since the connection succeeded.
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.login1", "/org/freedesktop/login1",
      "org.freedesktop.login1.Manager", suspend ? "Suspend" : "PowerOff",
      g_variant_new("(b)", FALSE), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw);
  if (reply == nullptr) {
    GErrorPtr error(raw);
    // The remote error's name is for programs, not for the page.
    g_dbus_error_strip_remote_error(error.get());
    std::string message = error->message;
    // The page shows a single line, so line breaks in the message become spaces.
    for (auto& c : message)
      if (c == '\n' || c == '\r') c = ' ';
    return std::unexpected(failed + message);
  }
  // Only the reply's arrival matters; its content is not read.
  g_variant_unref(reply);
  return {};
}

}  // namespace pellora
