// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/sleep_inhibitor.hpp"

#include <fmt/format.h>

#include "core/i18n.hpp"

namespace pellora {

std::string inhibit_reason(std::size_t running) {
  // Translators: why the session may not sleep; {} is how many videos are downloading.
  return fmt::format(fmt::runtime(trn("Downloading {} video", "Downloading {} videos", running)),
                     running);
}

void SleepInhibitor::set_running(std::size_t running) {
  // The new request is made before the old one is withdrawn, so that the
  // reason can change without a moment uncovered.
  guint previous = cookie_;
  cookie_ = 0;
  if (running > 0) {
    const std::string reason = inhibit_reason(running);
    cookie_ = gtk_application_inhibit(application_, nullptr, GTK_APPLICATION_INHIBIT_SUSPEND,
                                      reason.c_str());
  }
  if (previous != 0) gtk_application_uninhibit(application_, previous);
}

}  // namespace pellora
