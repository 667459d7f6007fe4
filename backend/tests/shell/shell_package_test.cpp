// SPDX-License-Identifier: GPL-3.0-or-later
// The Debian package as a user installs it: built with CPack, unpacked, and
// its program started on the private desktop.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "core/json.hpp"
#include "desktop.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace pellora {
namespace {

namespace fs = std::filesystem;
using testing::read_text_file;

TEST(Package, UnpackedItShipsItsMetadataAndItsProgramReachesThePagesFirstCommand) {
  auto& desktop = testing::PrivateDesktop::get();
  auto built = testing::run_program("sh", {"-c", "cd '" PELLORA_BUILD_DIR "' && cpack -G DEB"});
  ASSERT_TRUE(built.status.success()) << built.out << built.err;
  std::smatch found;
  // Takes the path from CPack's own output: "package: /b/x.deb generated" gives /b/x.deb. The
  // match points into built.out, which must stay unchanged until the path is copied out.
  ASSERT_TRUE(std::regex_search(built.out, found, std::regex(R"(package: (\S+\.deb) generated)")))
      << built.out;
  fs::path deb = found[1].str();

  fs::path root = testing::make_temp_folder("package");
  // Option -x only extracts the files; no maintainer script runs.
  auto unpacked = testing::run_program("dpkg-deb", {"-x", deb.string(), root.string()});
  ASSERT_TRUE(unpacked.status.success()) << unpacked.err;
  for (const char* file : {"usr/bin/pellora", "usr/share/applications/io.pellora.Pellora.desktop",
                           "usr/share/metainfo/io.pellora.Pellora.metainfo.xml",
                           "usr/share/icons/hicolor/scalable/apps/io.pellora.Pellora.svg",
                           "usr/share/doc/pellora/copyright", "usr/share/doc/pellora/changelog.gz",
                           "usr/bin/pellora-browser-host", "usr/share/pellora/pellora.xpi",
                           "usr/share/pellora/browser-extension/manifest.json"})
    EXPECT_TRUE(fs::is_regular_file(root / file)) << file;
  // Each browser finds the host's manifest, which names the installed host
  // and only Pellora's extension.
  for (const char* folder :
       {"usr/lib/mozilla/native-messaging-hosts", "etc/chromium/native-messaging-hosts",
        "etc/opt/chrome/native-messaging-hosts"}) {
    SCOPED_TRACE(folder);
    // Without exceptions, bad JSON parses to a discarded value, which the is_object check turns
    // into a plain failure.
    auto manifest = Json::parse(
        read_text_file(root / folder / "io.pellora.pellora_browser_host.json"), nullptr, false);
    ASSERT_TRUE(manifest.is_object());
    EXPECT_EQ(manifest.value("name", ""), "io.pellora.pellora_browser_host");
    EXPECT_EQ(manifest.value("path", ""), "/usr/bin/pellora-browser-host");
    EXPECT_EQ(manifest.value("type", ""), "stdio");
    // Firefox lists extension ids, the Chromium family origins. A missing key reads as null, whose
    // size is 0, so it fails too.
    auto allowed = std::string(folder).starts_with("usr/lib/mozilla")
                       ? manifest["allowed_extensions"]
                       : manifest["allowed_origins"];
    EXPECT_EQ(allowed.size(), 1u) << allowed.dump();
  }
  // Only the two manifests under /etc are conffiles, whose local edits dpkg preserves on upgrade;
  // the one under /usr/lib is not.
  auto conffiles = testing::run_program(
      "sh", {"-c", "dpkg-deb --ctrl-tarfile '" + deb.string() + "' | tar -xOf - ./conffiles"});
  EXPECT_EQ(conffiles.out,
            "/etc/chromium/native-messaging-hosts/io.pellora.pellora_browser_host.json\n"
            "/etc/opt/chrome/native-messaging-hosts/io.pellora.pellora_browser_host.json\n");
  EXPECT_TRUE(read_text_file(root / "usr/share/doc/pellora/copyright")
                  .starts_with("Format: https://www.debian.org/doc/packaging-manuals/"));
  auto metainfo = testing::run_program(
      "appstreamcli",
      {"validate", "--no-net", (root / "usr/share/metainfo/io.pellora.Pellora.metainfo.xml")});
  EXPECT_TRUE(metainfo.status.success()) << metainfo.out;
  // Asked for more than one field, dpkg-deb prints each with its name. The version is spelled out
  // here, so it changes along with the package's.
  auto fields = testing::run_program("dpkg-deb", {"-f", deb.string(), "Package", "Version"});
  EXPECT_EQ(fields.out, "Package: pellora\nVersion: 0.1.0\n");

  // The page's first command, get_app_state, asks the managed yt-dlp for its
  // version: a stand-in there notes that it was asked.
  fs::path data = desktop.data_home() / "pellora";
  fs::create_directories(data);
  fs::path asked = desktop.root() / "asked";
  {
    // The inner scope closes the script before the program starts; Linux refuses to execute a file
    // still open for writing.
    std::ofstream script(data / "yt-dlp");
    script << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << asked.string() << "'\necho 2025.01.01\n";
  }
  fs::permissions(data / "yt-dlp", fs::perms::owner_all);
  auto program = ChildProcess::spawn(root / "usr/bin/pellora", {});
  ASSERT_TRUE(program) << program.error();
  // The log must begin with "--version", so this also checks that no other yt-dlp call came
  // earlier.
  EXPECT_TRUE(testing::wait_until([&] { return read_text_file(asked).starts_with("--version\n"); },
                                  std::chrono::seconds(60)))
      << read_text_file(asked);

  auto windows = testing::pellora_windows();
  ASSERT_FALSE(windows.empty());
  testing::request_close(std::stoul(windows.front()));
  std::optional<ExitStatus> status;
  // The lambda stores the exit status as it polls, so the check below reads the value that ended
  // the wait.
  ASSERT_TRUE(testing::wait_until([&] { return (status = program->try_wait()).has_value(); }));
  EXPECT_TRUE(status->success());
  fs::remove_all(root);
}

}  // namespace
}  // namespace pellora
