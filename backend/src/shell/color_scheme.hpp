// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtk/gtk.h>

#include <memory>

namespace pellora {

// GTK 3 and the web view see only the theme name and the dark preference,
// while current desktops publish their dark style through the settings
// portal. This reads the portal's colour scheme and keeps GTK's dark
// preference in step with it until destroyed; where no portal answers,
// nothing changes.
class DesktopColorScheme {
 public:
  explicit DesktopColorScheme(GtkSettings* settings);
  ~DesktopColorScheme();
  DesktopColorScheme(const DesktopColorScheme&) = delete;
  DesktopColorScheme& operator=(const DesktopColorScheme&) = delete;

  struct Follower;

 private:
  std::unique_ptr<Follower> follower_;
};

}  // namespace pellora
