// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspection/browser_hosts.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace pellora {
namespace {

namespace fs = std::filesystem;

// Runs browsers_with_host against a throwaway folder tree that stands in for PATH, the user's
// folders and the system root. The table test builds a fresh tree for each case from program names
// and manifest folders, then compares the whole answer; the second test puts a folder where the
// manifest file belongs.
struct HostCase {
  std::string name;
  std::vector<std::string> programs;   // on PATH
  std::vector<std::string> manifests;  // folders under the test's root holding the manifest
  std::vector<std::string> expected;
};

// A browser counts when its program is on PATH and one of its folders,
// system-wide or the user's, holds the host's manifest.
TEST(BrowserHosts, InstalledBrowsersThatFindTheHostsManifest) {
  // The answer uses one short name per browser whatever its program is called: "firefox-esr" gives
  // "firefox" and "google-chrome-stable" gives "chrome". The comparison is of vectors, so the
  // order firefox, chromium, chrome counts too. In the last case Firefox has a program but no
  // manifest, and Chrome a manifest but no program, which leaves only "chromium".
  const std::vector<HostCase> cases = {
      {"nothing", {}, {}, {}},
      {"a manifest without its browser", {}, {"root/etc/chromium/native-messaging-hosts"}, {}},
      {"a browser without a manifest", {"firefox"}, {}, {}},
      {"the Debian package's folders",
       {"firefox-esr", "chromium", "google-chrome"},
       {"root/usr/lib/mozilla/native-messaging-hosts", "root/etc/chromium/native-messaging-hosts",
        "root/etc/opt/chrome/native-messaging-hosts"},
       {"firefox", "chromium", "chrome"}},
      {"the user's folders",
       {"firefox", "chromium-browser", "google-chrome-stable"},
       {"home/.mozilla/native-messaging-hosts", "config/chromium/NativeMessagingHosts",
        "config/google-chrome/NativeMessagingHosts"},
       {"firefox", "chromium", "chrome"}},
      {"one browser's manifest is not another's",
       {"firefox", "chromium"},
       {"root/etc/opt/chrome/native-messaging-hosts", "config/chromium/NativeMessagingHosts"},
       {"chromium"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    testing::TempDir folder;
    for (const auto& program : test.programs)
      testing::write_text_file(folder.path() / "bin" / program, "#!/bin/sh\n", true);
    // The first part of each manifest path, "home", "config" or "root", must match a folder given
    // to HostFolders below, or the manifest lies where nothing looks.
    for (const auto& manifest : test.manifests)
      testing::write_text_file(folder.path() / manifest / kBrowserHostManifest, "{}");
    // Cases without programs have written nothing to "bin", yet PATH is to name a folder that
    // exists.
    fs::create_directories(folder.path() / "bin");
    // PATH holds this one folder, so browsers installed on the machine running the test cannot
    // change the result.
    testing::ScopedEnv path("PATH", (folder.path() / "bin").string());
    HostFolders folders{folder.path() / "home", folder.path() / "config", folder.path() / "root"};
    EXPECT_EQ(browsers_with_host(folders), test.expected);
  }
}

// A folder of the manifest's name is no manifest.
TEST(BrowserHosts, AFolderInTheManifestsPlaceIsNone) {
  testing::TempDir folder;
  testing::write_text_file(folder.path() / "bin/chromium", "#!/bin/sh\n", true);
  // Chromium's program is present and the path exists, so a bare existence check would wrongly
  // report "chromium" here.
  fs::create_directories(folder.path() / "root/etc/chromium/native-messaging-hosts" /
                         kBrowserHostManifest);
  testing::ScopedEnv path("PATH", (folder.path() / "bin").string());
  EXPECT_EQ(browsers_with_host(
                {folder.path() / "home", folder.path() / "config", folder.path() / "root"}),
            std::vector<std::string>{});
}

}  // namespace
}  // namespace pellora
