// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/opener.hpp"

#include <gdk/gdk.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <memory>
#include <utility>

#include "core/i18n.hpp"
#include "shell/gobject.hpp"

namespace pellora {

namespace {

// Opens addresses and files through GIO and shows files in the file manager over D-Bus, all
// asynchronously. Each request lives on the heap with its callback and passes as a raw pointer
// through GLib; the receiving callback takes it back into a unique_ptr at once, so every return
// path frees it. Revealing goes through bus_ready and shown, and falls back to opening the folder
// when either fails. Opening falls back to the application chooser when a file has no handler.
std::string file_uri(const std::string& path) {
  auto file = adopt(g_file_new_for_path(path.c_str()));
  GCharPtr uri(g_file_get_uri(file.get()));
  return uri.get();
}

// Without a display this is empty, and GIO then launches with no context.
GObjectPtr<GdkAppLaunchContext> launch_context() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return {};
  auto context = adopt(gdk_display_get_app_launch_context(display));
  // The program opened speaks the desktop's language, not the one chosen in Pellora.
  auto* launch = G_APP_LAUNCH_CONTEXT(context.get());
  // The child would otherwise inherit this process's LANGUAGE; when the desktop had none, the
  // variable is removed rather than left as it is.
  if (const auto& language = desktop_language_variable())
    g_app_launch_context_setenv(launch, "LANGUAGE", language->c_str());
  else
    g_app_launch_context_unsetenv(launch, "LANGUAGE");
  return context;
}

// Keeps its own reference to the file, since the caller's is released while the chooser is still
// open.
struct ChooserRequest {
  GObjectPtr<GFile> file;
  OpenerDone done;
};

void chosen(GtkDialog* dialog, int response, gpointer data) {
  std::unique_ptr<ChooserRequest> request(static_cast<ChooserRequest*>(data));
  GObjectPtr<GAppInfo> app;
  // The choice is read before the dialog is destroyed, because the chooser is the dialog itself.
  if (response == GTK_RESPONSE_OK)
    app = adopt(gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(dialog)));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // Closing the chooser is the user's answer, not a failure.
  if (!app) return request->done({});
  // A one-element list on the stack is enough, as the launch only reads it during the call.
  GList files{request->file.get(), nullptr, nullptr};
  GError* raw = nullptr;
  auto context = launch_context();
  if (g_app_info_launch(app.get(), &files, G_APP_LAUNCH_CONTEXT(context.get()), &raw))
    return request->done({});
  GErrorPtr error(raw);
  request->done(std::unexpected(std::string(error->message)));
}

// The desktop has no application for the file's type: the user picks one
// in GTK's "Open With" chooser instead of reading the system's message.
void offer_chooser(GFile* file, OpenerDone done, GtkWindow* parent) {
  GtkWidget* dialog = gtk_app_chooser_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), file);
  gtk_window_set_title(GTK_WINDOW(dialog), tr("Open With"));
  auto* request = new ChooserRequest{adopt(G_FILE(g_object_ref(file))), std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(chosen), request);
  gtk_widget_show(dialog);
}

// A window that may close while a request waits: cleared when it does.
class WeakWindow {
 public:
  explicit WeakWindow(GtkWindow* window) : window_(window) {
    if (window_ != nullptr) g_object_add_weak_pointer(G_OBJECT(window_), slot());
  }
  ~WeakWindow() {
    if (window_ != nullptr) g_object_remove_weak_pointer(G_OBJECT(window_), slot());
  }
  // GLib holds the address of window_ itself, so a copied or moved object would leave it clearing
  // the wrong memory.
  WeakWindow(const WeakWindow&) = delete;
  WeakWindow& operator=(const WeakWindow&) = delete;
  GtkWindow* get() const { return window_; }

 private:
  gpointer* slot() { return reinterpret_cast<gpointer*>(&window_); }  // GLib's weak-pointer form
  GtkWindow* window_;
};

// The WeakWindow member cannot be copied or moved, so the request is built in place by this
// constructor and stays at one address.
struct LaunchRequest {
  LaunchRequest(std::string uri, OpenerDone done, GtkWindow* parent)
      : uri(std::move(uri)), done(std::move(done)), parent(parent) {}
  std::string uri;
  OpenerDone done;
  WeakWindow parent;
};

void launched(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<LaunchRequest> request(static_cast<LaunchRequest*>(data));
  GError* raw = nullptr;
  if (g_app_info_launch_default_for_uri_finish(result, &raw)) return request->done({});
  GErrorPtr error(raw);
  auto file = adopt(g_file_new_for_uri(request->uri.c_str()));
  // Only a file whose type has no application gets the chooser. A mailto: address without a
  // handler fails the scheme test and reports its error text, as does a file that fails for
  // another reason.
  if (g_file_has_uri_scheme(file.get(), "file") &&
      (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED) ||
       g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_NOT_FOUND)))
    return offer_chooser(file.get(), std::move(request->done), request->parent.get());
  request->done(std::unexpected(std::string(error->message)));
}

// Only marked for translation here; tr() looks it up at each use, in the language then in force.
constexpr const char* kFileMissing = N_("The file was moved or deleted");

// Follows symbolic links, so a link whose target is gone counts as missing.
bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

struct RevealRequest {
  RevealRequest(std::string path, OpenerDone done, GtkWindow* parent)
      : path(std::move(path)), done(std::move(done)), parent(parent) {}
  std::string path;
  OpenerDone done;
  WeakWindow parent;
};

void open_folder_of(std::unique_ptr<RevealRequest> request) {
  auto file = adopt(g_file_new_for_path(request->path.c_str()));
  auto parent = adopt(g_file_get_parent(file.get()));
  GCharPtr uri(g_file_get_uri(parent ? parent.get() : file.get()));
  open_with_default_handler(uri.get(), std::move(request->done), request->parent.get());
}

void shown(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<RevealRequest> request(static_cast<RevealRequest*>(data));
  GError* raw = nullptr;
  // The reply's content is not used: a reply of any kind counts as success, and null means an
  // error or a timeout.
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
  // g_bus_get_finish gives a reference of its own, released when this function ends; the pending
  // call keeps the connection alive.
  auto owned_bus = adopt(bus);
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", file_uri(request->path).c_str());
  // The arguments are an array of addresses and an empty startup id. After 10000 ms without an
  // answer the call fails, and shown opens the folder instead.
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems",
                         g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000,
                         nullptr, shown, request.release());
}

}  // namespace

void open_with_default_handler(const std::string& uri, OpenerDone done, GtkWindow* parent) {
  auto context = launch_context();
  // Owned again by `launched`.
  auto* request = new LaunchRequest(uri, std::move(done), parent);
  g_app_info_launch_default_for_uri_async(uri.c_str(), G_APP_LAUNCH_CONTEXT(context.get()), nullptr,
                                          launched, request);
}

void open_path(const std::string& path, OpenerDone done, GtkWindow* parent) {
  if (!exists(path)) return done(std::unexpected(tr(kFileMissing)));
  open_with_default_handler(file_uri(path), std::move(done), parent);
}

void reveal_item(const std::string& path, OpenerDone done, GtkWindow* parent) {
  if (!exists(path)) return done(std::unexpected(tr(kFileMissing)));
  auto request = std::make_unique<RevealRequest>(path, std::move(done), parent);
  // Ownership passes to bus_ready, which hands it on to shown or to open_folder_of.
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, bus_ready, request.release());
}

}  // namespace pellora
