// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "core/event_coalescer.hpp"
#include "shell/gobject.hpp"

namespace pellora {

// One pending answer to the page. Answered at most once; dropping it
// unanswered still settles the page's promise.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* js);
  ~PendingReply();
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void finish(const CommandResult& result);

 private:
  struct Unref {
    void operator()(WebKitScriptMessageReply* reply) const {
      webkit_script_message_reply_unref(reply);
    }
  };
  std::unique_ptr<WebKitScriptMessageReply, Unref> reply_;
  GObjectPtr<JSCContext> js_;
  bool answered_ = false;
};

using Reply = std::shared_ptr<PendingReply>;

// The page's side of the bridge: every text it posts to the "pellora"
// message handler reaches `on_message` with the reply that settles its call,
// until this is destroyed.
class BridgeTransport {
 public:
  using MessageHandler = std::function<void(const std::string& text, Reply reply)>;

  BridgeTransport(WebKitUserContentManager* content, MessageHandler on_message);
  ~BridgeTransport();
  BridgeTransport(const BridgeTransport&) = delete;
  BridgeTransport& operator=(const BridgeTransport&) = delete;

 private:
  static gboolean received(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data);

  GObjectPtr<WebKitUserContentManager> content_;
  MessageHandler on_message_;
  gulong handler_ = 0;
};

// Hands events to the page in one call, in order, each payload as JSON text
// the page parses.
void send_events(WebKitWebView* view, const std::vector<QueuedEvent>& events);

}  // namespace pellora
