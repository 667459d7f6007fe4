// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own page and commands in the real window.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.hpp"

namespace pellora {
namespace {

using testing::app_options;

// Opens the real window on the program's page and checks that the page can call the backend and
// that an address with no file behind it still gets the host document.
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
  // The path is kept in the address, so the page's own script can see which view was asked for.
  webkit_web_view_load_uri(harness.shell().view(), "pellora://app/no/such/page/");
  EXPECT_TRUE(harness.wait_for(
      "return location.pathname === '/no/such/page/' && "
      "document.getElementById('root') !== null && document.readyState === 'complete'"));
}

}  // namespace
}  // namespace pellora
