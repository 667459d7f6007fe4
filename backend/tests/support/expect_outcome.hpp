// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <string>

namespace pellora::testing {

// Checks a fallible result against a table row: success when `error` is
// empty, otherwise exactly that error text.
template <class T>
void expect_outcome(const std::expected<T, std::string>& result, const std::string& error) {
  if (error.empty()) {
    EXPECT_TRUE(result.has_value()) << result.error();
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), error);
  }
}

}  // namespace pellora::testing
