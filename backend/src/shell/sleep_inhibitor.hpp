// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <string>

namespace pellora {

// Asks the desktop not to suspend while downloads run, through the
// application's own inhibit call, and withdraws the request once none runs.
class SleepInhibitor {
 public:
  explicit SleepInhibitor(GtkApplication* application) : application_(application) {}
  ~SleepInhibitor() { set_running(0); }
  SleepInhibitor(const SleepInhibitor&) = delete;
  SleepInhibitor& operator=(const SleepInhibitor&) = delete;

  // Called on the UI thread with the number of running downloads.
  void set_running(std::size_t running);

 private:
  GtkApplication* application_;
  guint cookie_ = 0;
};

// "Downloading 2 videos": the reason the desktop shows.
std::string inhibit_reason(std::size_t running);

}  // namespace pellora
