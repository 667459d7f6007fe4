// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspection/browser_profiles.hpp"

#include <array>
#include <system_error>

namespace pellora {
namespace {

// Tells which browsers have a profile by testing a fixed table of folders, each relative to the
// home or the config folder. A browser may have several rows, and one existing folder is enough to
// report it. The result follows the table's order, and rows of one browser must stay adjacent,
// because a repeat is recognised only against the last browser found.
enum class Base { home, config };

struct Place {
  const char* browser;
  Base base;
  const char* folder;
};

// Where yt-dlp looks for each browser's profiles on Linux; Firefox also as a
// Snap or a Flatpak. Safari has none here.
constexpr std::array kPlaces = {
    Place{"chrome", Base::config, "google-chrome"},
    Place{"firefox", Base::home, ".mozilla/firefox"},
    Place{"firefox", Base::home, "snap/firefox/common/.mozilla/firefox"},
    Place{"firefox", Base::home, ".var/app/org.mozilla.firefox/.mozilla/firefox"},
    Place{"edge", Base::config, "microsoft-edge"},
    Place{"brave", Base::config, "BraveSoftware/Brave-Browser"},
    Place{"chromium", Base::config, "chromium"},
    Place{"chromium", Base::home, "snap/chromium/common/chromium"},
    Place{"opera", Base::config, "opera"},
    Place{"vivaldi", Base::config, "vivaldi"},
};

}  // namespace

std::vector<std::string> browsers_with_profiles(const ProfileFolders& folders) {
  std::vector<std::string> found;
  for (const auto& place : kPlaces) {
    // Once the first Firefox folder is found, the Snap and Flatpak rows are skipped.
    if (!found.empty() && found.back() == place.browser) continue;
    const auto& base = place.base == Base::home ? folders.home : folders.config;
    std::error_code error;
    // The error_code overload doesn't throw: a missing or unreadable folder just counts as absent.
    if (std::filesystem::is_directory(base / place.folder, error))
      found.emplace_back(place.browser);
  }
  return found;
}

}  // namespace pellora
