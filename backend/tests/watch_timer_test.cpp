// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/watch_timer.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "commands/commands.hpp"
#include "core/unique_fd.hpp"
#include "downloads/session.hpp"
#include "downloads/watches.hpp"
#include "store/store.hpp"
#include "support/app_harness.hpp"
#include "support/wait.hpp"

namespace pellora {
namespace {

using testing::ScopedEnv;
using testing::write_text_file;

// A stand-in yt-dlp whose listing of ".../<name>" notes its start and then
// waits until the test opens and closes the FIFO "gate-<name>".
constexpr const char* kGatedListing = R"sh(#!/bin/sh
[ "$1" = --version ] && { echo 2025.01.15; exit 0; }
here=$(dirname "$0")
for url; do :; done
name=${url##*/}
echo "$name" >> "$here/starts"
cat "$here/gate-$name" > /dev/null
echo '{"_type":"playlist","title":"Feed","entries":[]}'
)sh";

TEST(WatchOrder, DueWatchesComeTheLongestOverdueFirst) {
  auto watch = [](const char* id, std::optional<std::uint64_t> checked, std::uint64_t hours) {
    Watch w;
    w.id = id;
    w.last_checked_at = checked;
    w.every_hours = hours;
    return w;
  };
  // With hours as 3600 seconds, "later" is due at 13600, "hourly" at 4600 and "daily" at 86400.
  // "never" has no last check and is due from the start. The list is deliberately not in due
  // order, so the sorting shows.
  const std::vector<Watch> watches = {watch("later", 10000, 1), watch("never", std::nullopt, 6),
                                      watch("hourly", 1000, 1), watch("daily", 0, 24)};
  // At 4600 "hourly" is due to the second, which shows that the limit itself counts as due.
  EXPECT_EQ(downloads::due_watches(watches, 1000 + 3600),
            (std::vector<std::string>{"never", "hourly"}));
  // All four are due now and come by due time, not by last check: "daily" was checked before
  // "hourly" but fell due last.
  EXPECT_EQ(downloads::due_watches(watches, 86400),
            (std::vector<std::string>{"never", "hourly", "later", "daily"}));
}

class WatchTimerGate : public ::testing::Test,
                       protected testing::PrivateHome,
                       protected testing::CommandHarness {
 protected:
  // The listing script needs dirname and cat, which are looked up on this path.
  ScopedEnv path{"PATH", "/usr/bin:/bin"};

  // The script and the settings are in place before start_program, so the program finds both when
  // it starts.
  void SetUp() override {
    write_text_file(data_dir / "yt-dlp", kGatedListing, /*executable=*/true);
    ASSERT_TRUE(save_settings(data_dir, {false, (root / "videos").string(), false, "chrome"}));
    start_program();
  }

  // Adds a watch that has never been checked, and so is due at once, straight to the shared list.
  // Nothing is saved to disk, which the quit test relies on.
  void watch(const std::string& name) {
    Watch w;
    w.id = name;
    w.url = "https://www.example.com/" + name;
    w.options = {"best", "mp4"};
    // The FIFO must exist before the watch is visible in the list; without it the script's cat
    // would fail at once and the listing would not wait.
    ASSERT_EQ(::mkfifo((data_dir / ("gate-" + name)).c_str(), 0600), 0);
    std::lock_guard lock(shared_state()->watches->mutex);
    shared_state()->watches->watches.push_back(std::move(w));
  }

  // Lets the waiting listing of `name` end.
  void open_gate(const std::string& name) {
    // Opening a FIFO for writing blocks until a reader has it open, so this also waits for the
    // script to reach its cat. Closing the descriptor at the end of the scope gives cat its end of
    // file. Call it once for each started listing, or it waits for a reader that never comes.
    UniqueFd gate(::open((data_dir / ("gate-" + name)).c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(gate);
  }

  // One name for each start, in order, with repeats kept. Before the first start the file is
  // missing and the list is empty.
  std::vector<std::string> starts() {
    std::vector<std::string> names;
    std::ifstream in(data_dir / "starts");
    for (std::string name; std::getline(in, name);) names.push_back(name);
    return names;
  }

  bool checked(const std::string& id) {
    for (const auto& w : downloads::current_watches(state()))
      if (w.id == id) return w.last_checked_at.has_value();
    return false;
  }
};

TEST_F(WatchTimerGate, AtMostTwoChecksRunAtOnceAndEachWatchOnce) {
  // All three are listed before the timer exists, so they are due together and only the limit can
  // hold one back.
  for (auto name : {"one", "two", "three"}) watch(name);
  downloads::WatchTimer timer(commands::download_services(context()));
  ASSERT_TRUE(testing::wait_until([&] { return starts().size() >= 2; }));
  // Which two start first is not assumed; the names are read back and used to choose the gate to
  // open.
  auto first = starts();
  ASSERT_EQ(first.size(), 2u);
  // The third starts only once one of the two has ended.
  open_gate(first[0]);
  ASSERT_TRUE(testing::wait_until([&] { return starts().size() >= 3; }));
  // The gate of first[0] is skipped because its reader is gone and opening it again would block.
  for (const auto& name : starts())
    if (name != first[0]) open_gate(name);
  ASSERT_TRUE(ui.run_until([&] { return checked("one") && checked("two") && checked("three"); }));
  timer.stop();
  runtime.wait_idle();
  // Read after the timer has stopped and the runtime is idle, so a watch checked twice would show
  // here as an extra name.
  auto all = starts();
  std::ranges::sort(all);
  EXPECT_EQ(all, (std::vector<std::string>{"one", "three", "two"}));
}

// A quit does not wait for a long listing: it is stopped, and the watch
// stays as it was, to be checked at the next start.
TEST_F(WatchTimerGate, AQuitStopsARunningCheckAndLeavesTheWatchAsItWas) {
  watch("one");
  auto answer = send("check_watch", {{"id", "one"}});
  // Waits until the script is running, so that the shutdown meets a check in progress and not one
  // still to start.
  ASSERT_TRUE(testing::wait_until([&] { return starts().size() == 1; }));
  downloads::shut_down(*shared_state());
  // The gate is never opened, so the answer can come only because the shutdown ended the listing.
  ASSERT_TRUE(ui.run_until([&] { return answer->has_value(); }));
  // The first star opens the optional that says an answer came; the second reaches the result,
  // which must be an error.
  EXPECT_FALSE(**answer);
  const auto watches = downloads::current_watches(state());
  ASSERT_EQ(watches.size(), 1u);
  // With neither a time nor an error recorded, the watch is still due at once.
  EXPECT_EQ(watches[0].last_checked_at, std::nullopt);
  EXPECT_EQ(watches[0].last_error, std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(data_dir / "watches.json"));
}

}  // namespace
}  // namespace pellora
