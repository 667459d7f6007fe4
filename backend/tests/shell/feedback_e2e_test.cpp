// SPDX-License-Identifier: GPL-3.0-or-later
// Feedback in the real window: a notice never moves the card under the
// pointer, and the window keeps its height across a restart.
#include <gtest/gtest.h>

#include <fstream>

#include "harness.hpp"
#include "private_bus.hpp"
#include "store/store.hpp"
#include "store/window_state.hpp"
#include "support/temp_dir.hpp"

namespace pellora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Drives the program's real page in a GTK window and checks what a user would see: card positions,
// notices, window height, the open-with dialog and which text can be selected. Settings, history
// and files go into the data folder first; start() then builds the state over that folder and
// returns once the page has loaded. From there page() runs scripts that act on the page, and
// page_shows() polls until the page has caught up. Script results are JSON text, so they are
// compared as strings.
class Feedback : public ::testing::Test, protected testing::PageFixture {
 protected:
  void SetUp() override {
    fs::copy_file("/usr/bin/yt-dlp", data_dir / "yt-dlp", fs::copy_options::overwrite_existing);
    // A height saved by an earlier window would otherwise decide how tall this one opens.
    fs::remove(data_dir / kWindowStateFile);
    seed_settings();
  }
  void TearDown() override { fs::remove(data_dir / kWindowStateFile); }

  void start() { app.emplace(testing::app_options()); }

  // Complete entries whose files exist, but "Moved" has lost its file.
  void seed_history() {
    std::vector<DownloadItem> items;
    for (const char* title : {"Harbour", "Moved", "Orchard", "Lighthouse"}) {
      fs::path file = videos / (std::string(title) + ".mp4");
      // The temporary stream closes at the end of the statement, so the bytes are written before
      // the page can ask for the file.
      if (std::string(title) != "Moved") std::ofstream(file) << "video";
      DownloadItem item;
      item.id = std::string("id-") + title;
      item.url = std::string("http://127.0.0.1:9/") + title;
      item.title = title;
      item.file_path = file.string();
      item.status = DownloadStatus::complete;
      item.downloaded_at = 1'700'000'000;
      item.quality = "best";
      item.format = "mp4";
      items.push_back(item);
    }
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(persist_downloads(data_dir, items));
  }

  // Gives text such as [["Harbour",120],["Moved",210]] in page order, so one string comparison
  // catches a moved, missing or reordered card. Rounding drops fractions of a pixel.
  std::string card_tops() {
    return page(
        "return [...document.querySelectorAll('.download-card')].map((c) => "
        "[c.querySelector('h3').textContent, Math.round(c.getBoundingClientRect().top)])");
  }

  int window_height() {
    int width = 0, height = 0;
    gtk_window_get_size(app->shell().window(), &width, &height);
    return height;
  }
};

class Notices : public Feedback, public ::testing::WithParamInterface<const char*> {};

// The tops measured before the first notice are the baseline for the later steps: a failed play,
// an undone removal and a pending confirmation must each give the same string again.
TEST_P(Notices, ANoticeNeverMovesTheCardUnderThePointer) {
  const std::string theme = GetParam();
  testing::PrivateBus::get();
  // Dark passes 1 and light passes 2. The portal is in place before start(), so the window finds
  // it when it opens.
  testing::StandInPortal portal(theme == "dark" ? 1 : 2);
  seed_history();
  start();
  ASSERT_TRUE(page_shows("cards().length === 4"));
  // Measured before the wait above, the baseline could miss cards that were not drawn yet.
  const std::string before = card_tops();

  // A card's action fails: the notice is on that card, and no card moves.
  page("press('Play Moved')");
  ASSERT_TRUE(
      page_shows("textOf('.card-notice .notice-text') === 'The file was moved or deleted'"));
  EXPECT_EQ(card_tops(), before);
  EXPECT_EQ(page("return document.querySelectorAll('.notice').length"), "1");
  screenshot("feedback-card-notice-" + theme);

  // A removal's Undo floats over the list; the cards after it move up by the
  // removed row only, as any removal moves them.
  page("press('Remove Harbour from history')");
  ASSERT_TRUE(
      page_shows("textOf('.notice.reserved .notice-text') === 'Removed “Harbour” from history'"));
  screenshot("feedback-undo-" + theme);
  // A missing button makes the script throw, but that text is dropped here; the failure shows when
  // the next wait runs out.
  page("buttonReading('Undo').click()");
  ASSERT_TRUE(page_shows("cards().length === 4 && document.querySelector('.notice') === null"));
  EXPECT_EQ(card_tops(), before);

  // Several at once: the count first.
  page("document.querySelector('.select-all-control input').click()");
  // Until the label counts 4, control() finds nothing and the expression throws, which the wait
  // takes as not yet.
  ASSERT_TRUE(page_shows("!control('Remove 4 selected downloads').disabled"));
  page("press('Remove 4 selected downloads')");
  ASSERT_TRUE(
      page_shows("textOf('.notice.reserved .notice-text') === 'Remove 4 downloads from history?'"));
  EXPECT_EQ(card_tops(), before);
  screenshot("feedback-confirm-" + theme);
}

// A paused card with its last progress, and the settings that warn.
TEST_P(Notices, PausedProgressAndSettingsWarningsAreDrawn) {
  const std::string theme = GetParam();
  testing::PrivateBus::get();
  testing::StandInPortal portal(theme == "dark" ? 1 : 2);
  AppSettings settings;
  settings.always_check_updates = false;
  settings.save_directory = videos.string();
  settings.use_browser_cookies = true;
  settings.cookie_browser = "brave";
  ASSERT_TRUE(save_settings(data_dir, settings));
  DownloadItem paused;
  paused.id = "id-paused";
  paused.url = "http://127.0.0.1:9/paused";
  paused.title = "Half way there";
  paused.status = DownloadStatus::paused;
  // Shown as 43%, so the fraction is rounded; cutting it off would give 42%.
  paused.progress = 42.6;
  paused.downloaded_at = 1'700'000'000;
  ASSERT_TRUE(persist_downloads(data_dir, {paused}));
  start();
  ASSERT_TRUE(page_shows("cards().length === 1 && cards()[0].line === 'Paused · 43%'"));
  screenshot("feedback-paused-" + theme);
  page("press('Open settings')");
  ASSERT_TRUE(
      page_shows("textOf('.cookie-warning') === 'No Brave profile found: previews will fail'"));
  screenshot("feedback-settings-" + theme);
}

INSTANTIATE_TEST_SUITE_P(Themes, Notices, ::testing::Values("light", "dark"));

TEST_F(Feedback, TheWindowKeepsItsHeightAcrossARestart) {
  start();
  ASSERT_TRUE(page_shows("document.querySelector('.download-form-section') !== null"));
  const int first = window_height();
  // Must differ from the opening height: a window that opens at 600 has to come back at 720, which
  // one ignoring the saved value would not do.
  const int wanted = first + 120;
  gtk_window_resize(app->shell().window(), 420, wanted);
  ASSERT_TRUE(testing::spin_until([&] { return window_height() == wanted; }));
  // Destroying the harness closes the window and drains the main loop; the height is read from
  // disk only after that.
  app.reset();
  EXPECT_EQ(load_window_height(data_dir), wanted);

  start();
  ASSERT_TRUE(page_shows("document.querySelector('.download-form-section') !== null"));
  EXPECT_TRUE(testing::spin_until([&] { return window_height() == wanted; })) << window_height();
}

// The open chooser, if one is shown.
GtkWidget* open_with_chooser() {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next)
    if (GTK_IS_APP_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
      found = GTK_WIDGET(item->data);
  g_list_free(windows);
  return found;
}

// This private desktop has no application for video files.
TEST_F(Feedback, WithoutADefaultApplicationPlayOffersTheOpenWithChooser) {
  seed_history();
  start();
  ASSERT_TRUE(page_shows("cards().length === 4"));
  page("press('Play Harbour')");
  ASSERT_TRUE(testing::spin_until([] { return open_with_chooser() != nullptr; }));
  GtkWidget* chooser = open_with_chooser();
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Open With");
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)), app->shell().window());
  // Closing it is an answer, not a failure: no notice follows.
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  // After the response the dialog may be destroyed, so it is looked up again and the old pointer
  // left alone.
  ASSERT_TRUE(testing::spin_until([] { return open_with_chooser() == nullptr; }));
  EXPECT_TRUE(page_shows("document.querySelector('.notice') === null"));
  EXPECT_EQ(page("return document.querySelector('.notice')"), "null");
}

TEST_F(Feedback, ChromeIsNotSelectableWhileTitlesErrorsAndPathsAre) {
  seed_history();
  start();
  ASSERT_TRUE(page_shows("cards().length === 4"));
  // Puts a notice on a card; without it the last selector below finds no element and
  // getComputedStyle throws.
  page("press('Play Moved')");
  ASSERT_TRUE(page_shows("document.querySelector('.card-notice') !== null"));
  const std::string selectable = R"js(
    const mode = (selector) => {
      const style = getComputedStyle(document.querySelector(selector));
      return style.webkitUserSelect || style.userSelect;
    };
    return ['.section-title h2', '.count-pill', '.download-actions button', '.download-copy h3',
            '.download-copy p', '.card-notice .notice-text'].map(mode);
  )js";
  // Answers follow the selector list: heading, pill and button refuse selection, while title, card
  // line and notice text allow it.
  EXPECT_EQ(page(selectable), R"(["none","none","none","text","text","text"])");
  page("press('Open settings')");
  ASSERT_TRUE(page_shows("document.querySelector('.folder-path') !== null"));
  EXPECT_EQ(
      page("const s = getComputedStyle(document.querySelector('.folder-path'));"
           "return [s.webkitUserSelect || s.userSelect,"
           " getComputedStyle(document.querySelector('.settings-heading h1')).webkitUserSelect]"),
      R"(["text","none"])");
}

}  // namespace
}  // namespace pellora
