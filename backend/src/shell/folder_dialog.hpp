// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "shell/gobject.hpp"

namespace pellora {

// The desktop's folder picker (through the portal where there is one), modal
// to the window. Each request is answered from the picker's response, on the
// main loop; a request while it is open waits for the same answer. Closing
// the picker, or destroying this, answers none.
class FolderDialog {
 public:
  // Destroyed before `window`.
  explicit FolderDialog(GtkWindow* window);
  ~FolderDialog();
  FolderDialog(const FolderDialog&) = delete;
  FolderDialog& operator=(const FolderDialog&) = delete;

  // Opens the picker at `current` when that is a folder.
  void choose(const std::string& current, FolderChosen chosen);

 private:
  static void responded(GtkNativeDialog* dialog, int response, gpointer data);

  GtkWindow* window_;
  GObjectPtr<GtkFileChooserNative> dialog_;
  std::vector<FolderChosen> waiting_;
};

}  // namespace pellora
