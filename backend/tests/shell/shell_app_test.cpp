// The program's own page and commands in the real window.
#include <gtest/gtest.h>

#include <algorithm>

#include "desktop.hpp"
#include "harness.hpp"

namespace pellora {
namespace {

ShellOptions app_options() {
  ShellOptions options;
  auto config = embedded_shell_config();
  EXPECT_TRUE(config) << config.error();
  options.config = *config;
  options.state = create_state(testing::PrivateDesktop::get().data_home() / "pellora");
  // Nothing listens there: a yt-dlp fetch the page starts fails at once.
  options.release = {"http://127.0.0.1:1", ""};
  return options;
}

TEST(ShellApp, ThePageLoadsAndReachesTheBackend) {
  testing::ShellHarness harness(app_options());
  EXPECT_TRUE(testing::spin_until(
      [&] { return std::ranges::count(harness.commands, "get_app_state") > 0; }));
  EXPECT_EQ(
      harness.evaluate(
          "const s = await pellora.invoke('get_app_state'); return [s.downloads, s.ytDlpVersion]"),
      "[[],null]");
  EXPECT_EQ(harness.evaluate("return document.getElementById('root') !== null"), "true");
}

TEST(ShellApp, AnUnknownPathShowsTheHostDocument) {
  testing::ShellHarness harness(app_options());
  webkit_web_view_load_uri(harness.shell().view(), "pellora://app/no/such/page/");
  EXPECT_TRUE(harness.wait_for(
      "return location.pathname === '/no/such/page/' && "
      "document.getElementById('root') !== null && document.readyState === 'complete'"));
}

}  // namespace
}  // namespace pellora
