// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/notifications.hpp"

#include "core/i18n.hpp"
#include "records/records.hpp"
#include "shell/gobject.hpp"
#include "shell/shell_config.hpp"

namespace pellora {

// Builds and sends one desktop notification for a finished download, unless the window is active
// or the application cannot send. Clicks come back as "app." actions, so the application must have
// registered actions under the two names used here.
void DownloadNotifier::download_ended(const DownloadItem& item, bool window_active) {
  bool ended = item.status == DownloadStatus::complete || item.status == DownloadStatus::failed;
  // GApplication can send notifications only once it is registered.
  if (!ended || window_active || application_ == nullptr ||
      !g_application_get_is_registered(application_))
    return;

  bool complete = item.status == DownloadStatus::complete;
  std::string body =
      complete ? tr("Download complete") : item.error.value_or(tr("Download failed"));
  std::string title = item.title.empty() ? std::string(kProductName) : item.title;
  auto notification = adopt(g_notification_new(title.c_str()));
  g_notification_set_body(notification.get(), body.c_str());
  std::string icon_name(kApplicationId);
  auto icon = adopt(g_themed_icon_new(icon_name.c_str()));
  g_notification_set_icon(notification.get(), icon.get());
  std::string present = std::string("app.") + kPresentAction;
  g_notification_set_default_action(notification.get(), present.c_str());
  // The button passes the path as a string target, so its action must take a parameter of type
  // "s".
  if (complete && item.file_path && !item.file_path->empty()) {
    std::string reveal = std::string("app.") + kShowInFolderAction;
    g_notification_add_button_with_target(notification.get(), tr("Show in folder"), reveal.c_str(),
                                          "s", item.file_path->c_str());
  }
  // The download's id is the notification's id, so a second result for the same download, such as
  // success after a failed retry, replaces the first.
  g_application_send_notification(application_, item.id.c_str(), notification.get());
}

}  // namespace pellora
