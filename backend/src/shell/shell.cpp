// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/shell.hpp"

#include <algorithm>
#include <utility>

#include "commands/commands.hpp"
#include "downloads/download_hours.hpp"
#include "downloads/download_records.hpp"
#include "downloads/session.hpp"
#include "downloads/watch_timer.hpp"
#include "shell/app_actions.hpp"
#include "shell/bridge.hpp"
#include "shell/bridge_transport.hpp"
#include "shell/browser_habits.hpp"
#include "shell/close_guard.hpp"
#include "shell/color_scheme.hpp"
#include "shell/compositor.hpp"
#include "shell/early_typing.hpp"
#include "shell/file_dialog.hpp"
#include "shell/folder_dialog.hpp"
#include "shell/gobject.hpp"
#include "shell/incoming.hpp"
#include "shell/input_method.hpp"
#include "shell/login_manager.hpp"
#include "shell/navigation_policy.hpp"
#include "shell/network_watch.hpp"
#include "shell/notifications.hpp"
#include "shell/page_events.hpp"
#include "shell/page_scheme.hpp"
#include "shell/page_scripts.hpp"
#include "shell/resize_edge.hpp"
#include "shell/shell_operations.hpp"
#include "shell/sleep_inhibitor.hpp"
#include "shell/ui_thread.hpp"
#include "shell/window_drag.hpp"
#include "shell/window_height.hpp"
#include "store/store.hpp"

namespace pellora {

// Builds the program's window and joins the page inside it to commands, downloads and the desktop.
// Shell::create assembles Parts in order of need, and show() then loads the page. Messages from
// the page reach handle_message through the transport, which sends them to the dispatcher or to
// run_shell_operation; events go back to the page through `events`. Hooks told on worker threads
// post to the UI thread and hold Parts weakly. The window can be destroyed before the Shell, so
// on_destroy clears `window` and `view`, and the public methods that act on the window do nothing
// from then on.
struct Shell::Parts : std::enable_shared_from_this<Shell::Parts> {
  ShellOptions options;
  GtkWidget* window = nullptr;  // cleared by GTK when destroyed
  // Not owned here: it lives in the window's widget tree, and on_destroy clears it together with
  // `window`.
  WebKitWebView* view = nullptr;
  GObjectPtr<WebKitWebContext> web_context;
  std::unique_ptr<Runtime> runtime;
  std::unique_ptr<Dispatcher> dispatcher;
  std::unique_ptr<BridgeTransport> transport;
  std::unique_ptr<WindowDrag> drag;
  std::vector<std::string> refused;
  std::unique_ptr<PageScripts> scripts;
  // Declared after `scripts`, which its callback uses, so that it is destroyed before them.
  std::unique_ptr<CompositorWatch> compositor;
  // Set by the first show() and not reset; present() reads it to tell whether the page still has
  // to be loaded.
  bool shown = false;
  std::unique_ptr<DesktopColorScheme> color_scheme;
  std::unique_ptr<NetworkWatch> network;
  std::unique_ptr<AppActions> actions;
  std::unique_ptr<DownloadNotifier> notifier;
  std::unique_ptr<SleepInhibitor> inhibitor;
  std::unique_ptr<WindowHeight> height;
  std::unique_ptr<FolderDialog> folder_dialog;
  std::unique_ptr<FileDialog> file_dialog;
  std::unique_ptr<Incoming> incoming;
  std::unique_ptr<EarlyTyping> typing;
  std::unique_ptr<CloseGuard> close_guard;
  // The view is looked up at each use, because it is created later than this member and becomes
  // null when the window goes. The captured `this` requires that Parts is not copied or moved.
  std::shared_ptr<PageEvents> events = std::make_shared<PageEvents>([this] { return view; });
  // Last, so that they stop first.
  std::unique_ptr<downloads::HoursTimer> hours_timer;
  std::unique_ptr<downloads::WatchTimer> watch_timer;

  GtkWindow* gtk_window() const { return window != nullptr ? GTK_WINDOW(window) : nullptr; }
  void handle_message(const std::string& text, Reply reply);
};

namespace {

// Runs when the window is destroyed while the Shell still exists. ~Shell disconnects it first, so
// on_closed is not called when the program itself takes the window down.
void on_destroy(GtkWidget*, gpointer data) {
  auto* parts = static_cast<Shell::Parts*>(data);
  // With the dialogs gone, the choosers set up in create answer "nothing chosen" instead of
  // opening on a dead window.
  parts->folder_dialog.reset();
  parts->file_dialog.reset();
  // Its destructor stores the last height and disconnects from the window, so it has to go while
  // the window pointer is still valid.
  parts->height.reset();
  parts->window = nullptr;
  parts->view = nullptr;
  if (parts->options.on_closed) parts->options.on_closed();
}

}  // namespace

// Each path either finishes `reply` or hands it on to the code that will, so the page is not left
// waiting for an answer.
void Shell::Parts::handle_message(const std::string& text, Reply reply) {
  auto request = parse_bridge_message(text);
  if (!request) return reply->finish(std::unexpected(request.error()));
  if (auto* listen = std::get_if<ListenRequest>(&*request)) {
    // Both exist by now, since create makes them and only show() loads the page that sends
    // messages.
    incoming->listening(listen->event);
    typing->listening(listen->event);
    return reply->finish(reply_null());
  }
  if (auto* shell = std::get_if<ShellRequest>(&*request)) {
    if (options.on_shell_operation) options.on_shell_operation(shell->operation);
    return run_shell_operation(*shell, gtk_window(), *drag, *dispatcher->context().state->downloads,
                               std::move(reply));
  }
  // std::get throws for another alternative, so a new kind of request needs its own branch above
  // this line.
  auto& invoke = std::get<InvokeRequest>(*request);
  if (options.on_command) options.on_command(invoke.command);
  // Held progress goes first: no step may reach the page after the answer of
  // the removal or pause that followed it.
  dispatcher->dispatch(invoke.command, std::move(invoke.args),
                       [parts = weak_from_this(), reply = std::move(reply)](CommandResult result) {
                         // A command can end after the Shell is gone. The flush is then skipped,
                         // but the reply is still finished.
                         if (auto alive = parts.lock()) alive->events->flush();
                         reply->finish(result);
                       });
}

// Expects Parts as create leaves them: the other methods use the runtime and dispatcher without a
// null check.
Shell::Shell(std::shared_ptr<Parts> parts) : parts_(std::move(parts)) {}

// First drops the parts whose callbacks hold plain pointers to Parts or work on the window, then
// the window. If the window was closed earlier, on_destroy has already emptied the dialogs and the
// height, and resetting them again does nothing.
Shell::~Shell() {
  parts_->actions.reset();
  parts_->incoming.reset();
  parts_->typing.reset();
  parts_->compositor.reset();
  parts_->folder_dialog.reset();
  parts_->file_dialog.reset();
  if (parts_->window != nullptr) {
    parts_->height.reset();
    // Matches handlers by their data pointer, which is the one on_destroy was connected with.
    // Without this, destroying the window would run on_destroy and report a close through
    // on_closed.
    g_signal_handlers_disconnect_by_data(parts_->window, parts_.get());
    gtk_widget_destroy(parts_->window);
  }
  // Its handler holds a plain pointer to Parts, so it goes before the members that handle_message
  // uses.
  parts_->transport.reset();
}

// A missing display is the one error returned here. The page is not loaded yet, so the order below
// only has to satisfy the parts themselves.
std::expected<std::unique_ptr<Shell>, std::string> Shell::create(ShellOptions options) {
  if (gdk_display_get_default() == nullptr) return std::unexpected("GTK has no display");
  auto parts = std::make_shared<Parts>();
  parts->options = std::move(options);
  // Taken from the stored options, because `options` has been moved from; the reference stays
  // valid as long as Parts does.
  const WindowConfig& config = parts->options.config.window;

  parts->runtime = std::make_unique<Runtime>(post_to_ui);
  CommandContext context;
  context.state = parts->options.state ? parts->options.state : create_state();
  context.events = events_to_page(parts->events);
  context.runtime = parts->runtime.get();
  context.release = parts->options.release;
  // The context ends up inside the dispatcher, which Parts owns; a shared pointer here would form
  // a cycle and Parts would never be freed. Settings are loaded at each call, so a save folder
  // changed meanwhile is used at once. `chosen` is also called when the dialog is gone, with no
  // folder.
  context.choose_folder = [parts = std::weak_ptr<Parts>(parts),
                           data_dir = context.state->data_dir](FolderChosen chosen) {
    auto alive = parts.lock();
    if (!alive || !alive->folder_dialog) return chosen(std::nullopt);
    alive->folder_dialog->choose(load_settings(data_dir).save_directory, std::move(chosen));
  };
  context.choose_file = [parts = std::weak_ptr<Parts>(parts), data_dir = context.state->data_dir](
                            const FileRequest& request, FolderChosen chosen) {
    auto alive = parts.lock();
    if (!alive || !alive->file_dialog) return chosen(std::nullopt);
    alive->file_dialog->choose(request, load_settings(data_dir).save_directory, std::move(chosen));
  };
  // The context is moved away here; code below reaches it through dispatcher->context().
  parts->dispatcher = std::make_unique<Dispatcher>(std::move(context), parts->options.commands);

  // An ephemeral context: the page keeps nothing in the browser's storage, and
  // start-up writes no file.
  parts->web_context = adopt(webkit_web_context_new_ephemeral());
  WebKitWebContext* web_context = parts->web_context.get();
  // This model does without WebKit's cache, which saves memory; the page comes from the assets
  // registered on the next line.
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_page_scheme(web_context, parts->options.config.assets);

  auto content = adopt(webkit_user_content_manager_new());
  parts->transport = std::make_unique<BridgeTransport>(
      content.get(), [parts = parts.get()](const std::string& text, Reply reply) {
        parts->handle_message(text, std::move(reply));
      });

  parts->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(parts->window);
  gtk_window_set_title(window, config.title.c_str());
  // The default size has to be set before the window is first shown. With the default limits, a
  // stored height of 500 is raised to 600, 900 is kept, and no stored height gives 680.
  parts->height =
      std::make_unique<WindowHeight>(window, parts->dispatcher->context().state->data_dir, config);
  parts->folder_dialog = std::make_unique<FolderDialog>(window);
  parts->file_dialog = std::make_unique<FileDialog>(window);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_resizable(window, TRUE);
  // With the default configuration the minimum and maximum width are both 420, so only the height
  // can change, from 600 up.
  GdkGeometry limits{};
  limits.min_width = config.min_width;
  limits.min_height = config.min_height;
  limits.max_width = config.max_width;
  limits.max_height = G_MAXSHORT;  // no real limit; X11 sizes are 16 bit
  gtk_window_set_geometry_hints(window, nullptr, &limits,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  // Keeps GTK from painting the theme's background, which would cover the transparent parts. The
  // alpha visual below must be set before the window is realized; without one, the window keeps
  // its normal visual.
  gtk_widget_set_app_paintable(parts->window, TRUE);
  GdkScreen* screen = gtk_widget_get_screen(parts->window);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen))
    gtk_widget_set_visual(parts->window, rgba);

  avoid_serverless_xim(gdk_screen_get_display(screen), gtk_settings_get_for_screen(screen));
  // The context and the content manager can only be given at construction. The view takes its own
  // references, so the local `content` and the temporary settings may be released afterwards.
  parts->view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content.get(),
      "settings", page_view_settings(parts->options.software_rendering).get(), nullptr));
  // WebKit paints an opaque white background by default, which would hide the window's
  // transparency.
  GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(parts->view, &clear);
  keep_to_app_origin(parts->view, parts->refused);
  parts->drag = std::make_unique<WindowDrag>(parts->view);
  gtk_container_add(GTK_CONTAINER(parts->window),
                    with_bottom_resize_edge(window, GTK_WIDGET(parts->view)));
  g_signal_connect(parts->window, "destroy", G_CALLBACK(on_destroy), parts.get());
  drop_browser_habits(window, parts->view);
  // Plain pointers are enough here and for `typing`, since ~Shell drops both before Parts goes.
  parts->incoming = std::make_unique<Incoming>(
      window, [parts = parts.get()](const std::string& event, const std::string& payload) {
        parts->events->send(event, payload);
      });
  parts->typing = std::make_unique<EarlyTyping>(
      window, [parts = parts.get()](const std::string& event, const std::string& payload) {
        parts->events->send(event, payload);
      });
  parts->close_guard = std::make_unique<CloseGuard>(
      window,
      [downloads = parts->dispatcher->context().state->downloads] {
        // Counts the unfinished downloads: two downloading, one queued and five in other states
        // give 3. A broken list is not read and counts as 0.
        auto list = downloads->lock();
        if (list.broken()) return std::size_t{0};
        return static_cast<std::size_t>(std::ranges::count_if(*list, [](const DownloadItem& item) {
          return item.status == DownloadStatus::downloading ||
                 item.status == DownloadStatus::queued;
        }));
      },
      [parts = parts.get()] { parts->events->send("close-requested", "{}"); });
  parts->color_scheme = std::make_unique<DesktopColorScheme>(gtk_settings_get_default());
  // Without an application, the actions, notifier and inhibitor stay null, which is why the hooks
  // below test for them.
  if (GApplication* application = parts->options.application) {
    gtk_window_set_application(window, GTK_APPLICATION(application));
    parts->actions = std::make_unique<AppActions>(
        application, [parts = parts.get()] { return parts->gtk_window(); },
        parts->dispatcher->context().state->downloads);
    parts->notifier = std::make_unique<DownloadNotifier>(application);
    parts->inhibitor = std::make_unique<SleepInhibitor>(GTK_APPLICATION(application));
  }
  // Both hooks are told on a worker's thread; the window's parts answer on the UI thread.
  AppState& state = *parts->dispatcher->context().state;
  // The state can come from the caller and outlive the Shell, so the hooks hold Parts weakly and
  // do nothing once it is gone.
  state.download_ended = [weak = std::weak_ptr<Parts>(parts)](const DownloadItem& item) {
    // The item is copied because the task runs after the hook has returned. Whether the window is
    // active is asked only then, on the UI thread, and Parts may by that time have outlived the
    // window.
    post_to_ui([weak, item] {
      auto alive = weak.lock();
      if (alive && alive->notifier && alive->window != nullptr)
        alive->notifier->download_ended(item, gtk_window_is_active(GTK_WINDOW(alive->window)));
    });
  };
  state.watch_found_new = [weak = std::weak_ptr<Parts>(parts)](const Watch& watch,
                                                               std::size_t count) {
    post_to_ui([weak, title = watch.title, count] {
      if (auto alive = weak.lock(); alive && alive->notifier)
        alive->notifier->new_videos(title, count);
    });
  };
  state.running_changed = [weak = std::weak_ptr<Parts>(parts)](std::size_t running) {
    // Counts posted by one thread arrive in order, so the inhibitor ends with that thread's latest
    // number.
    post_to_ui([weak, running] {
      if (auto alive = weak.lock(); alive && alive->inhibitor)
        alive->inhibitor->set_running(running);
    });
  };
  // Quitting goes through the application as a quit signal does; logind is
  // asked from the countdown's own thread, which may wait for its answer.
  state.when_done->connect(parts->dispatcher->context().events,
                           [application = parts->options.application](
                               WhenDoneAction action) -> std::expected<void, std::string> {
                             if (action != WhenDoneAction::quit) return ask_login_manager(action);
                             // GApplication may not be used from the countdown's thread, so the
                             // quit is posted. Success is returned once it is posted, before the
                             // application has quit.
                             if (application != nullptr)
                               post_to_ui([application] { g_application_quit(application); });
                             return {};
                           });
  // Downloads that wait for the network start as soon as it is back.
  parts->network =
      std::make_unique<NetworkWatch>([retries = state.retries] { retries->network_back(); });
  // Comes after the hooks are set, because downloads started here may report through them straight
  // away.
  downloads::continue_queue(commands::download_services(parts->dispatcher->context()));
  parts->hours_timer = std::make_unique<downloads::HoursTimer>(
      commands::download_services(parts->dispatcher->context()));
  parts->watch_timer = std::make_unique<downloads::WatchTimer>(
      commands::download_services(parts->dispatcher->context()));

  // The two depend on each other: PageScripts starts from opaque(), and this callback passes later
  // changes on to it. `scripts` is null until the next statement, so the callback must not run
  // before that.
  parts->compositor = std::make_unique<CompositorWatch>(screen, [parts = parts.get()](bool opaque) {
    parts->scripts->set_opaque(opaque, parts->view);
  });
  parts->scripts = std::make_unique<PageScripts>(content.get(), parts->options.config.bridge_script,
                                                 parts->compositor->opaque());
  return std::make_unique<Shell>(std::move(parts));
}

void Shell::show() {
  if (parts_->window == nullptr) return;
  parts_->shown = true;
  // Loading first lets the web process start while the window maps.
  std::string index = std::string(kAppOrigin) + "/";
  webkit_web_view_load_uri(parts_->view, index.c_str());
  gtk_widget_show_all(parts_->window);
  gtk_window_present(GTK_WINDOW(parts_->window));
}

void Shell::present() {
  if (parts_->window == nullptr) return;
  // The first call has to load the page; later ones only raise the window, so the page keeps its
  // state.
  if (!parts_->shown) return show();
  gtk_window_present(GTK_WINDOW(parts_->window));
}

void Shell::open_addresses(const std::vector<std::string>& addresses) {
  if (parts_->window == nullptr) return;
  // Handed over before present(), which may be the call that first loads the page.
  parts_->incoming->open(addresses);
  present();
}

GtkWindow* Shell::window() const { return parts_->gtk_window(); }
WebKitWebView* Shell::view() const { return parts_->view; }
// This and events() stay valid after the window has closed, as on_destroy leaves the runtime and
// dispatcher in place.
Runtime& Shell::runtime() { return *parts_->runtime; }
EventSink& Shell::events() { return *parts_->dispatcher->context().events; }
const std::vector<std::string>& Shell::refused_loads() const { return parts_->refused; }

}  // namespace pellora
