#include "shell/shell.hpp"

#include <fmt/format.h>

#include <utility>

#include "core/utf8.hpp"
#include "downloads/download_records.hpp"
#include "shell/bridge.hpp"
#include "shell/browser_habits.hpp"
#include "shell/color_scheme.hpp"
#include "shell/gobject.hpp"
#include "shell/notifications.hpp"
#include "shell/opener.hpp"
#include "shell/resize_edge.hpp"

namespace pellora {

namespace {

gboolean run_posted(gpointer data) {
  (*static_cast<Task*>(data))();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { std::unique_ptr<Task>(static_cast<Task*>(data)); }

}  // namespace

void post_to_ui(Task task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, std::make_unique<Task>(std::move(task)).release(),
                  free_posted);
}

std::optional<std::string> choose_folder_with_dialog() {
  auto dialog =
      adopt(gtk_file_chooser_native_new("Choose where to save videos", nullptr,
                                        GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr));
  gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog.get()));
  if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
  GCharPtr folder(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog.get())));
  if (!folder) return std::nullopt;
  return decode_utf8_lossy(folder.get());
}

namespace {

// One pending answer to the page. Answered at most once; dropping it
// unanswered still settles the page's promise.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* js)
      : reply_(webkit_script_message_reply_ref(reply)), js_(adopt(JSC_CONTEXT(g_object_ref(js)))) {}
  ~PendingReply() {
    if (!answered_) webkit_script_message_reply_return_error_message(reply_, "No reply");
    webkit_script_message_reply_unref(reply_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void finish(const CommandResult& result) {
    if (answered_) return;
    answered_ = true;
    if (result) {
      auto value = adopt(jsc_value_new_string(js_.get(), result->c_str()));
      webkit_script_message_reply_return_value(reply_, value.get());
    } else {
      webkit_script_message_reply_return_error_message(reply_, result.error().c_str());
    }
  }

 private:
  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCContext> js_;
  bool answered_ = false;
};

using Reply = std::shared_ptr<PendingReply>;

struct Press {
  guint button;
  double x_root;
  double y_root;
  guint32 time;
};

}  // namespace

struct Shell::Parts {
  ShellOptions options;
  GtkWidget* window = nullptr;  // cleared by GTK when destroyed
  WebKitWebView* view = nullptr;
  GObjectPtr<WebKitWebContext> web_context;
  GObjectPtr<WebKitUserContentManager> content;
  std::unique_ptr<Runtime> runtime;
  std::unique_ptr<Dispatcher> dispatcher;
  std::optional<Press> last_press;
  std::vector<std::string> refused;
  bool opaque = false;
  GdkScreen* screen = nullptr;
  gulong composited_handler = 0;
  bool shown = false;
  std::unique_ptr<DesktopColorScheme> color_scheme;
  std::unique_ptr<DownloadNotifier> notifier;

  void deliver(const std::string& event, const std::string& payload);
  void install_scripts();
  void follow_compositor();
  void handle_message(const std::string& text, Reply reply);
  void handle_shell(const ShellRequest& request, Reply reply);
};

namespace {

// Events go to the page on the UI thread, as JSON text the page parses.
class ViewEvents : public EventSink {
 public:
  explicit ViewEvents(std::weak_ptr<Shell::Parts> parts) : parts_(std::move(parts)) {}
  void emit(std::string_view event, std::string payload_json) override {
    post_to_ui([parts = parts_, event = std::string(event), payload = std::move(payload_json)] {
      if (auto alive = parts.lock()) alive->deliver(event, payload);
    });
  }

 private:
  std::weak_ptr<Shell::Parts> parts_;
};

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* parts = static_cast<Shell::Parts*>(data);
  auto fail = [request](GIOErrorEnum code, const std::string& text) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, code, text.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
  };
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_app_uri(uri))
    return fail(G_IO_ERROR_PERMISSION_DENIED, "Only the app's own origin is served");
  const char* path = webkit_uri_scheme_request_get_path(request);
  const Asset* asset =
      resolve_asset(parts->options.config.assets, path != nullptr ? path : "",
                    [](std::string_view requested, std::string_view next) {
                      std::string a(requested), b(next);
                      g_debug("no page file \"%s\"; trying \"%s\"", a.c_str(), b.c_str());
                    });
  if (asset == nullptr) return fail(G_IO_ERROR_NOT_FOUND, "The page is missing");
  auto body = decompress_asset(*asset);
  if (!body) return fail(G_IO_ERROR_INVALID_DATA, body.error());

  GBytes* bytes = g_bytes_new(body->data(), body->size());
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  auto response =
      adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body->size())));
  std::string mime(asset->mime_type);
  webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
  // Headers are set too, so the page's own requests see the type as well.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", mime.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* parts = static_cast<Shell::Parts*>(data);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  if (!jsc_value_is_string(value)) {
    pending->finish(std::unexpected("Invalid bridge message: not a string"));
    return TRUE;
  }
  GCharPtr text(jsc_value_to_string(value));
  parts->handle_message(text.get(), std::move(pending));
  return TRUE;
}

// Only the app's own origin may load, in the window and in every frame, so
// nothing foreign ever reaches the bridge. New windows are never opened.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* parts = static_cast<Shell::Parts*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string address = uri != nullptr ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(address) &&
      !is_reload_or_history_move(action)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  g_debug("refused to load \"%s\"", address.c_str());
  parts->refused.push_back(address);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* parts = static_cast<Shell::Parts*>(data);
  // Kept for a drag the page may ask for; GTK's grab eats the release, so the
  // next press simply replaces it.
  parts->last_press = Press{event->button, event->x_root, event->y_root, event->time};
  return FALSE;
}

void on_composited_changed(GdkScreen*, gpointer data) {
  static_cast<Shell::Parts*>(data)->follow_compositor();
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* parts = static_cast<Shell::Parts*>(data);
  parts->window = nullptr;
  parts->view = nullptr;
  if (parts->options.on_closed) parts->options.on_closed();
}

bool primary_button_held(GtkWidget* widget) {
  GdkWindow* surface = gtk_widget_get_window(widget);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (surface == nullptr || pointer == nullptr) return false;
  GdkModifierType state{};
  gdk_window_get_device_position(surface, pointer, nullptr, nullptr, &state);
  return (state & GDK_BUTTON1_MASK) != 0;
}

void on_present_action(GSimpleAction*, GVariant*, gpointer data) {
  auto* parts = static_cast<Shell::Parts*>(data);
  if (parts->window != nullptr) gtk_window_present(GTK_WINDOW(parts->window));
}

void on_show_in_folder_action(GSimpleAction*, GVariant* path, gpointer) {
  reveal_item(g_variant_get_string(path, nullptr), [](std::expected<void, std::string> outcome) {
    if (!outcome) g_debug("cannot show the file: %s", outcome.error().c_str());
  });
}

const GActionEntry kApplicationActions[] = {
    {kPresentAction, on_present_action, nullptr, nullptr, nullptr, {}},
    {kShowInFolderAction, on_show_in_folder_action, "s", nullptr, nullptr, {}},
};

void answer(const Reply& reply, std::expected<void, std::string> outcome) {
  if (outcome)
    reply->finish(reply_null());
  else
    reply->finish(std::unexpected(outcome.error()));
}

}  // namespace

void Shell::Parts::deliver(const std::string& event, const std::string& payload) {
  if (view == nullptr ||
      !g_utf8_validate(payload.data(), static_cast<gssize>(payload.size()), nullptr))
    return;
  if (notifier && event == kDownloadUpdated)
    notifier->download_updated(payload, gtk_window_is_active(GTK_WINDOW(window)));
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "eventName", "s", event.c_str());
  g_variant_dict_insert(&arguments, "payloadText", "s", payload.c_str());
  webkit_web_view_call_async_javascript_function(
      view, "if (window.__pelloraDeliver) window.__pelloraDeliver(eventName, payloadText);", -1,
      g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
}

void Shell::Parts::install_scripts() {
  webkit_user_content_manager_remove_all_scripts(content.get());
  // The bridge reads this flag at document start; later changes go through
  // __pelloraSetOpaque.
  if (opaque) {
    auto flag = webkit_user_script_new(
        "window.__pelloraStartOpaque = true;", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), flag);
    webkit_user_script_unref(flag);
  }
  std::string source(options.config.bridge_script);
  auto bridge =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content.get(), bridge);
  webkit_user_script_unref(bridge);
}

void Shell::Parts::follow_compositor() {
  bool now_opaque = screen == nullptr || !gdk_screen_is_composited(screen);
  if (now_opaque == opaque && content) return;
  opaque = now_opaque;
  install_scripts();
  if (view == nullptr) return;
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "opaque", "b", static_cast<gboolean>(opaque));
  webkit_web_view_call_async_javascript_function(
      view, "if (window.__pelloraSetOpaque) window.__pelloraSetOpaque(opaque);", -1,
      g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
}

void Shell::Parts::handle_message(const std::string& text, Reply reply) {
  auto request = parse_bridge_message(text);
  if (!request) return reply->finish(std::unexpected(request.error()));
  if (auto* shell = std::get_if<ShellRequest>(&*request))
    return handle_shell(*shell, std::move(reply));
  auto& invoke = std::get<InvokeRequest>(*request);
  if (options.on_command) options.on_command(invoke.command);
  dispatcher->dispatch(invoke.command, std::move(invoke.args),
                       [reply = std::move(reply)](CommandResult result) { reply->finish(result); });
}

void Shell::Parts::handle_shell(const ShellRequest& request, Reply reply) {
  if (options.on_shell_operation) options.on_shell_operation(request.operation);
  auto operation = find_shell_operation(request.operation);
  if (!operation) return reply->finish(std::unexpected(operation.error()));
  auto with_text = [&](std::string_view key, auto then) {
    auto text = text_argument(request, key);
    if (!text) return reply->finish(std::unexpected(text.error()));
    then(*text);
  };
  auto answer_later = [reply](std::expected<void, std::string> outcome) {
    answer(reply, std::move(outcome));
  };
  GtkWindow* gtk_window = window != nullptr ? GTK_WINDOW(window) : nullptr;
  if (gtk_window == nullptr) return reply->finish(std::unexpected("The window is gone"));

  switch (*operation) {
    case ShellOperation::close_window:
      reply->finish(reply_null());
      gtk_window_close(gtk_window);
      return;
    case ShellOperation::minimize_window:
      gtk_window_iconify(gtk_window);
      return reply->finish(reply_null());
    case ShellOperation::toggle_maximize:
      if (gtk_window_is_maximized(gtk_window))
        gtk_window_unmaximize(gtk_window);
      else
        gtk_window_maximize(gtk_window);
      return reply->finish(reply_null());
    case ShellOperation::start_dragging: {
      if (!last_press || last_press->button != GDK_BUTTON_PRIMARY)
        return reply->finish(std::unexpected("No mouse press to move the window with"));
      Press press = *std::exchange(last_press, std::nullopt);
      // The page asks after the fact; a press already released (a click, the
      // first half of a double press) must not start a move that would then
      // swallow the next press.
      if (!primary_button_held(window)) return reply->finish(reply_null());
      gtk_window_begin_move_drag(gtk_window, static_cast<gint>(press.button),
                                 static_cast<gint>(press.x_root), static_cast<gint>(press.y_root),
                                 press.time);
      return reply->finish(reply_null());
    }
    case ShellOperation::open_path:
      return with_text("path", [&](const std::string& path) { open_path(path, answer_later); });
    case ShellOperation::open_url:
      return with_text("url", [&](const std::string& url) {
        if (!is_openable_url(url))
          return reply->finish(std::unexpected(
              fmt::format("Operation {} is not allowed for this address", request.operation)));
        open_with_default_handler(url, answer_later);
      });
    case ShellOperation::reveal_item:
      return with_text("path", [&](const std::string& path) { reveal_item(path, answer_later); });
  }
}

Shell::Shell(std::shared_ptr<Parts> parts) : parts_(std::move(parts)) {}

Shell::~Shell() {
  if (GApplication* application = parts_->options.application)
    for (const auto& entry : kApplicationActions)
      g_action_map_remove_action(G_ACTION_MAP(application), entry.name);
  if (parts_->screen != nullptr && parts_->composited_handler != 0)
    g_signal_handler_disconnect(parts_->screen, parts_->composited_handler);
  if (parts_->window != nullptr) {
    g_signal_handlers_disconnect_by_data(parts_->window, parts_.get());
    gtk_widget_destroy(parts_->window);
  }
  if (parts_->content) g_signal_handlers_disconnect_by_data(parts_->content.get(), parts_.get());
}

std::expected<std::unique_ptr<Shell>, std::string> Shell::create(ShellOptions options) {
  if (gdk_display_get_default() == nullptr) return std::unexpected("GTK has no display");
  auto parts = std::make_shared<Parts>();
  parts->options = std::move(options);
  const WindowConfig& config = parts->options.config.window;

  parts->runtime = std::make_unique<Runtime>(post_to_ui);
  CommandContext context;
  context.state = parts->options.state ? parts->options.state : create_state();
  context.events = std::make_shared<ViewEvents>(parts);
  context.runtime = parts->runtime.get();
  context.release = parts->options.release;
  context.choose_folder = choose_folder_with_dialog;
  parts->dispatcher = std::make_unique<Dispatcher>(std::move(context), parts->options.commands);

  // An ephemeral context: the page keeps nothing in the browser's storage, and
  // start-up writes no file.
  parts->web_context = adopt(webkit_web_context_new_ephemeral());
  WebKitWebContext* web_context = parts->web_context.get();
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), serve_asset, parts.get(),
                                         nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(web_context), scheme.c_str());

  parts->content = adopt(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler_with_reply(parts->content.get(),
                                                                         "pellora", nullptr);
  g_signal_connect(parts->content.get(), "script-message-with-reply-received::pellora",
                   G_CALLBACK(on_script_message), parts.get());

  auto settings = adopt(webkit_settings_new());
  if (parts->options.software_rendering)
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  // The page plays no media and draws no 3D, and it is never navigated back
  // to: what is not started costs neither start-up time nor memory.
  g_object_set(settings.get(), "enable-media", FALSE, "enable-mediasource", FALSE,
               "enable-encrypted-media", FALSE, "enable-media-stream", FALSE, "enable-webrtc",
               FALSE, "enable-webaudio", FALSE, "enable-webgl", FALSE, "enable-page-cache", FALSE,
               nullptr);

  parts->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(parts->window);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_resizable(window, TRUE);
  GdkGeometry limits{};
  limits.min_width = config.min_width;
  limits.min_height = config.min_height;
  limits.max_width = config.max_width;
  limits.max_height = G_MAXSHORT;  // no real limit; X11 sizes are 16 bit
  gtk_window_set_geometry_hints(window, nullptr, &limits,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  gtk_widget_set_app_paintable(parts->window, TRUE);
  parts->screen = gtk_widget_get_screen(parts->window);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(parts->screen))
    gtk_widget_set_visual(parts->window, rgba);

  parts->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                             "user-content-manager", parts->content.get(),
                                             "settings", settings.get(), nullptr));
  GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(parts->view, &clear);
  g_signal_connect(parts->view, "decide-policy", G_CALLBACK(on_decide_policy), parts.get());
  g_signal_connect(parts->view, "button-press-event", G_CALLBACK(on_button_press), parts.get());
  gtk_container_add(GTK_CONTAINER(parts->window),
                    with_bottom_resize_edge(window, GTK_WIDGET(parts->view)));
  g_signal_connect(parts->window, "destroy", G_CALLBACK(on_destroy), parts.get());
  drop_browser_habits(window, parts->view);
  parts->color_scheme = std::make_unique<DesktopColorScheme>(gtk_settings_get_default());
  if (GApplication* application = parts->options.application) {
    gtk_window_set_application(window, GTK_APPLICATION(application));
    g_action_map_add_action_entries(G_ACTION_MAP(application), kApplicationActions,
                                    G_N_ELEMENTS(kApplicationActions), parts.get());
    parts->notifier = std::make_unique<DownloadNotifier>(application);
  }

  parts->opaque = !gdk_screen_is_composited(parts->screen);
  parts->install_scripts();
  parts->composited_handler = g_signal_connect(parts->screen, "composited-changed",
                                               G_CALLBACK(on_composited_changed), parts.get());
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
  if (!parts_->shown) return show();
  gtk_window_present(GTK_WINDOW(parts_->window));
}

GtkWindow* Shell::window() const {
  return parts_->window != nullptr ? GTK_WINDOW(parts_->window) : nullptr;
}
WebKitWebView* Shell::view() const { return parts_->view; }
Runtime& Shell::runtime() { return *parts_->runtime; }
const std::vector<std::string>& Shell::refused_loads() const { return parts_->refused; }

}  // namespace pellora
