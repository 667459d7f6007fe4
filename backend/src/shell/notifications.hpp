// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gio/gio.h>

#include <string>

#include "records/records.hpp"

namespace pellora {

// The application's actions that a notification may trigger.
inline constexpr const char* kPresentAction = "present-window";
inline constexpr const char* kShowInFolderAction = "show-in-folder";  // target: the file's path

// Tells the desktop when a download ends (complete or failed) while the
// window is not the active one: the video's title, and "Download complete"
// or the failure's text. Activating the notification brings the window
// forward; a completed one also offers "Show in folder".
class DownloadNotifier {
 public:
  explicit DownloadNotifier(GApplication* application) : application_(application) {}

  // A download whose run ended and whose record is stored.
  void download_ended(const DownloadItem& item, bool window_active);
  // A check of a watched source queued `count` new videos; one notice per check.
  void new_videos(const std::string& source_title, std::size_t count);

 private:
  GApplication* application_;
};

}  // namespace pellora
