// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/navigation_policy.hpp"

#include "shell/bridge.hpp"
#include "shell/browser_habits.hpp"

namespace pellora {

namespace {

// Decides each navigation WebKit asks about: an app address that is neither a reload nor a history
// move is used, and other navigations are recorded and ignored. Returning TRUE tells WebKit the
// decision is made here.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto& refused = *static_cast<std::vector<std::string>*>(data);
  // Responses carry no navigation action, so they are left to WebKit's default handling before the
  // cast below.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string address = uri != nullptr ? uri : "";
  // A new-window request has another type and is refused even for an app address.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(address) &&
      !is_reload_or_history_move(action)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  g_debug("refused to load \"%s\"", address.c_str());
  refused.push_back(address);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void keep_to_app_origin(WebKitWebView* view, std::vector<std::string>& refused) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &refused);
}

}  // namespace pellora
