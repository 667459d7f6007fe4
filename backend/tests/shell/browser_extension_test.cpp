// SPDX-License-Identifier: GPL-3.0-or-later
// Pellora's browser extension as a user meets it: Debian's Chromium,
// headless, with the unpacked extension and the host's manifest in a private
// profile, sends a local page's link to the running program, whose window
// then shows that address, and sends nothing for a file link.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>

#include "core/json.hpp"
#include "desktop.hpp"
#include "private_bus.hpp"
#include "store/store.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace pellora {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The whole private screen, as the user sees it, into build/e2e-artifacts/.
void screenshot(const std::string& name) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                               gdk_window_get_height(root));
  ASSERT_NE(shot, nullptr);
  const auto artifacts = fs::path(PELLORA_BIN_DIR).parent_path() / "e2e-artifacts";
  fs::create_directories(artifacts);
  GError* raw = nullptr;
  bool saved = gdk_pixbuf_save(shot, (artifacts / (name + ".png")).c_str(), "png", &raw, nullptr);
  g_object_unref(shot);
  GErrorPtr error(raw);
  EXPECT_TRUE(saved) << (error ? error->message : "");
}

TEST(BrowserExtension, ALinkReachesTheRunningWindowAndAFileLinkSendsNothing) {
  testing::PrivateBus::get();
  auto& desktop = testing::PrivateDesktop::get();
  const fs::path data_dir = desktop.data_home() / "pellora";
  const fs::path log = desktop.root() / "probed.log";
  fs::create_directories(data_dir);
  AppSettings settings;
  settings.always_check_updates = false;
  settings.save_directory = (desktop.home() / "Videos").string();
  ASSERT_TRUE(save_settings(data_dir, settings));
  // Notes each address the composer seeks a preview for.
  testing::write_text_file(data_dir / "yt-dlp",
                           "#!/bin/sh\n"
                           "[ \"$1\" = --version ] && { echo 2025.01.15; exit 0; }\n"
                           "for address; do :; done\n"
                           "printf '%s\\n' \"$address\" >> '" +
                               log.string() + "'\necho 'ERROR: no video here' >&2\nexit 1\n",
                           true);

  auto pellora = ChildProcess::spawn(testing::kPelloraProgram, {});
  ASSERT_TRUE(pellora) << pellora.error();
  ASSERT_TRUE(testing::wait_until([] { return !testing::pellora_windows().empty(); }));
  unsigned long window = std::stoul(testing::pellora_windows().front());

  // The profile's own host manifest: the packaged one, naming the built host.
  const fs::path profile = testing::make_temp_folder("chromium-profile");
  auto manifest = Json::parse(testing::read_text_file(
      fs::path(PELLORA_HOST_MANIFESTS) / "chromium/io.pellora.pellora_browser_host.json"));
  manifest["path"] = std::string(PELLORA_BIN_DIR) + "/pellora-browser-host";
  testing::write_text_file(profile / "NativeMessagingHosts/io.pellora.pellora_browser_host.json",
                           manifest.dump(2));

  const std::string address = "https://videos.test/watch?v=9";
  testing::ScopedEnv chromium("PELLORA_CHROMIUM", "/usr/bin/chromium");
  testing::ScopedEnv profile_dir("PELLORA_PROFILE", profile.string());
  testing::ScopedEnv extension("PELLORA_EXTENSION", PELLORA_EXTENSION_DIR);
  testing::ScopedEnv puppeteer("PELLORA_PUPPETEER", PELLORA_TEST_BROWSER_DIR);
  testing::ScopedEnv link("PELLORA_ADDRESS", address);
  auto driven = testing::run_program("node", {PELLORA_BROWSER_DRIVER});
  ASSERT_TRUE(driven.status.success()) << driven.out << driven.err;
  auto results = Json::parse(driven.out, nullptr, false);
  ASSERT_TRUE(results.is_object()) << driven.out << driven.err;

  const auto& web = results["web"];
  EXPECT_EQ(web["answer"], Json::parse(R"({"ok":true})")) << web.dump();
  EXPECT_EQ(web["badge"], "✓");
  EXPECT_EQ(web["title"], "Sent to Pellora");
  EXPECT_EQ(web["hostCalls"], 1);
  RecordProperty("link_to_window_ms", web["ms"].dump());

  const auto& file = results["file"];
  EXPECT_EQ(file["answer"],
            Json::parse(R"({"error":"Only http and https addresses can be sent to Pellora"})"))
      << file.dump();
  EXPECT_EQ(file["badge"], "!");
  EXPECT_EQ(file["title"], "Only http and https addresses can be sent to Pellora");
  EXPECT_EQ(file["hostCalls"], 1);

  // The window's address field holds the link: its preview is sought.
  EXPECT_TRUE(testing::wait_until([&] {
    return lines_of(log) == std::vector<std::string>{address};
  })) << testing::read_text_file(log);
  EXPECT_EQ(testing::pellora_windows().size(), 1u);
  ASSERT_NO_FATAL_FAILURE(screenshot("browser-extension-link-sent"));

  testing::request_close(window);
  std::optional<ExitStatus> status;
  ASSERT_TRUE(testing::wait_until([&] { return (status = pellora->try_wait()).has_value(); }));
  EXPECT_TRUE(status->success());
}

}  // namespace
}  // namespace pellora
