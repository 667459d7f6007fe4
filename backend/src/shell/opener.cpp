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
#include "shell/recorded_files.hpp"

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

// One request from the call to its answer, through every step it takes.
struct Request {
  Request(std::string uri, OpenerDone done, GtkWindow* parent)
      : uri(std::move(uri)), done(std::move(done)), parent(parent) {}
  std::string uri;  // what is opened or shown
  OpenerDone done;
  WeakWindow parent;
  GObjectPtr<GAppInfo> app;  // the user's choice; none for the desktop's default
};
using RequestPtr = std::unique_ptr<Request>;

// A GLib callback's data owns the request until the callback takes it back.
gpointer pass(RequestPtr request) { return request.release(); }
RequestPtr take(gpointer data) { return RequestPtr(static_cast<Request*>(data)); }

void launch(RequestPtr request);

void chosen(GtkDialog* dialog, int response, gpointer data) {
  RequestPtr request = take(data);
  if (response == GTK_RESPONSE_OK)
    request->app = adopt(gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(dialog)));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // Closing the chooser is the user's answer, not a failure.
  if (!request->app) return request->done({});
  launch(std::move(request));
}

// The desktop has no application for the file's type: the user picks one
// in GTK's "Open With" chooser instead of reading the system's message.
void offer_chooser(RequestPtr request) {
  auto file = adopt(g_file_new_for_uri(request->uri.c_str()));
  GtkWidget* dialog = gtk_app_chooser_dialog_new(
      request->parent.get(),
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), file.get());
  gtk_window_set_title(GTK_WINDOW(dialog), tr("Open With"));
  g_signal_connect(dialog, "response", G_CALLBACK(chosen), pass(std::move(request)));
  gtk_widget_show(dialog);
}

void launched(GObject*, GAsyncResult* result, gpointer data) {
  RequestPtr request = take(data);
  GError* raw = nullptr;
  bool started = request->app ? g_app_info_launch_uris_finish(request->app.get(), result, &raw)
                              : g_app_info_launch_default_for_uri_finish(result, &raw);
  if (started) return request->done({});
  GErrorPtr error(raw);
  if (!request->app && g_str_has_prefix(request->uri.c_str(), "file:") &&
      (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED) ||
       g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_NOT_FOUND)))
    return offer_chooser(std::move(request));
  request->done(std::unexpected(std::string(error->message)));
}

// The one way anything is started: the chosen application, else the default.
void launch(RequestPtr request) {
  auto context = launch_context();
  auto* launch_in = G_APP_LAUNCH_CONTEXT(context.get());
  const std::string uri = request->uri;
  if (GAppInfo* app = request->app.get()) {
    GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};  // copied by the call
    g_app_info_launch_uris_async(app, &uris, launch_in, nullptr, launched,
                                 pass(std::move(request)));
  } else {
    g_app_info_launch_default_for_uri_async(uri.c_str(), launch_in, nullptr, launched,
                                            pass(std::move(request)));
  }
}

void open_folder_of(RequestPtr request) {
  auto file = adopt(g_file_new_for_uri(request->uri.c_str()));
  auto parent = adopt(g_file_get_parent(file.get()));
  if (parent) request->uri = GCharPtr(g_file_get_uri(parent.get())).get();
  launch(std::move(request));
}

void shown(GObject* source, GAsyncResult* result, gpointer data) {
  RequestPtr request = take(data);
  GError* raw = nullptr;
  GVariantPtr answer(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
  if (answer) return request->done({});
  GErrorPtr error(raw);
  g_debug("file manager did not answer (%s); opening the folder instead", error->message);
  open_folder_of(std::move(request));
}

void bus_ready(GObject*, GAsyncResult* result, gpointer data) {
  RequestPtr request = take(data);
  GError* raw = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &raw);
  if (bus == nullptr) {
    GErrorPtr error(raw);
    g_debug("no session bus (%s); opening the folder instead", error->message);
    return open_folder_of(std::move(request));
  }
  auto owned_bus = adopt(bus);
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", request->uri.c_str());
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems",
                         g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000,
                         nullptr, shown, pass(std::move(request)));
}

// Only marked for translation here; tr() looks it up at each use, in the language then in force.
constexpr const char* kFileMissing = N_("The file was moved or deleted");

// The request for a record's file, or the answer why there is none.
RequestPtr file_request(DownloadList& history, const std::string& path, OpenerDone& done,
                        GtkWindow* parent) {
  auto file = recorded_file(history, path);
  if (!file) {
    done(std::unexpected(file.error()));
    return nullptr;
  }
  struct stat info {};
  if (::stat(file->c_str(), &info) != 0) {
    done(std::unexpected(tr(kFileMissing)));
    return nullptr;
  }
  return std::make_unique<Request>(file_uri(*file), std::move(done), parent);
}

}  // namespace

void open_web_page(const std::string& url, OpenerDone done) {
  launch(std::make_unique<Request>(url, std::move(done), nullptr));
}

void open_path(DownloadList& history, const std::string& path, OpenerDone done, GtkWindow* parent) {
  if (auto request = file_request(history, path, done, parent)) launch(std::move(request));
}

void reveal_item(DownloadList& history, const std::string& path, OpenerDone done,
                 GtkWindow* parent) {
  if (auto request = file_request(history, path, done, parent))
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, bus_ready, pass(std::move(request)));
}

}  // namespace pellora
