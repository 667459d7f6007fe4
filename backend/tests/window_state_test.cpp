// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/window_state.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace pellora {
namespace {

// Checks that a saved window height is read back, that a later save replaces the earlier value,
// and that a file without a usable whole-number height loads as no height at all.
TEST(WindowState, TheHeightComesBackAndAnUnusableFileGivesNone) {
  testing::TempDir dir;
  // The test never creates this folder itself, so the first save has to succeed without that.
  const auto data_dir = dir.path() / "data";
  EXPECT_EQ(load_window_height(data_dir), std::nullopt);  // never written

  ASSERT_TRUE(save_window_height(data_dir, 812));
  EXPECT_EQ(load_window_height(data_dir), 812);
  ASSERT_TRUE(save_window_height(data_dir, 640));
  EXPECT_EQ(load_window_height(data_dir), 640);

  const struct {
    const char* text;
    std::optional<int> height;
  } cases[] = {
      {R"({"height": 900, "width": 1})", 900},  // unknown keys are ignored
      {R"({"height": 0})", std::nullopt},
      {R"({"height": -5})", std::nullopt},
      {R"({"height": 99999})", std::nullopt},
      {R"({"height": 7.5})", std::nullopt},
      {R"({"height": "800"})", std::nullopt},
      {R"({})", std::nullopt},
      {R"([800])", std::nullopt},
      {"{\"height\": 8", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case overwrites the same file, so a stale 900 from the first case would fail the
    // second.
    testing::write_text_file(data_dir / kWindowStateFile, c.text);
    EXPECT_EQ(load_window_height(data_dir), c.height);
  }
}

}  // namespace
}  // namespace pellora
