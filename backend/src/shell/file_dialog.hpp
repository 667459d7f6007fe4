// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "shell/gobject.hpp"

namespace pellora {

// The desktop's file chooser (through the portal where there is one), modal
// to the window, for a list to import or a file to export to. As with the
// folder picker, a request while it is open waits for the same answer, and
// closing it, or destroying this, answers none.
class FileDialog {
 public:
  // Destroyed before `window`.
  explicit FileDialog(GtkWindow* window);
  ~FileDialog();
  FileDialog(const FileDialog&) = delete;
  FileDialog& operator=(const FileDialog&) = delete;

  // Opens the chooser in `folder` when that is a folder.
  void choose(const FileRequest& request, const std::string& folder, FolderChosen chosen);

 private:
  static void responded(GtkNativeDialog* dialog, int response, gpointer data);

  GtkWindow* window_;
  GObjectPtr<GtkFileChooserNative> dialog_;
  std::vector<FolderChosen> waiting_;
};

}  // namespace pellora
