// SPDX-License-Identifier: GPL-3.0-or-later
// What happens once the queue is done: the countdown, its end, its Cancel,
// and what the page is told; the download that ends the queue starts it.
#include "downloads/when_done.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "support/ui_queue.hpp"

namespace pellora {
namespace {

using namespace std::chrono_literals;
using testing::RecordingEvents;

struct Calls {
  std::mutex mutex;
  std::vector<WhenDoneAction> actions;
  std::string refusal;  // the answer, "" for success
  std::vector<WhenDoneAction> taken() {
    std::lock_guard lock(mutex);
    return actions;
  }
};

std::vector<std::string> told(RecordingEvents& events) {
  std::vector<std::string> payloads;
  for (const auto& event : events.events())
    if (event.name == "when-done") payloads.push_back(event.payload);
  return payloads;
}

class WhenDoneTest : public ::testing::Test {
 protected:
  void connect(WhenDone& when_done) {
    when_done.connect(events, [this](WhenDoneAction action) -> std::expected<void, std::string> {
      std::lock_guard lock(calls.mutex);
      calls.actions.push_back(action);
      if (!calls.refusal.empty()) return std::unexpected(calls.refusal);
      return {};
    });
  }
  std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
  Calls calls;
};

TEST_F(WhenDoneTest, TheChoiceIsCarriedOutOnceTheCountdownRunsOutAndIsNothingAgain) {
  WhenDone when_done(50ms);
  connect(when_done);
  EXPECT_EQ(when_done.chosen(), WhenDoneAction::nothing);
  when_done.choose(WhenDoneAction::suspend);
  when_done.queue_done();
  when_done.queue_done();  // one countdown at a time
  ASSERT_TRUE(when_done.wait_for_countdowns(1, 10s));
  EXPECT_EQ(calls.taken(), std::vector{WhenDoneAction::suspend});
  EXPECT_EQ(when_done.chosen(), WhenDoneAction::nothing);
  EXPECT_EQ(told(*events), (std::vector<std::string>{
                               R"({"action":"suspend","error":null,"seconds":null})",
                               R"({"action":"suspend","error":null,"seconds":1})",
                               R"({"action":"nothing","error":null,"seconds":null})",
                           }));
  // Nothing chosen now: the next end of the queue starts nothing.
  when_done.queue_done();
  EXPECT_EQ(told(*events).size(), 3u);
  EXPECT_EQ(when_done.countdowns_ended(), 1u);
}

TEST_F(WhenDoneTest, CancelEndsTheCountdownAndNothingIsCarriedOut) {
  // Far longer than the test: only the Cancel can end it.
  WhenDone when_done(1h);
  connect(when_done);
  when_done.choose(WhenDoneAction::poweroff);
  when_done.queue_done();
  when_done.choose(WhenDoneAction::nothing);
  ASSERT_TRUE(when_done.wait_for_countdowns(1, 10s));
  EXPECT_TRUE(calls.taken().empty());
  EXPECT_EQ(told(*events), (std::vector<std::string>{
                               R"({"action":"poweroff","error":null,"seconds":null})",
                               R"({"action":"poweroff","error":null,"seconds":3600})",
                               R"({"action":"nothing","error":null,"seconds":null})",
                           }));
  // A new choice waits for the next end of the queue.
  when_done.choose(WhenDoneAction::quit);
  EXPECT_EQ(when_done.countdowns_ended(), 1u);
  EXPECT_TRUE(calls.taken().empty());
}

TEST_F(WhenDoneTest, ARefusalIsToldInOneLine) {
  WhenDone when_done(10ms);
  calls.refusal = "The computer did not suspend: Access denied";
  connect(when_done);
  when_done.choose(WhenDoneAction::suspend);
  when_done.queue_done();
  ASSERT_TRUE(when_done.wait_for_countdowns(1, 10s));
  EXPECT_EQ(
      told(*events).back(),
      R"({"action":"nothing","error":"The computer did not suspend: Access denied","seconds":null})");
}

TEST_F(WhenDoneTest, NothingChosenStartsNoCountdown) {
  WhenDone when_done(10ms);
  connect(when_done);
  when_done.queue_done();
  EXPECT_TRUE(told(*events).empty());
  // Without the countdown's thread (a state nothing connected) nothing starts either.
  WhenDone unconnected(10ms);
  unconnected.choose(WhenDoneAction::quit);
  unconnected.queue_done();
  EXPECT_EQ(unconnected.countdowns_ended(), 0u);
}

TEST(WhenDoneNames, EachActionByItsName) {
  for (const auto action : {WhenDoneAction::nothing, WhenDoneAction::quit, WhenDoneAction::suspend,
                            WhenDoneAction::poweroff})
    EXPECT_EQ(when_done_action(when_done_name(action)), action);
  EXPECT_EQ(when_done_name(WhenDoneAction::poweroff), "poweroff");
  for (const auto* name : {"", "Suspend", "hibernate", "power-off", "nothing "})
    EXPECT_EQ(when_done_action(name), std::nullopt) << name;
}

}  // namespace
}  // namespace pellora
