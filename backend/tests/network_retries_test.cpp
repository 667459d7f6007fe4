// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/network_retries.hpp"

#include <gtest/gtest.h>

#include <future>

namespace pellora {
namespace {

using namespace std::chrono_literals;

// A retry that opens a gate the test waits on.
struct Gate {
  std::promise<std::vector<std::string>> opened;
  std::future<std::vector<std::string>> tried = opened.get_future();
  NetworkRetries::Retry retry() {
    return [this](const std::vector<std::string>& ids) { opened.set_value(ids); };
  }
  bool opened_within(std::chrono::milliseconds limit) {
    return tried.wait_for(limit) == std::future_status::ready;
  }
};

TEST(NetworkRetries, WaitsTenSecondsThenAMinuteThenFiveAndThenGivesUp) {
  NetworkRetries retries;
  const std::chrono::milliseconds expected[] = {10s, 1min, 5min};
  for (auto wait : expected) {
    ASSERT_EQ(retries.next_wait("1"), wait);
    retries.wait("1", wait, nullptr);
    EXPECT_TRUE(retries.waiting("1"));
  }
  EXPECT_EQ(retries.next_wait("1"), std::nullopt);
  // Another download has its own tries.
  EXPECT_EQ(retries.next_wait("2"), 10s);
  retries.forget("1");
  EXPECT_FALSE(retries.waiting("1"));
  EXPECT_EQ(retries.next_wait("1"), 10s);
}

TEST(NetworkRetries, TriesAgainWhenTheWaitEnds) {
  NetworkRetries retries;
  Gate gate;
  retries.wait("1", 20ms, gate.retry());
  ASSERT_TRUE(gate.opened_within(10s));
  EXPECT_EQ(gate.tried.get(), std::vector<std::string>{"1"});
  // Its try runs: it no longer waits, and its next wait is the second.
  EXPECT_FALSE(retries.waiting("1"));
  EXPECT_EQ(retries.next_wait("1"), 1min);
}

TEST(NetworkRetries, TheNetworkComingBackEndsEveryWaitAtOnce) {
  NetworkRetries retries;
  Gate first, second;
  retries.wait("1", 1h, first.retry());
  retries.wait("2", 1h, second.retry());
  retries.network_back();
  EXPECT_TRUE(first.opened_within(10s));
  EXPECT_TRUE(second.opened_within(10s));
}

TEST(NetworkRetries, AForgottenOrClosedWaitIsNeverTried) {
  NetworkRetries retries;
  Gate forgotten, closed, control;
  retries.wait("1", 1h, forgotten.retry());
  retries.forget("1");
  // A later wait that ends proves the timer passed over the forgotten one.
  retries.wait("2", 1ms, control.retry());
  ASSERT_TRUE(control.opened_within(10s));
  retries.network_back();
  retries.wait("3", 1h, closed.retry());
  retries.close();
  retries.network_back();
  EXPECT_FALSE(retries.waiting("3"));
  EXPECT_EQ(retries.next_wait("3"), std::nullopt);
  retries.wait("4", 0ms, closed.retry());
  EXPECT_FALSE(retries.waiting("4"));
  // close() joined the timer: nothing can open these any more.
  EXPECT_FALSE(forgotten.opened_within(0ms));
  EXPECT_FALSE(closed.opened_within(0ms));
}

}  // namespace
}  // namespace pellora
