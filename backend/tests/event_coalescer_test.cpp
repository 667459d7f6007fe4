// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/event_coalescer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellora {
namespace {

constexpr const char* kUpdated = "download-updated";

QueuedEvent updated(const std::string& payload) { return {kUpdated, payload}; }

TEST(EventCoalescer, TheNewestStepOfEachKeyGoesInTheOrderKeysWereFirstHeld) {
  EventCoalescer held;
  EXPECT_TRUE(held.hold(kUpdated, "a", "a 10%"));  // a hold begins
  EXPECT_FALSE(held.hold(kUpdated, "b", "b 5%"));
  EXPECT_FALSE(held.hold(kUpdated, "a", "a 11%"));
  EXPECT_FALSE(held.hold(kUpdated, "a", "a 12%"));
  // The same key in another event is another step.
  EXPECT_FALSE(held.hold("tool-progress", "a", "tool 40"));
  EXPECT_TRUE(held.holding());

  EXPECT_EQ(held.flush(), (std::vector<QueuedEvent>{
                              updated("a 12%"), updated("b 5%"), {"tool-progress", "tool 40"}}));
  EXPECT_FALSE(held.holding());
  EXPECT_TRUE(held.flush().empty());
  EXPECT_TRUE(held.hold(kUpdated, "b", "b 6%"));  // the next hold begins afresh
}

// Whatever is not a step goes at once, with the held steps ahead of it: a
// status change, a new entry, the final state, or any other event.
TEST(EventCoalescer, AnythingElseGoesAtOnceBehindTheHeldSteps) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;  // "key payload", held in this order
    QueuedEvent event;
    std::vector<QueuedEvent> sent;
  };
  const std::vector<Case> cases = {
      {"nothing held", {}, updated("a complete"), {updated("a complete")}},
      {"final state of a held key",
       {"a a 97%", "b b 30%", "a a 99%"},
       updated("a complete"),
       {updated("a 99%"), updated("b 30%"), updated("a complete")}},
      {"status change of another key",
       {"a a 50%"},
       updated("c paused"),
       {updated("a 50%"), updated("c paused")}},
      {"another event",
       {"a a 50%"},
       {"addresses-opened", "[]"},
       {updated("a 50%"), {"addresses-opened", "[]"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EventCoalescer held;
    for (const std::string& step : c.steps) {
      auto space = step.find(' ');
      held.hold(kUpdated, step.substr(0, space), step.substr(space + 1));
    }
    EXPECT_EQ(held.pass(c.event.event, c.event.payload_json), c.sent);
    // Nothing is left behind to trail the change.
    EXPECT_FALSE(held.holding());
    EXPECT_TRUE(held.flush().empty());
  }
}

}  // namespace
}  // namespace pellora
