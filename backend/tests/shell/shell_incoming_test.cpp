// SPDX-License-Identifier: GPL-3.0-or-later
// Addresses that reach the window from outside it: `pellora URL…` for the
// first start and a later one on a private session bus, and the clipboard's
// address offered as the window gains focus, with the real GTK clipboard.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "core/json.hpp"
#include "desktop.hpp"
#include "harness.hpp"
#include "private_bus.hpp"
#include "store/store.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace pellora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Settings that skip the update check, and a stand-in yt-dlp that notes
// every address it is asked to probe, so that an address in the composer
// shows in `asked` as soon as its preview is sought.
void seed_data_folder(const fs::path& data_dir, const fs::path& asked) {
  fs::create_directories(data_dir);
  AppSettings settings;
  settings.always_check_updates = false;
  settings.save_directory = (testing::PrivateDesktop::get().home() / "Videos").string();
  ASSERT_TRUE(save_settings(data_dir, settings));
  {
    std::ofstream script(data_dir / "yt-dlp", std::ios::trunc);
    script << "#!/bin/sh\n"
              "[ \"$1\" = --version ] && { echo 2025.01.15; exit 0; }\n"
              "for address; do :; done\n"
              "printf '%s\\n' \"$address\" >> '"
           << asked.string() << "'\necho 'ERROR: no video here' >&2\nexit 1\n";
  }
  fs::permissions(data_dir / "yt-dlp", fs::perms::owner_all | fs::perms::group_read |
                                           fs::perms::group_exec | fs::perms::others_read |
                                           fs::perms::others_exec);
}

// The first start's addresses reach its page, whose preview is sought for
// them; a second start hands its own to the running window, which comes
// forward, and ends at once.
TEST(CommandLineAddresses, TheFirstStartShowsThemAndASecondHandsThemToTheRunningWindow) {
  testing::PrivateBus::get();
  auto& desktop = testing::PrivateDesktop::get();
  fs::path log = desktop.root() / "probed.log";
  ASSERT_NO_FATAL_FAILURE(seed_data_folder(desktop.data_home() / "pellora", log));
  auto asked = [&](const std::string& address) {
    return testing::wait_until([&] {
      std::ifstream in(log);
      for (std::string line; std::getline(in, line);)
        if (line == address) return true;
      return false;
    });
  };
  const std::string first_address = "https://videos.test/watch?v=1&t=2";
  const std::string second_address = "http://videos.test/clip#ünï";

  auto first = ChildProcess::spawn(testing::kPelloraProgram, {first_address});
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(testing::wait_until([] { return !testing::pellora_windows().empty(); }));
  unsigned long window = std::stoul(testing::pellora_windows().front());
  EXPECT_TRUE(asked(first_address)) << testing::read_text_file(log);

  testing::focus_nothing();
  ASSERT_TRUE(testing::wait_until([] { return testing::focused_window() == 0; }));
  auto second = testing::run_program(testing::kPelloraProgram, {second_address});
  EXPECT_TRUE(second.status.success()) << second.status.code << second.err;
  EXPECT_EQ(second.out + second.err, "");
  // yt-dlp is given the address as the URL parser writes it.
  EXPECT_TRUE(asked("http://videos.test/clip#%C3%BCn%C3%AF")) << testing::read_text_file(log);
  EXPECT_TRUE(testing::wait_until([&] { return testing::focused_window() == window; }))
      << testing::focused_window() << " instead of " << window;
  EXPECT_EQ(testing::pellora_windows().size(), 1u);
  EXPECT_FALSE(first->try_wait().has_value());

  // A refused address never reaches the running window.
  auto refused = testing::run_program(testing::kPelloraProgram, {"file:///etc/passwd"});
  EXPECT_EQ(refused.status.code, 2);

  testing::request_close(window);
  std::optional<ExitStatus> status;
  ASSERT_TRUE(testing::wait_until([&] { return (status = first->try_wait()).has_value(); }));
  EXPECT_TRUE(status->success());
}

class Incoming : public ::testing::Test, protected testing::PageFixture {
 protected:
  bool downloads_screen() {
    return page_shows("textOf('.empty-state h3') !== null || cards().length > 0");
  }
  bool active() { return gtk_window_is_active(app->shell().window()) != 0; }
  // As a window manager gives the focus on a click. gtk_window_present would
  // date the request by the last key sent, older than the focus's last change.
  void focus_window() {
    gdk_window_focus(gtk_widget_get_window(GTK_WIDGET(app->shell().window())), GDK_CURRENT_TIME);
    ASSERT_TRUE(testing::spin_until([&] { return active(); }));
  }
  void unfocus_window() {
    testing::focus_nothing();
    ASSERT_TRUE(testing::spin_until([&] { return !active(); }));
  }
};

TEST_F(Incoming, AddressesHandedToTheRunningWindowFillTheComposer) {
  seed_settings();
  app.emplace(testing::app_options());
  ASSERT_TRUE(downloads_screen());
  page("press('Open settings')");
  app->shell().open_addresses({"https://videos.test/watch?v=1"});
  EXPECT_TRUE(page_shows("control('Video URL')?.value === 'https://videos.test/watch?v=1'"));
  app->shell().open_addresses({"https://videos.test/a", "http://videos.test/b"});
  EXPECT_TRUE(
      page_shows("control('Video URL').value === 'https://videos.test/a http://videos.test/b'"));
}

// The clipboard as another program would hold it, counting each time it is read.
struct ClipboardOwner {
  std::string text;
  int reads = 0;

  void own() {
    static const GtkTargetEntry targets[] = {
        {const_cast<gchar*>("UTF8_STRING"), 0, 0},
        {const_cast<gchar*>("text/plain;charset=utf-8"), 0, 0},
    };
    ASSERT_TRUE(gtk_clipboard_set_with_data(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets, G_N_ELEMENTS(targets),
        [](GtkClipboard*, GtkSelectionData* data, guint, gpointer owner) {
          auto* self = static_cast<ClipboardOwner*>(owner);
          ++self->reads;
          gtk_selection_data_set_text(data, self->text.c_str(), -1);
        },
        nullptr, this));
  }
  ~ClipboardOwner() { gtk_clipboard_clear(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)); }
};

TEST_F(Incoming, TheClipboardsAddressIsOfferedAsTheWindowGainsFocusAndReadOnlyThen) {
  seed_settings();
  DownloadItem known;
  known.id = "id-known";
  known.url = "https://videos.test/known";
  known.title = "Known";
  known.status = DownloadStatus::complete;
  ASSERT_TRUE(persist_downloads(data_dir, {known}));
  app.emplace(testing::app_options());
  ASSERT_TRUE(downloads_screen());
  const std::string chip = "textOf('.clipboard-chip')";

  ASSERT_NO_FATAL_FAILURE(unfocus_window());
  ClipboardOwner clipboard{"https://www.videos.test/watch?v=42"};
  ASSERT_NO_FATAL_FAILURE(clipboard.own());
  // A round trip through the page and the main loop: nothing read meanwhile.
  EXPECT_EQ(page("return " + chip), "null");
  EXPECT_EQ(clipboard.reads, 0);

  ASSERT_NO_FATAL_FAILURE(focus_window());
  ASSERT_TRUE(page_shows(chip + " === 'Paste videos.test/watch?v=42'")) << page("return " + chip);
  EXPECT_EQ(clipboard.reads, 1);
  // Enter on the chip fills the field, and the chip goes.
  page("document.querySelector('.clipboard-chip').focus()");
  testing::xdotool("key Return");
  EXPECT_TRUE(page_shows("control('Video URL').value === 'https://www.videos.test/watch?v=42' && " +
                         chip + " === null"));
  // Focus stayed: no further read, however long that took.
  EXPECT_EQ(clipboard.reads, 1);

  // What is no address to offer, or one already downloaded, is read but not offered.
  for (const char* text : {"https://videos.test/known", "see https://videos.test/1",
                           "https://videos.test/1 https://videos.test/2", "file:///etc/passwd"}) {
    SCOPED_TRACE(text);
    page("type('Video URL', '')");
    ASSERT_NO_FATAL_FAILURE(unfocus_window());
    int reads = clipboard.reads;
    clipboard.text = text;
    ASSERT_NO_FATAL_FAILURE(focus_window());
    ASSERT_TRUE(testing::spin_until([&] { return clipboard.reads == reads + 1; }));
    EXPECT_EQ(page("return " + chip), "null");
  }
}

}  // namespace
}  // namespace pellora
