// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/bridge_transport.hpp"

#include <string>
#include <utility>

namespace pellora {

// Carries messages between the page's script and the program. A posted value arrives in received,
// which wraps WebKit's reply in a shared PendingReply and passes the text to the handler; whoever
// holds the reply may call finish later, and the last owner to let go without an answer sends an
// error. send_events covers the other direction and waits for no reply.
PendingReply::PendingReply(WebKitScriptMessageReply* reply, JSCContext* js)
    : reply_(webkit_script_message_reply_ref(reply)), js_(adopt(JSC_CONTEXT(g_object_ref(js)))) {}

PendingReply::~PendingReply() {
  if (!answered_) webkit_script_message_reply_return_error_message(reply_.get(), "No reply");
}

void PendingReply::finish(const CommandResult& result) {
  if (answered_) return;
  // Set as soon as an answer is chosen, so a second finish is ignored and the destructor stays
  // quiet.
  answered_ = true;
  if (result) {
    auto value = adopt(jsc_value_new_string(js_.get(), result->c_str()));
    webkit_script_message_reply_return_value(reply_.get(), value.get());
  } else {
    webkit_script_message_reply_return_error_message(reply_.get(), result.error().c_str());
  }
}

BridgeTransport::BridgeTransport(WebKitUserContentManager* content, MessageHandler on_message)
    : content_(adopt(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content)))),
      on_message_(std::move(on_message)) {
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "pellora",
                                                                         nullptr);
  // The signal carries a raw pointer to this object, so the destructor disconnects it; the held
  // reference keeps the manager alive until then.
  handler_ = g_signal_connect(content, "script-message-with-reply-received::pellora",
                              G_CALLBACK(received), this);
}

BridgeTransport::~BridgeTransport() { g_signal_handler_disconnect(content_.get(), handler_); }

gboolean BridgeTransport::received(WebKitUserContentManager*, JSCValue* value,
                                   WebKitScriptMessageReply* reply, gpointer data) {
  auto* transport = static_cast<BridgeTransport*>(data);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  if (!jsc_value_is_string(value)) {
    pending->finish(std::unexpected("Invalid bridge message: not a string"));
    return TRUE;
  }
  GCharPtr text(jsc_value_to_string(value));
  transport->on_message_(text.get(), std::move(pending));
  // TRUE tells WebKit that the reply is taken care of, even when the answer comes later.
  return TRUE;
}

void send_events(WebKitWebView* view, const std::vector<QueuedEvent>& events) {
  if (events.empty()) return;
  // Numbered members, since only numbers, strings and dictionaries cross.
  GVariantDict names;
  GVariantDict payloads;
  g_variant_dict_init(&names, nullptr);
  g_variant_dict_init(&payloads, nullptr);
  for (std::size_t i = 0; i < events.size(); ++i) {
    // Two events give the keys "0" and "1" with count 2; the script's numeric index finds them
    // because JavaScript turns property keys into strings.
    std::string index = std::to_string(i);
    g_variant_dict_insert(&names, index.c_str(), "s", events[i].event.c_str());
    g_variant_dict_insert(&payloads, index.c_str(), "s", events[i].payload_json.c_str());
  }
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert_value(&arguments, "eventNames", g_variant_dict_end(&names));
  g_variant_dict_insert_value(&arguments, "payloadTexts", g_variant_dict_end(&payloads));
  g_variant_dict_insert(&arguments, "count", "u", static_cast<guint32>(events.size()));
  // Events are dropped if the page has not defined its deliver function.
  webkit_web_view_call_async_javascript_function(
      view,
      "if (window.__pelloraDeliver)"
      "  for (let i = 0; i < count; i++) window.__pelloraDeliver(eventNames[i], payloadTexts[i]);",
      -1, g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace pellora
