// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspection/browser_profiles.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace pellora {
namespace {

// Creates profile folders in a temporary home and config tree and checks which browsers are
// reported, starting from none.
TEST(BrowserProfiles, EachBrowserIsFoundWhereYtDlpLooksOnceInListOrder) {
  testing::TempDir dir;
  const ProfileFolders folders{dir / "home", dir / "config"};
  EXPECT_TRUE(browsers_with_profiles(folders).empty());

  for (const char* folder : {"config/vivaldi", "home/snap/firefox/common/.mozilla/firefox",
                             "home/.mozilla/firefox", "config/google-chrome"})
    std::filesystem::create_directories(dir / folder);
  // A file by a profile folder's name is no profile.
  testing::write_text_file(dir / "config" / "chromium", "");
  // Firefox has two folders but appears once, and vivaldi comes last although its folder was made
  // first.
  EXPECT_EQ(browsers_with_profiles(folders),
            (std::vector<std::string>{"chrome", "firefox", "vivaldi"}));
}

}  // namespace
}  // namespace pellora
