// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/browser_habits.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace pellora {

// Makes the web view behave like a program's window: builds its settings, trims its context menu,
// adds closing keys and classifies navigations. page_view_settings hands its caller an owned
// settings object. drop_browser_habits connects two handlers that take no data, so they hold no
// state. is_reload_or_history_move only gives a verdict; refusing the navigation is up to its
// caller.
GObjectPtr<WebKitSettings> page_view_settings(bool software_rendering) {
  auto settings = adopt(webkit_settings_new());
  if (software_rendering)
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  // The page plays no media and draws no 3D, and it is never navigated back
  // to: what is not started costs neither start-up time nor memory.
  g_object_set(settings.get(), "enable-media", FALSE, "enable-mediasource", FALSE,
               "enable-encrypted-media", FALSE, "enable-media-stream", FALSE, "enable-webrtc",
               FALSE, "enable-webaudio", FALSE, "enable-webgl", FALSE, "enable-page-cache", FALSE,
               nullptr);
  return settings;
}

namespace {

constexpr std::array kEditingActions{
    WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL};

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer) {
  // TRUE tells WebKit the event is handled, so outside editable text no menu appears.
  if (!webkit_hit_test_result_context_is_editable(hit)) return TRUE;
  // Removal waits until the walk is over: taking an entry out during it would free the list node
  // that item->next is read from. Separators have none of the four actions, so they go too.
  std::vector<WebKitContextMenuItem*> others;
  for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
    auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
    if (std::ranges::find(kEditingActions, webkit_context_menu_item_get_stock_action(entry)) ==
        kEditingActions.end())
      others.push_back(entry);
  }
  for (auto* entry : others) webkit_context_menu_remove(menu, entry);
  // A menu left with no entries is suppressed instead of being shown empty.
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

gboolean on_key_press(GtkWidget* window, GdkEventKey* event, gpointer) {
  constexpr auto kModifiers = GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK;
  // Of these four modifiers Ctrl must be the only one held: Ctrl+Shift+Q passes on, while Caps
  // Lock and Num Lock are masked out and do not matter.
  if ((event->state & kModifiers) != GDK_CONTROL_MASK) return FALSE;
  // With Caps Lock on, the key arrives as capital Q or W.
  guint key = gdk_keyval_to_lower(event->keyval);
  if (key != GDK_KEY_q && key != GDK_KEY_w) return FALSE;
  gtk_window_close(GTK_WINDOW(window));
  return TRUE;
}

}  // namespace

void drop_browser_habits(GtkWindow* window, WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  // Ahead of the web view, which gets keys only after the window's handlers.
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), nullptr);
}

bool is_reload_or_history_move(WebKitNavigationAction* action) {
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return true;
    default:
      return false;
  }
}

}  // namespace pellora
