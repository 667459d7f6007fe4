// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/ui_thread.hpp"

#include <glib.h>

#include <memory>
#include <utility>

namespace pellora {

namespace {

// Carries tasks to the main loop as one-shot sources, each owning its task on the heap.
gboolean run_posted(gpointer data) {
  (*static_cast<Task*>(data))();
  return G_SOURCE_REMOVE;
}

// GLib calls this whenever the source goes, even if it never ran.
void free_posted(gpointer data) { std::unique_ptr<Task>(static_cast<Task*>(data)); }

}  // namespace

void post_to_ui(Task task) {
  // Default priority, so tasks do not wait behind redraws as idle-priority ones would.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, std::make_unique<Task>(std::move(task)).release(),
                  free_posted);
}

}  // namespace pellora
