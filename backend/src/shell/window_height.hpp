// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtk/gtk.h>

#include <filesystem>

#include "shell/shell_config.hpp"

namespace pellora {

// The window's last height in its normal state, kept in the data folder for
// the next start. Destroyed before the window: it stores the height then.
class WindowHeight {
 public:
  // Gives `window` its default size: the stored height, if any, within the
  // configured limits.
  WindowHeight(GtkWindow* window, std::filesystem::path data_dir, const WindowConfig& config);
  ~WindowHeight();
  WindowHeight(const WindowHeight&) = delete;
  WindowHeight& operator=(const WindowHeight&) = delete;

 private:
  static gboolean configured(GtkWidget* widget, GdkEventConfigure*, gpointer data);
  void keep();

  GtkWindow* window_;
  std::filesystem::path data_dir_;
  gulong handler_ = 0;
  int height_ = 0;
  int stored_height_ = 0;
};

}  // namespace pellora
