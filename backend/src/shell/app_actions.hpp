// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>

namespace pellora {

class DownloadList;

// The application's actions that notifications trigger: bring the window
// forward, and show a file of `history` in its folder. Added to `application`
// for as long as this lives; `window` gives the window, or null once there is
// none.
class AppActions {
 public:
  AppActions(GApplication* application, std::function<GtkWindow*()> window,
             std::shared_ptr<DownloadList> history);
  ~AppActions();
  AppActions(const AppActions&) = delete;
  AppActions& operator=(const AppActions&) = delete;

 private:
  static void present(GSimpleAction*, GVariant*, gpointer data);
  static void show_in_folder(GSimpleAction*, GVariant* path, gpointer data);

  GApplication* application_;
  std::function<GtkWindow*()> window_;
  std::shared_ptr<DownloadList> history_;
};

}  // namespace pellora
