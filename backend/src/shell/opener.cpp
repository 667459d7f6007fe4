// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/opener.hpp"

#include <gdk/gdk.h>
#include <gio/gio.h>

#include <memory>
#include <utility>

#include "shell/gobject.hpp"

namespace pellora {

namespace {

// The callback travels through GIO's user data and is owned again on return.
gpointer hand_over(OpenerDone done) {
  return std::make_unique<OpenerDone>(std::move(done)).release();
}
std::unique_ptr<OpenerDone> take_back(gpointer data) {
  return std::unique_ptr<OpenerDone>(static_cast<OpenerDone*>(data));
}

std::string file_uri(const std::string& path) {
  auto file = adopt(g_file_new_for_path(path.c_str()));
  GCharPtr uri(g_file_get_uri(file.get()));
  return uri.get();
}

void launched(GObject*, GAsyncResult* result, gpointer data) {
  auto done = take_back(data);
  GError* raw = nullptr;
  if (g_app_info_launch_default_for_uri_finish(result, &raw)) {
    (*done)({});
  } else {
    GErrorPtr error(raw);
    (*done)(std::unexpected(std::string(error->message)));
  }
}

struct RevealRequest {
  std::string path;
  OpenerDone done;
};

void open_folder_of(std::unique_ptr<RevealRequest> request) {
  auto file = adopt(g_file_new_for_path(request->path.c_str()));
  auto parent = adopt(g_file_get_parent(file.get()));
  GCharPtr uri(g_file_get_uri(parent ? parent.get() : file.get()));
  open_with_default_handler(uri.get(), std::move(request->done));
}

void shown(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<RevealRequest> request(static_cast<RevealRequest*>(data));
  GError* raw = nullptr;
  GVariantPtr answer(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
  if (answer) {
    request->done({});
    return;
  }
  GErrorPtr error(raw);
  g_debug("file manager did not answer (%s); opening the folder instead", error->message);
  open_folder_of(std::move(request));
}

void bus_ready(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<RevealRequest> request(static_cast<RevealRequest*>(data));
  GError* raw = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &raw);
  if (bus == nullptr) {
    GErrorPtr error(raw);
    g_debug("no session bus (%s); opening the folder instead", error->message);
    open_folder_of(std::move(request));
    return;
  }
  auto owned_bus = adopt(bus);
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", file_uri(request->path).c_str());
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems",
                         g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000,
                         nullptr, shown, request.release());
}

}  // namespace

void open_with_default_handler(const std::string& uri, OpenerDone done) {
  GdkDisplay* display = gdk_display_get_default();
  GObjectPtr<GdkAppLaunchContext> context;
  if (display != nullptr) context = adopt(gdk_display_get_app_launch_context(display));
  g_app_info_launch_default_for_uri_async(uri.c_str(), G_APP_LAUNCH_CONTEXT(context.get()), nullptr,
                                          launched, hand_over(std::move(done)));
}

void open_path(const std::string& path, OpenerDone done) {
  open_with_default_handler(file_uri(path), std::move(done));
}

void reveal_item(const std::string& path, OpenerDone done) {
  auto request = std::make_unique<RevealRequest>(RevealRequest{path, std::move(done)});
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, bus_ready, request.release());
}

}  // namespace pellora
