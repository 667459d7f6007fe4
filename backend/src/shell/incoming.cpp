// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/incoming.hpp"

#include <optional>
#include <utility>

#include "core/json.hpp"
#include "shell/addresses.hpp"

namespace pellora {

namespace {

// Passes outside addresses to the page once it listens for them. Command-line addresses queue in
// waiting_ until listening() names their event; the clipboard is not queued but read afresh on
// focus or when the page starts listening. The clipboard answer arrives asynchronously, so this
// heap record carries the callback together with a weak token that tells whether the Incoming
// still exists.
struct ClipboardRead {
  std::weak_ptr<bool> alive;
  std::function<void(const std::string&)> offer;
};

void clipboard_text(GtkClipboard*, const gchar* text, gpointer data) {
  std::unique_ptr<ClipboardRead> read(static_cast<ClipboardRead*>(data));
  // The callback holds a bare `this`, so the token must be checked before it is called. Text is
  // null when the clipboard holds none.
  if (read->alive.expired() || text == nullptr) return;
  if (auto address = web_address(text)) read->offer(*address);
}

}  // namespace

Incoming::Incoming(GtkWindow* window, Send send) : window_(window), send_(std::move(send)) {
  active_handler_ = g_signal_connect(window_, "notify::is-active", G_CALLBACK(on_active), this);
  // The window may be finalised first; the pointer then turns null.
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
}

Incoming::~Incoming() {
  // A null pointer means the window was finalised and took its handlers with it, so there is
  // nothing to disconnect.
  if (window_ != nullptr) {
    g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
    g_signal_handler_disconnect(window_, active_handler_);
  }
}

void Incoming::open(const std::vector<std::string>& addresses) {
  if (addresses.empty()) return;
  if (!page_hears_addresses_) {
    waiting_.insert(waiting_.end(), addresses.begin(), addresses.end());
    return;
  }
  JsonWriter out;
  out.begin_object();
  out.field("urls", addresses);
  out.end_object();
  send_("addresses-opened", out.take());
}

void Incoming::offer_clipboard() {
  // The signal fires on losing focus as well as gaining it, hence the check for an active window.
  if (window_ == nullptr || !page_hears_clipboard_ || !gtk_window_is_active(window_)) return;
  GtkClipboard* clipboard =
      gtk_widget_get_clipboard(GTK_WIDGET(window_), gdk_atom_intern_static_string("CLIPBOARD"));
  auto offer = [this](const std::string& address) {
    JsonWriter out;
    out.begin_object();
    out.field("url", address);
    out.end_object();
    send_("clipboard-address", out.take());
  };
  gtk_clipboard_request_text(clipboard, clipboard_text, new ClipboardRead{alive_, offer});
}

void Incoming::on_active(GObject*, GParamSpec*, gpointer data) {
  static_cast<Incoming*>(data)->offer_clipboard();
}

void Incoming::listening(const std::string& event) {
  if (event == "addresses-opened" && !page_hears_addresses_) {
    page_hears_addresses_ = true;
    // The flag is set first, otherwise open() would put the addresses back in the queue. With
    // nothing waiting, open() returns without sending an event.
    open(std::exchange(waiting_, {}));
  } else if (event == "clipboard-address" && !page_hears_clipboard_) {
    page_hears_clipboard_ = true;
    offer_clipboard();
  }
}

}  // namespace pellora
