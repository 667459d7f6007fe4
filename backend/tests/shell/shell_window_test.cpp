// The window as the desktop sees it, and moving it by its drag regions.
#include <gtest/gtest.h>

#include <algorithm>
#include <ranges>
#include <thread>

#include "desktop.hpp"
#include "harness.hpp"

namespace pellora {
namespace {

using namespace std::chrono_literals;

// Runs a program to its end while the GTK main loop goes on.
void run_beside_main_loop(const std::string& program, const std::vector<std::string>& args) {
  auto child = ChildProcess::spawn(program, args);
  ASSERT_TRUE(child) << child.error();
  std::optional<ExitStatus> status;
  ASSERT_TRUE(testing::spin_until([&] { return (status = child->try_wait()).has_value(); }));
  ASSERT_TRUE(status->success()) << program;
}

std::pair<int, int> origin_of(GtkWindow* window) {
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window)), &x, &y);
  return {x, y};
}

ShellOptions test_options() {
  ShellOptions options;
  options.config = *embedded_shell_config(test_page_assets());
  options.state = create_state(testing::PrivateDesktop::get().data_home() / "pellora");
  return options;
}

std::string at(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

TEST(ShellWindow, APressOnTheBarMovesTheWindowAndOnAChildOfItDoesNot) {
  testing::ShellHarness harness(test_options());
  GtkWindow* window = harness.shell().window();
  auto [x, y] = origin_of(window);
  auto xdotool = [](const std::string& line) {
    std::vector<std::string> args;
    for (auto word : std::views::split(std::string_view(line), ' ')) args.emplace_back(word.begin(), word.end());
    run_beside_main_loop("xdotool", args);
  };

  // The brand's text: the page gets the press, the window stays.
  xdotool("mousemove " + at(x + 200, y + 20) + " mousedown 1");
  ASSERT_TRUE(harness.wait_for("return seen.presses.includes('brand-text:1')"));
  xdotool("mousemove " + at(x + 250, y + 90) + " mouseup 1");
  // A round trip after the press: any message the press caused came first.
  ASSERT_EQ(harness.evaluate("return await pellora.invoke('get_app_state').then(() => true)"), "true");
  EXPECT_EQ(harness.operations, std::vector<std::string>{});
  EXPECT_EQ(origin_of(window), std::make_pair(x, y));

  // The bar itself: the window follows the pointer; the page never sees the press.
  xdotool("mousemove " + at(x + 50, y + 20) + " mousedown 1");
  ASSERT_TRUE(testing::spin_until([&] { return !harness.operations.empty(); }));
  EXPECT_EQ(harness.operations, std::vector<std::string>{"window.startDragging"});
  xdotool("mousemove " + at(x + 100, y + 90) + " mouseup 1");
  EXPECT_TRUE(testing::spin_until([&] { return origin_of(window) == std::make_pair(x + 50, y + 70); }))
      << origin_of(window).first << "," << origin_of(window).second;
  EXPECT_EQ(harness.evaluate("return seen.presses"), R"(["brand-text:1"])");
}

TEST(ShellWindow, ADoublePressOnTheBarAsksToToggleMaximize) {
  testing::ShellHarness harness(test_options());
  auto [x, y] = origin_of(harness.shell().window());
  run_beside_main_loop("xdotool", {"mousemove", std::to_string(x + 50), std::to_string(y + 20), "click",
                                   "--repeat", "2", "--delay", "80", "1"});
  EXPECT_TRUE(testing::spin_until([&] {
    return std::ranges::count(harness.operations, "window.toggleMaximize") == 1;
  }, 5s)) << ::testing::PrintToString(harness.operations) << harness.evaluate("return seen.presses");
}

}  // namespace
}  // namespace pellora
