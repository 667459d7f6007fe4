// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/app_actions.hpp"

#include <utility>

#include "downloads/app_state.hpp"
#include "shell/notifications.hpp"
#include "shell/opener.hpp"

namespace pellora {

AppActions::AppActions(GApplication* application, std::function<GtkWindow*()> window,
                       std::shared_ptr<DownloadList> history)
    : application_(application), window_(std::move(window)), history_(std::move(history)) {
  const GActionEntry entries[] = {
      {kPresentAction, present, nullptr, nullptr, nullptr, {}},
      {kShowInFolderAction, show_in_folder, "s", nullptr, nullptr, {}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(application), entries, G_N_ELEMENTS(entries), this);
}

// The entries hold this object as a raw pointer, so they must be gone before it is.
AppActions::~AppActions() {
  for (const char* name : {kPresentAction, kShowInFolderAction})
    g_action_map_remove_action(G_ACTION_MAP(application_), name);
}

void AppActions::present(GSimpleAction*, GVariant*, gpointer data) {
  if (GtkWindow* window = static_cast<AppActions*>(data)->window_()) gtk_window_present(window);
}

// The action can be activated by anyone on the session bus, so it shows
// only what the history holds, as the page's request does.
void AppActions::show_in_folder(GSimpleAction*, GVariant* path, gpointer data) {
  reveal_item(*static_cast<AppActions*>(data)->history_, g_variant_get_string(path, nullptr),
              [](std::expected<void, std::string> outcome) {
                if (!outcome) g_debug("cannot show the file: %s", outcome.error().c_str());
              });
}

}  // namespace pellora
