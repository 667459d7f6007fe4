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

}  // namespace
}  // namespace pellora
