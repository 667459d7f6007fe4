// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/page_scripts.hpp"

#include <string>

namespace pellora {

namespace {

// Keeps the user scripts in a content manager in step with the opaque flag. Construction and each
// change of the flag rebuild the whole script list, which affects later page loads, while a page
// already loaded is told by a direct call. Scripts run in the top frame only, so embedded frames
// get neither the flag nor the bridge.
void add_start_script(WebKitUserContentManager* content, const char* source) {
  g_autoptr(WebKitUserScript) script =
      webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
}

}  // namespace

// Takes a reference of its own on the manager. The bridge text is kept as a view and read again on
// each install, so it must outlive this object.
PageScripts::PageScripts(WebKitUserContentManager* content, std::string_view bridge_script,
                         bool opaque)
    : content_(adopt(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content)))),
      bridge_script_(bridge_script),
      opaque_(opaque) {
  install();
}

// Clearing first keeps the bridge from being added twice, but it also removes scripts that others
// put in this manager.
void PageScripts::install() {
  webkit_user_content_manager_remove_all_scripts(content_.get());
  // The bridge reads this flag at document start; later changes go through
  // __pelloraSetOpaque.
  if (opaque_) add_start_script(content_.get(), "window.__pelloraStartOpaque = true;");
  add_start_script(content_.get(), std::string(bridge_script_).c_str());
}

void PageScripts::set_opaque(bool opaque, WebKitWebView* view) {
  if (opaque == opaque_) return;
  opaque_ = opaque;
  install();
  if (view == nullptr) return;
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "opaque", "b", static_cast<gboolean>(opaque_));
  // The guard makes this a no-op in a page where the bridge has not defined the function; no
  // callback is given, so the result is ignored.
  webkit_web_view_call_async_javascript_function(
      view, "if (window.__pelloraSetOpaque) window.__pelloraSetOpaque(opaque);", -1,
      g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace pellora
