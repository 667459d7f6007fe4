// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspection/browser_hosts.hpp"

#include <array>
#include <system_error>

#include "core/process.hpp"

namespace pellora {
namespace {

// Walks a fixed table of browsers, first looking for a program of each and only then for the
// manifest in its folders. The table holds relative paths, and the caller's HostFolders supplies
// the directories they are joined to. No state is kept between calls.
enum class Base { root, home, config };

struct Folder {
  Base base;
  // Must not begin with "/": joining an absolute path with operator/ would discard the base.
  const char* path;
};

struct Browser {
  const char* value;
  std::array<const char*, 2> programs;
  std::array<Folder, 3> folders;
};

// Where each browser looks for native messaging hosts on Linux.
constexpr std::array kBrowsers = {
    Browser{"firefox",
            {"firefox", "firefox-esr"},
            {Folder{Base::root, "usr/lib/mozilla/native-messaging-hosts"},
             Folder{Base::root, "usr/lib64/mozilla/native-messaging-hosts"},
             Folder{Base::home, ".mozilla/native-messaging-hosts"}}},
    Browser{"chromium",
            {"chromium", "chromium-browser"},
            {Folder{Base::root, "etc/chromium/native-messaging-hosts"},
             Folder{Base::config, "chromium/NativeMessagingHosts"},
             Folder{Base::home, "snap/chromium/common/chromium/NativeMessagingHosts"}}},
    Browser{
        "chrome",
        {"google-chrome", "google-chrome-stable"},
        {Folder{Base::root, "etc/opt/chrome/native-messaging-hosts"},
         Folder{Base::config, "google-chrome/NativeMessagingHosts"}, Folder{Base::root, nullptr}}},
};

}  // namespace

std::vector<std::string> browsers_with_host(const HostFolders& folders) {
  std::vector<std::string> found;
  for (const auto& browser : kBrowsers) {
    bool installed = false;
    for (const char* program : browser.programs) installed = installed || find_program(program);
    if (!installed) continue;
    for (const auto& folder : browser.folders) {
      // A null path fills the unused third slot of "chrome"; building a filesystem path from it
      // would be undefined.
      if (folder.path == nullptr) continue;
      const auto& base = folder.base == Base::root   ? folders.root
                         : folder.base == Base::home ? folders.home
                                                     : folders.config;
      // With the error code, a missing or unreadable folder counts as no manifest instead of
      // throwing.
      std::error_code error;
      if (std::filesystem::is_regular_file(base / folder.path / kBrowserHostManifest, error)) {
        found.emplace_back(browser.value);
        // One manifest is enough, so a browser with several is listed once.
        break;
      }
    }
  }
  return found;
}

}  // namespace pellora
