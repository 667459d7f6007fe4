// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/notifications.hpp"

#include <fmt/format.h>

#include <atomic>

#include "core/i18n.hpp"
#include "records/records.hpp"
#include "shell/gobject.hpp"
#include "shell/shell_config.hpp"

namespace pellora {

// Turns two occurrences, the end of a download and newly queued videos, into desktop notifications
// sent through the GApplication. Both paths send nothing until the application is registered, and
// both make activation of the notice trigger the present action. They differ in identity: a
// download's notice goes out under the record's id, a source check under a fresh counter.
void DownloadNotifier::download_ended(const DownloadItem& item, bool window_active) {
  bool ended = item.status == DownloadStatus::complete || item.status == DownloadStatus::failed;
  if (!ended || window_active || application_ == nullptr ||
      !g_application_get_is_registered(application_))
    return;

  bool complete = item.status == DownloadStatus::complete;
  // A failed item shows its own error text; the general phrase stands in only when the record
  // holds no error.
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
  // The path travels as the button's string target ("s"), so the action learns which file is meant
  // without looking up the download.
  if (complete && item.file_path && !item.file_path->empty()) {
    std::string reveal = std::string("app.") + kShowInFolderAction;
    g_notification_add_button_with_target(notification.get(), tr("Show in folder"), reveal.c_str(),
                                          "s", item.file_path->c_str());
  }
  // GIO replaces an earlier notice with the same id, so a download that ends twice shows its
  // latest outcome only.
  g_application_send_notification(application_, item.id.c_str(), notification.get());
}

void DownloadNotifier::new_videos(const std::string& source_title, std::size_t count) {
  if (count == 0 || application_ == nullptr || !g_application_get_is_registered(application_))
    return;
  const char* form =
      // Translators: {0} is a number of videos, {1} the name of a playlist or channel.
      trn("{0} new video from {1}", "{0} new videos from {1}", count);
  // The translated form is known only at run time, hence fmt::runtime. With 3 and "Jazz" the
  // English text is "3 new videos from Jazz"; braces inside a title stay plain text because it is
  // an argument.
  std::string text = fmt::format(fmt::runtime(form), count, source_title);
  auto notification = adopt(g_notification_new(text.c_str()));
  std::string icon_name(kApplicationId);
  auto icon = adopt(g_themed_icon_new(icon_name.c_str()));
  g_notification_set_icon(notification.get(), icon.get());
  std::string present = std::string("app.") + kPresentAction;
  g_notification_set_default_action(notification.get(), present.c_str());
  // Each check its own notice, beside the downloads' own.
  static std::atomic<std::uint64_t> sent{0};
  std::string id = fmt::format("watch-{}", ++sent);
  g_application_send_notification(application_, id.c_str(), notification.get());
}

}  // namespace pellora
