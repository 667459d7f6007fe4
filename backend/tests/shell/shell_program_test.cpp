// SPDX-License-Identifier: GPL-3.0-or-later
// The pellora program itself, as the desktop starts it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "desktop.hpp"
#include "store/data_folder_claim.hpp"

namespace pellora {
namespace {

using testing::kPelloraProgram;

TEST(ShellProgram, WithoutADisplayExitsWith101AndTheReason) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  auto home = testing::make_temp_folder("no-display");
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  auto result = testing::run_program(kPelloraProgram, {});
  EXPECT_TRUE(result.status.exited);
  EXPECT_EQ(result.status.code, 101);
  EXPECT_EQ(result.err,
            "error while running Pellora: failed to initialize GTK: cannot open display\n");
  EXPECT_EQ(result.out, "");
  // Start-up wrote nothing.
  EXPECT_TRUE(std::filesystem::is_empty(home));
  std::filesystem::remove_all(home);
}

// Another Pellora (here the test itself) holds the data folder and no session
// bus can hand the start over to it: the program ends before it opens a
// window, and says why.
TEST(ShellProgram, WhileAnotherHoldsTheDataFolderExitsWith101AndSaysSo) {
  setenv("DISPLAY", testing::PrivateDesktop::get().display().c_str(), 1);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  auto home = testing::make_temp_folder("second-launch");
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  auto claim = claim_data_folder(home / "data" / "pellora");
  ASSERT_TRUE(claim) << claim.error();
  auto result = testing::run_program(kPelloraProgram, {});
  EXPECT_TRUE(result.status.exited);
  EXPECT_EQ(result.status.code, 101);
  EXPECT_EQ(result.err,
            "error while running Pellora: Pellora is already running with the data folder " +
                (home / "data" / "pellora").string() + "\n");
  EXPECT_EQ(result.out, "");
  std::filesystem::remove_all(home);
}

// Answered before any window or data folder is looked at: no display needed.
TEST(ShellProgram, HelpAndVersionPrintAndEndWith0AndOtherArgumentsWith2) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_starts;
    std::string err;
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: pellora [URL…]\n", ""},
      {{"--version"}, 0, "Pellora 0.1.0\n", ""},
      {{"ftp://videos.test/1"},
       2,
       "",
       "pellora: \"ftp://videos.test/1\" is not an http or https address\n"},
      {{"https://videos.test/1", "/home/ada/clip.mp4"},
       2,
       "",
       "pellora: \"/home/ada/clip.mp4\" is not an http or https address\n"},
      {{"--fullscreen"}, 2, "", "pellora: unknown option --fullscreen (see pellora --help)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto result = testing::run_program(kPelloraProgram, c.args);
    EXPECT_TRUE(result.status.exited);
    EXPECT_EQ(result.status.code, c.status);
    EXPECT_TRUE(result.out.starts_with(c.out_starts)) << result.out;
    if (c.out_starts.empty()) {
      EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(result.err, c.err);
  }
}

}  // namespace
}  // namespace pellora
