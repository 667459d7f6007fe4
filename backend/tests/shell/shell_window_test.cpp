// SPDX-License-Identifier: GPL-3.0-or-later
// The window as the desktop sees it, and moving it by its drag regions.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <ranges>

#include "desktop.hpp"
#include "harness.hpp"
#include "support/wait.hpp"

namespace pellora {
namespace {

using namespace std::chrono_literals;

using testing::at;
using testing::origin_of;
using testing::run_beside_main_loop;
using testing::xdotool;

TEST(ShellWindow, APressOnTheBarMovesTheWindowAndOnAChildOfItDoesNot) {
  testing::ShellHarness harness(testing::test_page_options());
  GtkWindow* window = harness.shell().window();
  auto [x, y] = origin_of(window);

  // The brand's text: the page gets the press, the window stays.
  xdotool("mousemove " + at(x + 200, y + 20) + " mousedown 1");
  ASSERT_TRUE(harness.wait_for("return seen.presses.includes('brand-text:1')"));
  xdotool("mousemove " + at(x + 250, y + 90) + " mouseup 1");
  // A round trip after the press: any message the press caused came first.
  ASSERT_EQ(harness.evaluate("return await pellora.invoke('get_app_state').then(() => true)"),
            "true");
  EXPECT_EQ(harness.operations, std::vector<std::string>{});
  EXPECT_EQ(origin_of(window), std::make_pair(x, y));

  // The bar itself: the window follows the pointer; the page never sees the press.
  xdotool("mousemove " + at(x + 50, y + 20) + " mousedown 1");
  ASSERT_TRUE(testing::spin_until([&] { return !harness.operations.empty(); }));
  EXPECT_EQ(harness.operations, std::vector<std::string>{"window.startDragging"});
  xdotool("mousemove " + at(x + 100, y + 90) + " mouseup 1");
  EXPECT_TRUE(testing::spin_until([&] {
    return origin_of(window) == std::make_pair(x + 50, y + 70);
  })) << origin_of(window).first
      << "," << origin_of(window).second;
  EXPECT_EQ(harness.evaluate("return seen.presses"), R"(["brand-text:1"])");
}

TEST(ShellWindow, ADoublePressOnTheBarAsksToToggleMaximize) {
  testing::ShellHarness harness(testing::test_page_options());
  auto [x, y] = origin_of(harness.shell().window());
  run_beside_main_loop("xdotool", {"mousemove", std::to_string(x + 50), std::to_string(y + 20),
                                   "click", "--repeat", "2", "--delay", "80", "1"});
  EXPECT_TRUE(testing::spin_until(
      [&] { return std::ranges::count(harness.operations, "window.toggleMaximize") == 1; }, 5s))
      << ::testing::PrintToString(harness.operations) << harness.evaluate("return seen.presses");
}

// The lines of a tool's answer that start with one of `keys`, trimmed.
std::vector<std::string> lines_starting(const std::string& text,
                                        std::initializer_list<std::string_view> keys) {
  std::vector<std::string> found;
  for (auto part : std::views::split(std::string_view(text), '\n')) {
    std::string_view line(part.begin(), part.end());
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    for (auto key : keys)
      if (line.starts_with(key)) found.emplace_back(line);
  }
  return found;
}

TEST(ShellWindow, TheProgramOpensOneFramelessCentredWindowAndEndsWhenItCloses) {
  testing::PrivateDesktop::get();
  auto program = ChildProcess::spawn(testing::kPelloraProgram, {});
  ASSERT_TRUE(program) << program.error();

  std::vector<std::string> windows;
  ASSERT_TRUE(testing::wait_until([&] { return !(windows = testing::pellora_windows()).empty(); }));
  ASSERT_EQ(windows.size(), 1u) << "more than one window: " << ::testing::PrintToString(windows);
  const std::string& window = windows.front();

  auto info = testing::run_program("xwininfo", {"-id", window});
  // A 1280x1024 screen: centred is (1280 - 420) / 2 and (1024 - 680) / 2.
  EXPECT_EQ(lines_starting(info.out, {"Absolute upper-left", "Width:", "Height:"}),
            (std::vector<std::string>{"Absolute upper-left X:  430", "Absolute upper-left Y:  172",
                                      "Width: 420", "Height: 680"}));
  auto properties = testing::run_program(
      "xprop", {"-id", window, "_NET_WM_NAME", "WM_CLASS", "_MOTIF_WM_HINTS", "WM_NORMAL_HINTS"});
  EXPECT_EQ(
      lines_starting(properties.out, {"_NET_WM_NAME", "WM_CLASS", "_MOTIF_WM_HINTS",
                                      "program specified minimum", "program specified maximum"}),
      (std::vector<std::string>{
          R"(_NET_WM_NAME(UTF8_STRING) = "Pellora")",
          R"(WM_CLASS(STRING) = "io.pellora.Pellora", "Pellora")",
          // Decorations flag set, no decorations: no frame from the desktop.
          "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0, 0x0, 0x0",
          "program specified minimum size: 420 by 600",
          "program specified maximum size: 420 by 32767",
      }));

  testing::request_close(std::stoul(window));
  std::optional<ExitStatus> status;
  ASSERT_TRUE(testing::wait_until([&] { return (status = program->try_wait()).has_value(); }));
  EXPECT_TRUE(status->success());
}

// A logout or a kill ends the program as closing the window does.
TEST(ShellWindow, QuitSignalsEndTheProgramCleanly) {
  testing::PrivateDesktop::get();
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    auto program = ChildProcess::spawn(testing::kPelloraProgram, {});
    ASSERT_TRUE(program) << program.error();
    ASSERT_TRUE(testing::wait_until([] { return !testing::pellora_windows().empty(); }));
    ASSERT_EQ(::kill(program->pid(), signal), 0);
    std::optional<ExitStatus> status;
    ASSERT_TRUE(testing::wait_until([&] { return (status = program->try_wait()).has_value(); }));
    EXPECT_TRUE(status->success());
  }
}

}  // namespace
}  // namespace pellora
