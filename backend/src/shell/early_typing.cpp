// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/early_typing.hpp"

#include <utility>

#include "core/json.hpp"

namespace pellora {

EarlyTyping::EarlyTyping(GtkWindow* window, Send send) : window_(window), send_(std::move(send)) {
  // Ahead of the web view, which gets keys only after the window's handlers.
  handler_ = g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key_press), this);
  // The window may be finalised first; the pointer then turns null.
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
}

EarlyTyping::~EarlyTyping() { stop_keeping(); }

void EarlyTyping::stop_keeping() {
  if (window_ == nullptr) return;
  if (handler_ != 0) g_signal_handler_disconnect(window_, handler_);
  handler_ = 0;
  g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  window_ = nullptr;
}

gboolean EarlyTyping::on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  return static_cast<EarlyTyping*>(data)->keep(*event) ? TRUE : FALSE;
}

bool EarlyTyping::keep(const GdkEventKey& event) {
  if ((event.state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK)) != 0) return false;
  if (event.keyval == GDK_KEY_BackSpace) {
    // One character back, whole: UTF-8 continuation bytes go with their lead.
    while (!typed_.empty() && (static_cast<unsigned char>(typed_.back()) & 0xC0) == 0x80)
      typed_.pop_back();
    if (!typed_.empty()) typed_.pop_back();
    return true;
  }
  const gunichar character = gdk_keyval_to_unicode(event.keyval);
  if (character == 0 || !g_unichar_isprint(character)) return false;
  char bytes[6];
  typed_.append(bytes, g_unichar_to_utf8(character, bytes));
  return true;
}

void EarlyTyping::listening(const std::string& event) {
  if (event != "typed-early" || window_ == nullptr) return;
  stop_keeping();
  if (typed_.empty()) return;
  JsonWriter out;
  out.begin_object();
  out.field("text", std::exchange(typed_, {}));
  out.end_object();
  send_("typed-early", out.take());
}

}  // namespace pellora
