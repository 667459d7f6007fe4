// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/page_events.hpp"

#include <algorithm>
#include <utility>

#include "shell/bridge_transport.hpp"
#include "shell/ui_thread.hpp"

namespace pellora {

namespace {

// Carries events from any thread to the UI thread and from there into the page. The sink posts
// each event with a weak reference, so PageEvents and its timer are touched on the UI thread and a
// late event does not keep them alive. Plain events pass through the coalescer at once, while
// progress steps stay in it until the timer or an earlier delivery takes them out. Both routes end
// in deliver, which looks up the view afresh for each batch.
class ViewEvents : public EventSink {
 public:
  explicit ViewEvents(std::weak_ptr<PageEvents> events) : events_(std::move(events)) {}
  void emit(std::string_view event, std::string payload_json) override {
    // The lambda owns its strings, since the caller's view may be gone by the time it runs.
    post_to_ui([events = events_, event = std::string(event),
                payload = std::move(payload_json)]() mutable {
      if (auto alive = events.lock()) alive->send(event, std::move(payload));
    });
  }
  void emit_progress(std::string_view event, std::string_view key,
                     std::string payload_json) override {
    post_to_ui([events = events_, event = std::string(event), key = std::string(key),
                payload = std::move(payload_json)]() mutable {
      if (auto alive = events.lock()) alive->send_progress(event, key, std::move(payload));
    });
  }

 private:
  std::weak_ptr<PageEvents> events_;
};

}  // namespace

std::shared_ptr<EventSink> events_to_page(std::weak_ptr<PageEvents> events) {
  return std::make_shared<ViewEvents>(std::move(events));
}

PageEvents::PageEvents(std::function<WebKitWebView*()> view) : view_(std::move(view)) {}

PageEvents::~PageEvents() {
  // The pending source holds a bare pointer to this object, so it must not outlive it.
  if (timer_ != 0) g_source_remove(timer_);
}

void PageEvents::send(const std::string& event, std::string payload_json) {
  deliver(held_.pass(event, std::move(payload_json)));
}

// With a timer started at 0 ms and an event emptying the hold at 100 ms, a step arriving at 200 ms
// leaves at 500 ms, after waiting 300.
void PageEvents::send_progress(const std::string& event, const std::string& key,
                               std::string payload_json) {
  // A timer left from a hold that an event ended early serves this one too:
  // a step may go sooner, never later.
  if (held_.hold(event, key, std::move(payload_json)) && timer_ == 0)
    timer_ = g_timeout_add(static_cast<guint>(kProgressHold.count()), hold_ended, this);
}

void PageEvents::flush() {
  if (held_.holding()) deliver(held_.flush());
}

gboolean PageEvents::hold_ended(gpointer data) {
  auto* events = static_cast<PageEvents*>(data);
  // Returning G_SOURCE_REMOVE ends this source; the id is cleared so that the next hold starts a
  // new timer and the destructor does not remove a dead one.
  events->timer_ = 0;
  events->flush();
  return G_SOURCE_REMOVE;
}

void PageEvents::deliver(std::vector<QueuedEvent> batch) {
  WebKitWebView* view = view_();
  if (view == nullptr) return;
  // One payload that is not valid UTF-8 is dropped alone; the rest of the batch still goes out.
  std::erase_if(batch, [](const QueuedEvent& queued) {
    const std::string& text = queued.payload_json;
    return !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
  });
  send_events(view, batch);
}

}  // namespace pellora
