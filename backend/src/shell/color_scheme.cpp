// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/color_scheme.hpp"

#include <string_view>
#include <utility>

#include "shell/gobject.hpp"

namespace pellora {

namespace {

// Keeps GTK's dark theme preference in step with the desktop's setting, read over D-Bus from the
// settings portal. The constructor starts an asynchronous chain: on_bus gets the connection,
// subscribes to changes and starts a read, whose answer reaches on_read; answers and change
// signals both end in apply. The callbacks share one heap-allocated Follower through a raw
// pointer, so the destructor cancels and unsubscribes before it is freed.
constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";
constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";

// The portal's values: 0 no preference, 1 dark, 2 light.
enum class Scheme : guint32 { none = 0, dark = 1, light = 2 };

}  // namespace

struct DesktopColorScheme::Follower {
  GObjectPtr<GtkSettings> settings;
  // What GTK preferred before the first portal value was applied; used again when the desktop has
  // no preference.
  gboolean own_preference = FALSE;
  GObjectPtr<GCancellable> cancellable = adopt(g_cancellable_new());
  GObjectPtr<GDBusConnection> bus;
  guint subscription = 0;

  void apply(GVariant* value) {
    // Older portals wrap the value in one variant more than they should.
    GVariantPtr inner(g_variant_ref(value));
    // A 1 inside two variants is unwrapped twice to a plain number and gives dark; 2 gives light,
    // and 0 or an unknown number such as 7 falls back to own_preference. Other types are ignored.
    while (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_VARIANT))
      inner.reset(g_variant_get_variant(inner.get()));
    if (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_UINT32)) {
      auto scheme = static_cast<Scheme>(g_variant_get_uint32(inner.get()));
      gboolean dark = scheme == Scheme::dark    ? TRUE
                      : scheme == Scheme::light ? FALSE
                                                : own_preference;
      g_object_set(settings.get(), kPreferDark, dark, nullptr);
    }
  }

  void read(const char* method);
};

namespace {

using Follower = DesktopColorScheme::Follower;

bool cancelled(const GError* error) {
  return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* space = nullptr;
  const gchar* key = nullptr;
  GVariant* raw = nullptr;
  g_variant_get(parameters, "(&s&sv)", &space, &key, &raw);
  // The two strings are borrowed from the parameters, but the variant is a new reference that must
  // be released.
  GVariantPtr value(raw);
  if (std::string_view(space) == kAppearance && std::string_view(key) == kColorScheme)
    static_cast<Follower*>(data)->apply(value.get());
}

void on_read(GObject* source, GAsyncResult* result, gpointer data, const char* method) {
  GError* raw = nullptr;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
  GErrorPtr error(raw);
  if (!reply) {
    // After cancellation the follower may already be freed, so data must not be touched on this
    // path.
    if (cancelled(error.get())) return;
    // Portals before ReadOne offer only Read; no portal at all leaves GTK as it was.
    if (std::string_view(method) == "ReadOne" && g_dbus_error_is_remote_error(error.get())) {
      GCharPtr name(g_dbus_error_get_remote_error(error.get()));
      // Only an unknown method leads to the second try; that one runs as "Read", so it cannot
      // start another.
      if (std::string_view(name.get()) == "org.freedesktop.DBus.Error.UnknownMethod")
        static_cast<Follower*>(data)->read("Read");
    }
    return;
  }
  GVariant* value = nullptr;
  g_variant_get(reply.get(), "(v)", &value);
  GVariantPtr owned(value);
  static_cast<Follower*>(data)->apply(owned.get());
}

void on_read_one(GObject* source, GAsyncResult* result, gpointer data) {
  on_read(source, result, data, "ReadOne");
}
void on_read_old(GObject* source, GAsyncResult* result, gpointer data) {
  on_read(source, result, data, "Read");
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  GError* raw = nullptr;
  auto bus = adopt(g_bus_get_finish(result, &raw));
  GErrorPtr error(raw);
  if (!bus) return;  // no session bus: nothing to follow (or cancelled)
  auto* follower = static_cast<Follower*>(data);
  if (g_cancellable_is_cancelled(follower->cancellable.get())) return;
  follower->bus = std::move(bus);
  // Subscribed before the first read, so a change between the two is not missed. kAppearance
  // filters on the signal's first argument, the namespace.
  follower->subscription = g_dbus_connection_signal_subscribe(
      follower->bus.get(), kPortal, kSettings, "SettingChanged", kPortalPath, kAppearance,
      G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, follower, nullptr);
  follower->read("ReadOne");
}

}  // namespace

// Defined after the callbacks because it names them. Each method has its own callback, which tells
// on_read what was asked, as the data pointer already carries the follower.
void DesktopColorScheme::Follower::read(const char* method) {
  g_dbus_connection_call(bus.get(), kPortal, kPortalPath, kSettings, method,
                         g_variant_new("(ss)", kAppearance, kColorScheme), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, cancellable.get(),
                         std::string_view(method) == "ReadOne" ? on_read_one : on_read_old, this);
}

DesktopColorScheme::DesktopColorScheme(GtkSettings* settings)
    : follower_(std::make_unique<Follower>()) {
  follower_->settings = adopt(GTK_SETTINGS(g_object_ref(settings)));
  // Read before a portal value can arrive, as apply later overwrites the same property.
  g_object_get(settings, kPreferDark, &follower_->own_preference, nullptr);
  g_bus_get(G_BUS_TYPE_SESSION, follower_->cancellable.get(), on_bus, follower_.get());
}

DesktopColorScheme::~DesktopColorScheme() {
  // Pending answers see the cancellation and leave the follower alone.
  g_cancellable_cancel(follower_->cancellable.get());
  // Zero means on_bus never got as far as subscribing, so there is nothing to undo.
  if (follower_->subscription != 0)
    g_dbus_connection_signal_unsubscribe(follower_->bus.get(), follower_->subscription);
}

}  // namespace pellora
