// SPDX-License-Identifier: GPL-3.0-or-later
// The window as a desktop citizen: the bottom resize edge, the desktop's
// colour scheme through the settings portal, no browser habits, and the
// title bar's gaps, in the real window with the real page.
#include <gtest/gtest.h>

#include <algorithm>
#include <ranges>
#include <string>

#include "core/json.hpp"
#include "desktop.hpp"
#include "harness.hpp"
#include "private_bus.hpp"
#include "shell/gobject.hpp"
#include "shell/notifications.hpp"
#include "support/wait.hpp"

namespace pellora {
namespace {

using namespace std::chrono_literals;
using testing::app_options;
using testing::at;
using testing::origin_of;
using testing::xdotool;

std::pair<int, int> size_of(GtkWindow* window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  return {gdk_window_get_width(surface), gdk_window_get_height(surface)};
}

constexpr const char* kDark = "return matchMedia('(prefers-color-scheme: dark)').matches";
constexpr const char* kLight = "return !matchMedia('(prefers-color-scheme: dark)').matches";

bool downloads_screen(testing::ShellHarness& harness) {
  return harness.wait_for("return document.querySelector('.empty-state h3') !== null");
}

// ---- notices of watched sources

// A check that queued new videos says how many, once, in the language's
// plural; one that found none says nothing.
TEST(WatchNotice, ACheckThatQueuedNewVideosSaysHowManyOnce) {
  testing::PrivateBus::get();
  testing::StandInNotifications notifications;
  auto application = adopt(gtk_application_new("io.pellora.Pellora", G_APPLICATION_DEFAULT_FLAGS));
  GError* raw = nullptr;
  ASSERT_TRUE(g_application_register(G_APPLICATION(application.get()), nullptr, &raw))
      << GErrorPtr(raw)->message;
  DownloadNotifier notifier(G_APPLICATION(application.get()));
  notifier.new_videos("Harbour feed", 3);
  notifier.new_videos("Harbour feed", 0);
  notifier.new_videos("Quay", 1);
  notifier.new_videos("Harbour feed", 2);
  testing::PrivateBus::get().settle();
  ASSERT_TRUE(testing::spin_until([&] { return notifications.received.size() >= 3; }));
  testing::PrivateBus::get().settle();
  std::vector<std::string> said;
  for (const auto& notice : notifications.received) said.push_back(notice.summary);
  EXPECT_EQ(said,
            (std::vector<std::string>{"3 new videos from Harbour feed", "1 new video from Quay",
                                      "2 new videos from Harbour feed"}));
}

// ---- the colour scheme

class ColorScheme : public ::testing::TestWithParam<bool> {};

TEST_P(ColorScheme, ThePageFollowsTheDesktopPortalWhileRunning) {
  bool current_portal = GetParam();
  testing::PrivateBus::get();
  testing::StandInPortal portal(1, current_portal);
  testing::ShellHarness harness(app_options());
  EXPECT_TRUE(harness.wait_for(kDark));
  ASSERT_FALSE(portal.calls.empty());
  EXPECT_EQ(portal.calls.front(), std::string(current_portal ? "ReadOne" : "Read") +
                                      " org.freedesktop.appearance color-scheme");
  // Light, dark, then no preference: back to what GTK had (light here).
  portal.set(2);
  EXPECT_TRUE(harness.wait_for(kLight));
  portal.set(1);
  EXPECT_TRUE(harness.wait_for(kDark));
  portal.set(0);
  EXPECT_TRUE(harness.wait_for(kLight));
}

INSTANTIATE_TEST_SUITE_P(Portal, ColorScheme, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "ReadOne" : "ReadOnly"; });

TEST(ColorSchemeWithoutPortal, TheDesktopsGtkPreferenceStays) {
  testing::PrivateBus::get();  // a bus, but no portal on it
  testing::PrivateDesktop::get();
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  testing::ShellHarness harness(app_options());
  ASSERT_TRUE(downloads_screen(harness));
  // A round trip on the bus after the shell's own question has been refused.
  auto* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  g_object_unref(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                             "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                             G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
  g_object_unref(bus);
  EXPECT_EQ(harness.evaluate(kDark), "true");
}

// ---- browser habits

// The labels of the menus on screen, without their mnemonic marks.
std::vector<std::vector<std::string>> menus_on_screen() {
  std::vector<std::vector<std::string>> menus;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    GtkWidget* window = GTK_WIDGET(item->data);
    GtkWidget* child = GTK_IS_BIN(window) ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
    if (!gtk_widget_get_mapped(window) || child == nullptr || !GTK_IS_MENU(child)) continue;
    std::vector<std::string> labels;
    GList* entries = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList* entry = entries; entry != nullptr; entry = entry->next) {
      if (!gtk_widget_get_visible(GTK_WIDGET(entry->data)) ||
          GTK_IS_SEPARATOR_MENU_ITEM(entry->data))
        continue;
      const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(entry->data));
      std::string text = label != nullptr ? label : "";
      std::erase(text, '_');
      labels.push_back(text);
    }
    g_list_free(entries);
    menus.push_back(labels);
  }
  g_list_free(windows);
  return menus;
}

guint g_context_menus = 0;

gboolean count_context_menu(GSignalInvocationHint*, guint, const GValue*, gpointer) {
  ++g_context_menus;
  return TRUE;
}

TEST(BrowserHabits, ARightClickShowsTheEditingMenuInTextFieldsAndNothingElsewhere) {
  testing::ShellHarness harness(app_options());
  ASSERT_TRUE(downloads_screen(harness));
  // Counted as the web view asks for a menu, whatever its handlers decide.
  g_signal_add_emission_hook(g_signal_lookup("context-menu", WEBKIT_TYPE_WEB_VIEW), 0,
                             count_context_menu, nullptr, nullptr);
  auto [x, y] = origin_of(harness.shell().window());
  auto centre = [&](const std::string& selector) {
    auto rect = parse_json_strict(harness.evaluate(
        "const r = document.querySelector('" + selector +
        "').getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]"));
    EXPECT_TRUE(rect) << selector;
    return at(x + static_cast<int>((*rect)[0].get<double>()),
              y + static_cast<int>((*rect)[1].get<double>()));
  };

  for (const char* place : {".empty-state h3", ".titlebar", ".library"}) {
    guint before = g_context_menus;
    xdotool("mousemove " + centre(place) + " click 3");
    ASSERT_TRUE(testing::spin_until([&] { return g_context_menus == before + 1; })) << place;
    EXPECT_EQ(menus_on_screen(), std::vector<std::vector<std::string>>{}) << place;
  }

  guint before = g_context_menus;
  xdotool("mousemove " + centre("input[aria-label=\"Video URL\"]") + " click 3");
  ASSERT_TRUE(testing::spin_until([&] { return g_context_menus == before + 1; }));
  std::vector<std::vector<std::string>> menus;
  EXPECT_TRUE(testing::spin_until([&] { return !(menus = menus_on_screen()).empty(); }));
  EXPECT_EQ(menus, (std::vector<std::vector<std::string>>{{"Cut", "Copy", "Paste", "Select All"}}));
  xdotool("key Escape");
  EXPECT_TRUE(testing::spin_until([&] { return menus_on_screen().empty(); }));
}

bool window_active(testing::ShellHarness& harness) {
  gtk_window_present(harness.shell().window());
  return testing::spin_until([&] { return gtk_window_is_active(harness.shell().window()) != 0; });
}

TEST(BrowserHabits, NoKeyOrCallReloadsOrMovesThroughHistory) {
  testing::ShellHarness harness(app_options());
  ASSERT_TRUE(downloads_screen(harness));
  ASSERT_TRUE(window_active(harness));
  harness.evaluate(
      "window.stayed = true; window.keys = []; addEventListener('keydown', (e) => {"
      "  if (!['Control', 'Shift', 'Alt'].includes(e.key)) window.keys.push(e.key); }, true);"
      "return null");
  xdotool("key F5 ctrl+r ctrl+shift+r alt+Left BackSpace");
  EXPECT_TRUE(harness.wait_for("return window.keys.length === 5"))
      << harness.evaluate("return window.keys");
  webkit_web_view_reload(harness.shell().view());
  webkit_web_view_reload_bypass_cache(harness.shell().view());
  EXPECT_TRUE(testing::spin_until([&] { return harness.shell().refused_loads().size() == 2; }))
      << ::testing::PrintToString(harness.shell().refused_loads());
  EXPECT_EQ(harness.evaluate("return window.stayed === true && location.pathname"), "\"/\"");
}

class CloseKey : public ::testing::TestWithParam<const char*> {};

TEST_P(CloseKey, ClosesTheWindowLikeTheCloseButton) {
  testing::ShellHarness harness(app_options());
  ASSERT_TRUE(downloads_screen(harness));
  ASSERT_TRUE(window_active(harness));
  xdotool(std::string("key ") + GetParam());
  EXPECT_TRUE(testing::spin_until([&] { return harness.closed; }));
}

INSTANTIATE_TEST_SUITE_P(Keys, CloseKey, ::testing::Values("ctrl+q", "ctrl+w"),
                         [](const auto& info) { return info.param[5] == 'q' ? "Q" : "W"; });

// ---- resizing

TEST(ResizeEdge, TheBottomEdgeShowsItsCursorAndResizesTheHeightOnly) {
  testing::ShellHarness harness(app_options());
  ASSERT_TRUE(downloads_screen(harness));
  GtkWindow* window = harness.shell().window();
  auto [x, y] = origin_of(window);
  ASSERT_EQ(size_of(window), std::make_pair(420, 680));

  // Hovering the bottom edge, in the middle and in a corner.
  GdkDevice* pointer =
      gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  auto cursor_at = [&](int px, int py) {
    xdotool("mousemove " + at(px, py));
    GdkCursorType type = GDK_BLANK_CURSOR;
    testing::spin_until(
        [&] {
          GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
          GdkCursor* cursor = under != nullptr ? gdk_window_get_cursor(under) : nullptr;
          type = cursor != nullptr ? gdk_cursor_get_cursor_type(cursor) : GDK_BLANK_CURSOR;
          return type == GDK_BOTTOM_SIDE;
        },
        5s);
    return type;
  };
  EXPECT_EQ(cursor_at(x + 210, y + 677), GDK_BOTTOM_SIDE);
  EXPECT_EQ(cursor_at(x + 1, y + 679), GDK_BOTTOM_SIDE);
  EXPECT_NE(cursor_at(x + 210, y + 600), GDK_BOTTOM_SIDE);

  struct Drag {
    int from_x;  // from the window's left edge, on its bottom row
    int by;      // pointer movement down
    int height;  // the height afterwards
  };
  for (auto drag : {Drag{210, 100, 780}, Drag{1, -60, 720}, Drag{418, -400, 600}}) {
    auto [w, h] = size_of(window);
    int bottom = y + h - 2;
    // Without a window manager GTK drives the resize itself; a release that
    // reaches the server before GTK has taken the pointer ends the drag
    // unseen, so a drag that changed nothing is made once more.
    bool resized = false;
    for (int attempt = 0; attempt < 3 && !resized; ++attempt) {
      xdotool("mousemove " + at(x + drag.from_x, bottom) + " mousedown 1");
      xdotool("mousemove " + at(x + drag.from_x + 30, bottom + drag.by) + " mouseup 1");
      resized = testing::spin_until(
          [&] { return size_of(window) == std::make_pair(420, drag.height); }, 5s);
    }
    EXPECT_TRUE(resized) << drag.from_x << " by " << drag.by << ": " << size_of(window).first << "x"
                         << size_of(window).second << " from " << w;
    EXPECT_EQ(origin_of(window), std::make_pair(x, y));
  }
  // The page fills the new height.
  EXPECT_TRUE(harness.wait_for("return innerHeight === 600"))
      << harness.evaluate("return innerHeight");
}

// ---- the title bar's gaps

TEST(TitleBar, EveryGapMovesTheWindowAndTheControlsAndBrandTextDoNot) {
  testing::ShellHarness harness(app_options());
  ASSERT_TRUE(downloads_screen(harness));
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  harness.evaluate(
      "window.seen = []; addEventListener('mousedown', (e) => seen.push(e.target.tagName), true);"
      "window.ups = 0; addEventListener('mouseup', () => ups++, true); return null");
  // Points from the page's own layout, on the screen.
  auto point = [&](const std::string& expression) {
    auto [x, y] = origin_of(harness.shell().window());
    auto xy = parse_json_strict(
        harness.evaluate("const r = (s) => document.querySelector(s).getBoundingClientRect();"
                         "const mid = (s) => r(s).y + r(s).height / 2; return " +
                         expression));
    EXPECT_TRUE(xy) << expression;
    return at(x + static_cast<int>((*xy)[0].get<double>()),
              y + static_cast<int>((*xy)[1].get<double>()));
  };
  struct Press {
    const char* where;
    bool moves;
  };
  const Press presses[] = {
      {"[r('.traffic-light-close').right + 4, mid('.traffic-light-close')]", true},
      {"[r('.traffic-light-maximize').right + 9, mid('.traffic-lights')]", true},
      {"[r('.traffic-lights').left + 1, r('.titlebar').top + 4]", true},
      {"[(r('.brand').right + r('.icon-button').left) / 2, mid('.brand')]", true},
      {"[r('.brand span').left + 3, mid('.brand span')]", false},
      // Clicked in the end: minimize does nothing without a window manager, and
      // the gear, pressed last, opens the settings screen.
      {"[r('.traffic-light-minimize').left + 6, mid('.traffic-light-minimize')]", false},
      {"[r('.icon-button').left + 17, mid('.icon-button')]", false},
  };
  for (const auto& press : presses) {
    std::string spot = point(press.where);
    std::size_t operations = harness.operations.size();
    std::size_t seen = std::stoul(harness.evaluate("return seen.length"));
    xdotool("mousemove " + spot + " mousedown 1");
    if (press.moves) {
      EXPECT_TRUE(testing::spin_until([&] { return harness.operations.size() > operations; }))
          << press.where;
      if (harness.operations.size() > operations) {
        EXPECT_EQ(harness.operations.back(), "window.startDragging") << press.where;
      }
    } else {
      EXPECT_TRUE(harness.wait_for("return seen.length > " + std::to_string(seen))) << press.where;
      // A round trip: any message the press caused came first.
      harness.evaluate("return await pellora.invoke('get_app_state').then(() => true)");
      EXPECT_EQ(harness.operations.size(), operations) << press.where;
    }
    std::size_t ups = std::stoul(harness.evaluate("return ups"));
    // Let go where it started: the window stays where the points were measured.
    xdotool("mouseup 1");
    // The release may click (minimize), and the page may see it only after a
    // script sent later; once it has, a round trip brings the click's message
    // in before the next press counts the operations. A drag's release is the
    // window's own and never reaches the page.
    if (!press.moves) {
      EXPECT_TRUE(harness.wait_for("return ups > " + std::to_string(ups))) << press.where;
    } else {
      // Without a window manager GTK moves the window under a grab of its own,
      // let go only once it has read the release; a press sent before that
      // would end the move instead of reaching the page. A release that came
      // before the grab leaves it waiting for a motion without the button.
      if (!testing::spin_until([&] { return !gdk_display_device_is_grabbed(display, pointer); },
                               3s)) {
        xdotool("mousemove_relative -- 1 0");
      }
      EXPECT_TRUE(testing::spin_until([&] {
        return !gdk_display_device_is_grabbed(display, pointer);
      })) << press.where;
      gdk_display_sync(display);
    }
    harness.evaluate("return await pellora.invoke('get_app_state').then(() => true)");
  }
}

// ---- one window per desktop session

TEST(OneInstance, ASecondStartBringsTheRunningWindowForwardAndEnds) {
  testing::PrivateBus::get();
  const std::string& program = testing::kPelloraProgram;
  auto first = ChildProcess::spawn(program, {});
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(testing::wait_until([] { return !testing::pellora_windows().empty(); }));
  unsigned long window = std::stoul(testing::pellora_windows().front());

  // The user turns to something else, then starts Pellora again.
  testing::focus_nothing();
  ASSERT_TRUE(testing::wait_until([] { return testing::focused_window() == 0; }));
  auto second = testing::run_program(program, {});
  EXPECT_TRUE(second.status.success()) << second.status.code << second.err;
  EXPECT_EQ(second.out + second.err, "");
  EXPECT_TRUE(testing::wait_until([&] { return testing::focused_window() == window; }))
      << testing::focused_window() << " instead of " << window;
  EXPECT_EQ(testing::pellora_windows().size(), 1u);
  EXPECT_FALSE(first->try_wait().has_value());

  testing::request_close(window);
  std::optional<ExitStatus> status;
  ASSERT_TRUE(testing::wait_until([&] { return (status = first->try_wait()).has_value(); }));
  EXPECT_TRUE(status->success());
}

}  // namespace
}  // namespace pellora
