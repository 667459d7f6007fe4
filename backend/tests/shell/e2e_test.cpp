// SPDX-License-Identifier: GPL-3.0-or-later
// The program as a user meets it: the real window, the real page and the real
// backend on a private desktop, Debian's yt-dlp as the managed copy and a
// local media server. The page is driven through its own controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <regex>
#include <vector>

#include "commands/commands.hpp"
#include "core/json.hpp"
#include "downloads/download_engine.hpp"
#include "harness.hpp"
#include "private_bus.hpp"
#include "shell/gobject.hpp"
#include "store/store.hpp"
#include "support/media_server.hpp"
#include "support/processes.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace pellora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_text_file;

// get_app_state waits for this gate, so that the loading layout can be seen.
std::atomic<bool> g_state_gate_open{true};

CommandResult gated_get_app_state(const CommandContext& context, const Args& args) {
  // The result of the wait is ignored, so after 60 s the command answers even if the gate is still
  // closed.
  testing::wait_until([] { return g_state_gate_open.load(); }, 60s);
  return commands::get_app_state(context, args);
}

// Looks in the program's own table rather than in a fixture's copy, so it can be asked before
// anything is set up.
bool has_command(std::string_view name) {
  return std::ranges::any_of(command_table(), [&](const Command& c) { return c.name == name; });
}

using testing::processes_naming;

// Answers the folder dialog as a user would: goes to the folder, then presses
// the dialog's accept button. Notes which window the dialog belonged to, and
// how deep in main loops the answer was given: 1 is the test's own loop, more
// a loop that something else ran inside it.
class FolderDialogAnswer {
 public:
  explicit FolderDialogAnswer(fs::path folder) : folder_(std::move(folder)) {
    source_ = g_timeout_add(50, &FolderDialogAnswer::look, this);
  }
  ~FolderDialogAnswer() {
    if (!answered_) g_source_remove(source_);
  }
  bool answered() const { return answered_; }
  GtkWindow* transient_for() const { return transient_for_; }
  bool modal() const { return modal_; }
  int loop_depth() const { return loop_depth_; }

 private:
  static gboolean look(gpointer data) {
    auto* self = static_cast<FolderDialogAnswer*>(data);
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
      GtkWidget* window = GTK_WIDGET(item->data);
      if (!GTK_IS_FILE_CHOOSER_DIALOG(window) || !gtk_widget_get_visible(window)) continue;
      auto* chooser = GTK_FILE_CHOOSER(window);
      GCharPtr current(gtk_file_chooser_get_current_folder(chooser));
      if (!current || self->folder_ != current.get()) {
        gtk_file_chooser_set_current_folder(chooser, self->folder_.c_str());
      } else if (GtkWidget* accept =
                     gtk_dialog_get_widget_for_response(GTK_DIALOG(window), GTK_RESPONSE_ACCEPT)) {
        self->transient_for_ = gtk_window_get_transient_for(GTK_WINDOW(window));
        self->modal_ = gtk_window_get_modal(GTK_WINDOW(window)) != 0;
        self->loop_depth_ = g_main_depth();
        gtk_button_clicked(GTK_BUTTON(accept));
        self->answered_ = true;
      }
      break;
    }
    g_list_free(windows);
    return self->answered_ ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
  }

  fs::path folder_;
  guint source_ = 0;
  bool answered_ = false;
  GtkWindow* transient_for_ = nullptr;
  bool modal_ = false;
  int loop_depth_ = 0;
};

class Pellora : public ::testing::Test, protected testing::PageFixture {
 protected:
  // A copy, so that a test can replace a command before start() without touching the program's
  // table.
  std::vector<Command> table{command_table().begin(), command_table().end()};
  GApplication* application = nullptr;  // the window's application, if any
  std::shared_ptr<AppState> state;      // read afresh from the data folder when empty

  void SetUp() override {
    // Must be in place before start(), so that the program finds a managed copy. A test that wants
    // a failing tool overwrites this file afterwards.
    fs::copy_file("/usr/bin/yt-dlp", data_dir / "yt-dlp", fs::copy_options::overwrite_existing);
  }

  void start() {
    ShellOptions options = testing::app_options(state);
    // Copied rather than moved, because restart() needs the table again.
    options.commands = table;
    options.application = application;
    app.emplace(std::move(options));
  }

  void restart() {
    // The old program has to be gone before start() prepares the new one, so that the new one sees
    // what the old one left on disk. A test that set `state` must reset it first, or the restarted
    // program would carry on with the old state.
    app.reset();
    start();
  }

  bool downloads_screen_ready() {
    // True for an empty list as well as a filled one, so scenarios with and without a seeded
    // history can wait for it.
    return page_shows("textOf('.empty-state h3') !== null || cards().length > 0");
  }

  Json history() {
    // Text that does not parse counts as an empty history, so a polling caller tries again instead
    // of failing. For the same reason an empty result does not prove that a history file was read.
    auto parsed = parse_json_strict(read_text_file(data_dir / kHistoryFile));
    return parsed ? *parsed : Json::array();
  }
};

TEST_F(Pellora, FirstStartShowsTheLoadingLayoutThenTheEmptyDownloadsScreen) {
  // Closed before start(), as the page asks for its state while it loads.
  g_state_gate_open = false;
  for (auto& command : table)
    if (command.name == "get_app_state")
      command = {"get_app_state", CommandMode::background, gated_get_app_state};
  start();
  // An EXPECT, not an ASSERT: after a failure the test must still get to the next line, which
  // opens the gate the command is waiting at.
  EXPECT_TRUE(page_shows(
      "document.querySelector('.layout-loading [role=status]') !== null && "
      "control('Loading') !== undefined && document.querySelector('.empty-state') === null"));
  g_state_gate_open = true;
  ASSERT_TRUE(
      page_shows("document.querySelector('.layout-loading') === null && "
                 "textOf('.empty-state h3') === 'Paste a link to download'"));
  // Without a typed link there is nothing to download, so the button stays disabled next to a
  // count of 0.
  EXPECT_EQ(page("return [textOf('.count-pill'), control('Download video').disabled]"),
            R"(["0",true])");
  // The first start wrote the default settings nowhere but kept the seeded tool.
  EXPECT_TRUE(fs::exists(data_dir / "yt-dlp"));
  // Showing an empty list must not create a history file.
  EXPECT_FALSE(fs::exists(data_dir / kHistoryFile));
}

// The parameter is the theme's name, which also ends up in the names of the screenshots.
class Themed : public Pellora, public ::testing::WithParamInterface<const char*> {};

TEST_P(Themed, BothScreensAreDrawnAndSaved) {
  std::string theme = GetParam();
  // The desktop's choice as current desktops publish it: through the settings
  // portal, with no GTK theme forced.
  testing::PrivateBus::get();
  // The portal's colour scheme is 1 for dark and 2 for light. It is set up before start(), so that
  // the page is drawn in the right colours from the beginning.
  testing::StandInPortal portal(theme == "dark" ? 1 : 2);
  seed_settings();
  start();
  ASSERT_TRUE(downloads_screen_ready());
  // Asks the web view itself, which shows that the choice travelled from the portal to the page's
  // style sheets.
  EXPECT_EQ(page("return matchMedia('(prefers-color-scheme: dark)').matches"),
            theme == "dark" ? "true" : "false");
  screenshot("downloads-" + theme);
  page("press('Open settings')");
  // Waits for the dependency row too, since the heading can appear before the tool check has
  // answered and the screenshot would then show a half-filled screen.
  ASSERT_TRUE(page_shows(
      "textOf('.settings-heading h1') === 'Settings' && textOf('.dependency-state') !== null"));
  screenshot("settings-" + theme);
  page("press('Back to downloads')");
  EXPECT_TRUE(page_shows("textOf('.empty-state h3') !== null"));
}

INSTANTIATE_TEST_SUITE_P(Themes, Themed, ::testing::Values("light", "dark"));

TEST_F(Pellora, EveryChangedSettingIsSavedAndShownAfterARestart) {
  start();
  ASSERT_TRUE(downloads_screen_ready());
  page("press('Open settings')");
  ASSERT_TRUE(page_shows("control('Check for updates')?.getAttribute('aria-checked') === 'true'"));
  page("press('Check for updates')");
  ASSERT_TRUE(page_shows("control('Check for updates').getAttribute('aria-checked') === 'false'"));
  page("press('Use browser cookies')");
  ASSERT_TRUE(page_shows("!document.querySelector('.cookie-browser select').disabled"));
  page(
      "const list = document.querySelector('.cookie-browser select'); list.value = 'firefox';"
      "list.dispatchEvent(new Event('change', {bubbles: true}))");
  fs::path chosen = desktop.home() / "Chosen videos";
  fs::create_directories(chosen);
  {
    FolderDialogAnswer answer(chosen);
    page("document.querySelector('.folder-card').click()");
    EXPECT_TRUE(testing::spin_until([&] { return answer.answered(); }));
    // The dialog belongs to the window, and the page's call is answered from
    // the program's own loop, not from one run inside the call.
    EXPECT_EQ(answer.transient_for(), app->shell().window());
    EXPECT_TRUE(answer.modal());
    EXPECT_EQ(answer.loop_depth(), 1);
  }
  ASSERT_TRUE(page_shows("textOf('.folder-path') === " + Json(chosen.string()).dump()))
      << page("return textOf('.folder-path')");
  Json saved;
  EXPECT_TRUE(testing::spin_until(
      [&] {
        auto parsed = parse_json_strict(read_text_file(data_dir / kSettingsFile));
        if (!parsed) return false;
        saved = *parsed;
        return saved.value("cookieBrowser", "") == "firefox";
      },
      15s));
  EXPECT_EQ(saved.value("alwaysCheckUpdates", true), false) << saved.dump();
  EXPECT_EQ(saved.value("useBrowserCookies", false), true) << saved.dump();
  EXPECT_EQ(saved.value("saveDirectory", ""), chosen.string()) << saved.dump();

  restart();
  ASSERT_TRUE(downloads_screen_ready());
  page("press('Open settings')");
  EXPECT_TRUE(
      page_shows("control('Check for updates')?.getAttribute('aria-checked') === 'false' && "
                 "control('Use browser cookies').getAttribute('aria-checked') === 'true' && "
                 "document.querySelector('.cookie-browser select').value === 'firefox' && "
                 "textOf('.folder-path') === " +
                 Json(chosen.string()).dump()));
}

class FfmpegRow : public Pellora, public ::testing::WithParamInterface<bool> {};

TEST_P(FfmpegRow, ShowsWhetherFfmpegIsOnPath) {
  bool on_path = GetParam();
  std::string version;
  if (on_path) {
    auto run = testing::run_program("ffmpeg", {"-version"});
    version = run.out.substr(0, run.out.find('\n'));
  } else {
    fs::path empty = desktop.root() / "empty-bin";
    fs::create_directories(empty);
    setenv("PATH", empty.c_str(), 1);
  }
  seed_settings();
  start();
  ASSERT_TRUE(downloads_screen_ready());
  page("press('Open settings')");
  ASSERT_TRUE(page_shows("textOf('.dependency-state') !== null"));
  if (on_path) {
    EXPECT_EQ(page("return [textOf('.dependency-state'), textOf('.dependency-row p'), "
                   "textOf('.dependency-guide .install-guide-button')]"),
              Json::array({"Installed", version, nullptr}).dump());
  } else {
    EXPECT_EQ(page("return [textOf('.dependency-state'), textOf('.dependency-row p')]"),
              R"(["Not found","Required to merge video and audio, and convert formats."])");
    page("document.querySelector('.dependency-guide .install-guide-button').click()");
    EXPECT_TRUE(
        page_shows("textOf('.dependency-guide pre')?.length > 0 && "
                   "textOf('.dependency-guide .install-guide-button') === 'Hide install guide'"));
  }
}

INSTANTIATE_TEST_SUITE_P(Path, FfmpegRow, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "OnPath" : "Missing"; });

TEST_F(Pellora, RemovingOneAndSeveralKeepsTheFilesAndSurvivesARestart) {
  seed_settings();
  std::vector<DownloadItem> items;
  for (const char* title : {"Harbour", "Lighthouse", "Orchard"}) {
    // Real files with a few bytes each, so that the end of the test can tell removing a record
    // from deleting a video.
    fs::path file = videos / (std::string(title) + ".mp4");
    std::ofstream(file) << "video";
    DownloadItem item;
    item.id = std::string("id-") + title;
    item.url = std::string("http://127.0.0.1:9/") + title;
    item.title = title;
    item.file_path = file.string();
    item.status = DownloadStatus::complete;
    item.downloaded_at = 1'700'000'000'000;
    item.quality = "best";
    item.format = "mp4";
    items.push_back(item);
  }
  // Written before start(), since the program reads its history when it starts.
  ASSERT_TRUE(persist_downloads(data_dir, items));
  start();
  ASSERT_TRUE(page_shows("cards().length === 3"));
  // The cards come in the order of the stored records.
  EXPECT_EQ(page("return [textOf('.count-pill'), cards().map((c) => c.title)]"),
            R"(["3",["Harbour","Lighthouse","Orchard"]])");

  page("press('Remove Lighthouse from history')");
  ASSERT_TRUE(page_shows("cards().length === 2"));
  // The card goes first and the file follows, so the file is polled rather than read once.
  EXPECT_TRUE(testing::spin_until([&] { return history().size() == 2; }));

  page("press('Select Harbour')");
  // The button is disabled while nothing is ticked, and its label carries the number of ticked
  // cards, so finding it enabled under this name confirms the selection.
  ASSERT_TRUE(page_shows("!control('Remove 1 selected downloads').disabled"));
  page("press('Remove 1 selected downloads')");
  ASSERT_TRUE(page_shows("cards().length === 1 && cards()[0].title === 'Orchard'"));
  EXPECT_TRUE(testing::spin_until([&] { return history().size() == 1; }));
  for (const char* title : {"Harbour", "Lighthouse", "Orchard"})
    EXPECT_TRUE(fs::exists(videos / (std::string(title) + ".mp4"))) << title;

  // Two of the three records were removed; a fresh start must find just the third, which rules out
  // a removal that happened in the page alone.
  restart();
  EXPECT_TRUE(page_shows(
      "cards().length === 1 && cards()[0].title === 'Orchard' && textOf('.count-pill') === '1'"));
  page("press('Select Orchard')");
  ASSERT_TRUE(page_shows("!control('Remove 1 selected downloads').disabled"));
  page("press('Remove 1 selected downloads')");
  EXPECT_TRUE(page_shows("textOf('.empty-state h3') === 'Paste a link to download'"));
  EXPECT_TRUE(testing::spin_until([&] { return history().empty(); }));
}

// Scenarios through the preview probe: a page with a <video> on the local server.
class WithMedia : public Pellora {
 protected:
  fs::path media = desktop.root() / "media";
  std::optional<testing::MediaServer> server;

  void SetUp() override {
    // GTEST_SKIP returns from this function alone, so a derived SetUp has to look at IsSkipped()
    // before it goes on.
    if (!has_command("get_video_preview")) GTEST_SKIP() << "this build has no get_video_preview";
    Pellora::SetUp();
    fs::create_directories(media);
    // Four seconds at about 32 kB a second make roughly 128 kB, which takes around 5 s at the
    // server's rate of 24 * 1024 bytes a second.
    add_page("harbour", "Harbour at dawn", 4);
    // Slow enough that a download takes a few seconds.
    server.emplace(media, 24 * 1024);
    seed_settings();
  }

  // <name>.html, titled `title`, shows <name>.mp4 (about 32 kB a second).
  void add_page(const std::string& name, const std::string& title, int seconds) {
    testing::make_video(media / (name + ".mp4"), seconds, "640x360");
    // The video's address is relative, so a page opened as /slow/harbour.html leads to
    // /slow/harbour.mp4 and the clip is fetched through the slow path as well.
    std::ofstream(media / (name + ".html"))
        << "<!doctype html><html><head><title>" << title << "</title></head><body>"
        << "<video controls src=\"" << name << ".mp4\"></video></body></html>";
  }

  void paste_and_wait_for_preview(const std::string& url) {
    page("type('Video URL', " + Json(url).dump() + ")");
    // Up to 60 s, since the preview comes from a run of yt-dlp. A failed ASSERT leaves this helper
    // alone; the calling test carries on with its next line.
    ASSERT_TRUE(page_shows("textOf('.video-preview strong') !== null", 60s))
        << page("return [textOf('.preview-error'), document.body.innerText]");
  }
};

TEST_F(WithMedia, APastedUrlIsPreviewedDownloadedAndKeptAfterARestart) {
  start();
  ASSERT_TRUE(downloads_screen_ready());
  paste_and_wait_for_preview(server->url("/slow/harbour.html"));
  // yt-dlp names a page's <video> after the page, numbered.
  EXPECT_EQ(page("return textOf('.video-preview strong')"), "\"Harbour at dawn (1)\"");
  EXPECT_EQ(
      page("return [...control('Download format').options].map((o) => o.value).includes('mp4')"),
      "true");
  EXPECT_EQ(page("return control('Video quality').options.length > 0"), "true");
  // Picks mp4, the container the clip already has, so the saved file can be compared with the
  // source below.
  page("choose('Download format', 'mp4')");
  // The button stays disabled until there is something to download, so the press waits for it.
  ASSERT_TRUE(page_shows("!control('Download video').disabled"));
  page("press('Download video')");
  // Depends on the slow path: a transfer that ended at once could be complete before the page was
  // asked.
  EXPECT_TRUE(page_shows(
      "cards().some((c) => c.state === 'downloading' && /^\\d+% downloaded$/.test(c.line))"))
      << page("return cards()");
  ASSERT_TRUE(page_shows("cards().length === 1 && cards()[0].state === 'complete'", 90s))
      << page("return cards()");
  EXPECT_EQ(page("return textOf('.count-pill')"), "\"1\"");

  Json saved = history();
  ASSERT_EQ(saved.size(), 1u) << saved.dump();
  EXPECT_EQ(saved[0].value("status", ""), "complete");
  fs::path file = saved[0].value("filePath", "");
  // A single video goes straight into the save folder, without a subfolder.
  EXPECT_EQ(file.parent_path(), videos);
  ASSERT_TRUE(fs::exists(file)) << file;
  // Equal sizes show that the whole clip arrived and that it was stored as served.
  EXPECT_EQ(fs::file_size(file), fs::file_size(media / "harbour.mp4"));

  restart();
  EXPECT_TRUE(
      page_shows("cards().length === 1 && cards()[0].state === 'complete' && "
                 "cards()[0].title === 'Harbour at dawn (1)'"))
      << page("return cards()");
}

TEST_F(WithMedia, AFeedListsItsVideosAndTheCheckedOnesLandInItsFolder) {
  const std::vector<std::string> titles = {"Morning swim", "Harbour walk", "Evening tide"};
  std::vector<testing::FeedItem> items;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    testing::make_video(media / (titles[i] + ".mp4"), 2, "320x180");
    const std::string image = "thumb" + std::to_string(i) + ".jpg";
    // Draws one 160x90 test frame as the entry's thumbnail. The check below covers both a program
    // that could not be run and one that ran and failed.
    auto made =
        run_captured("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                "testsrc=size=160x90", "-frames:v", "1", (media / image).string()});
    ASSERT_TRUE(made && made->status.success());
    items.push_back({titles[i], "slow/" + titles[i] + ".mp4", 2, image});
  }
  // The title has a slash and two dots on purpose: the preview must show it as it is, while the
  // folder name must be made from it without becoming a path.
  testing::write_feed(media, "summer", "Summer / ..clips", items);
  start();
  ASSERT_TRUE(downloads_screen_ready());
  page("type('Video URL', " + Json(server->url("/feed/summer")).dump() + ")");
  ASSERT_TRUE(page_shows("textOf('.playlist-preview strong') === 'Summer / ..clips'", 60s))
      << page("return [textOf('.preview-error'), document.body.innerText]");
  // Three clips of 2 s add up to 0:06.
  EXPECT_EQ(page("return textOf('.playlist-preview .preview-copy span')"), "\"3 videos · 0:06\"");
  // every() is true for an empty list, so the count of three is checked as well; otherwise the
  // wait could end before the entries are drawn.
  ASSERT_TRUE(page_shows(
      "[...document.querySelectorAll('.playlist-entry img')].every((i) => i.complete) && "
      "document.querySelectorAll('.playlist-entry img').length === 3"));
  screenshot("playlist-preview");

  // Entries start out included, so this press takes one away and the button goes from 3 videos to
  // 2.
  page("press('Include Harbour walk')");
  ASSERT_TRUE(page_shows("buttonReading('Download 2 videos')?.disabled === false"));
  page("buttonReading('Download 2 videos').click()");
  // Two downloads over the slow path share this wait, hence the longer limit.
  ASSERT_TRUE(
      page_shows("cards().length === 2 && cards().every((c) => c.state === 'complete')", 120s))
      << page("return cards()");
  // The unticked middle entry is absent and the other two keep the feed's order.
  EXPECT_EQ(page("return cards().map((c) => c.title)"), R"(["Morning swim","Evening tide"])");
  Json saved = history();
  ASSERT_EQ(saved.size(), 2u) << saved.dump();
  for (const auto& entry : saved) {
    // The slash became an underscore, so "Summer / ..clips" is one folder. The record's subfolder
    // and the real place of the file are checked apart, since a resume builds its path from the
    // record.
    EXPECT_EQ(entry.value("subfolder", ""), "Summer _ ..clips");
    EXPECT_EQ(fs::path(entry.value("filePath", "")).parent_path(), videos / "Summer _ ..clips");
  }
}

TEST_F(WithMedia, APausedDownloadResumesWhereItStopped) {
  // Long enough that the pause comes before the end.
  add_page("tide", "Tide", 12);
  start();
  ASSERT_TRUE(downloads_screen_ready());
  // Twelve seconds of video are about 384 kB, or some 15 s of transfer, which leaves time to press
  // Pause in between.
  paste_and_wait_for_preview(server->url("/slow/tide.html"));
  page("press('Download video')");
  ASSERT_TRUE(page_shows("cards().some((c) => c.state === 'downloading')"))
      << page("return cards()");
  // page() returns JSON text, so parsing it takes off the quotes before the title goes into a
  // button's name.
  std::string title = Json::parse(page("return cards()[0].title")).get<std::string>();
  // Some bytes first, so that the resume has something to continue from.
  ASSERT_TRUE(page_shows("cards()[0].line !== '0% downloaded'", 30s)) << page("return cards()");
  // The card's buttons carry its title in their names, so the label is put together from the title
  // the page showed.
  page("press(" + Json("Pause " + title).dump() + ")");
  // The paused card keeps how far it got: "Paused · 12%".
  ASSERT_TRUE(
      page_shows("cards()[0].state === 'paused' && /^Paused · \\d+%$/.test(cards()[0].line)"))
      << page("return cards()");
  // The paused status has to reach the file too, since that is what a later start would read.
  EXPECT_TRUE(testing::spin_until([&] {
    auto saved = history();
    return saved.size() == 1 && saved[0].value("status", "") == "paused";
  }));

  page("press(" + Json("Resume " + title).dump() + ")");
  ASSERT_TRUE(page_shows("cards()[0].state === 'complete'", 150s)) << page("return cards()");
  Json saved = history();
  ASSERT_EQ(saved.size(), 1u);
  fs::path file = saved[0].value("filePath", "");
  ASSERT_TRUE(fs::exists(file)) << file;
  // The size of the source again: the part from before the pause and the part from after it make
  // up the whole file.
  EXPECT_EQ(fs::file_size(file), fs::file_size(media / "tide.mp4"));
  // The second run asked for the rest only.
  EXPECT_TRUE(std::regex_search(server->request_log(), std::regex("tide.mp4 range=bytes=[1-9]")))
      << server->request_log();
}

// A whole session with the keyboard alone: paste, download, pause, resume,
// search, select and remove, settings and the shortcuts sheet.
TEST_F(WithMedia, AWholeSessionWithKeysAlone) {
  add_page("tide", "Tide", 12);
  start();
  ASSERT_TRUE(downloads_screen_ready());
  GtkWindow* window = app->shell().window();
  // xdotool sends keys to whichever window has the focus, so the window must be active before the
  // first key.
  gtk_window_present(window);
  ASSERT_TRUE(testing::spin_until([&] { return gtk_window_is_active(window) != 0; }));
  const std::string url = server->url("/slow/tide.html");
  // Length -1 lets GTK measure the text up to its end. The clipboard is filled here because the
  // session below uses no typed address.
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), url.c_str(), -1);
  const std::string focused_card =
      "document.activeElement?.matches('article.download-card') === true";
  // Tab until the list's one tab stop has the focus.
  auto tab_to_card = [&] {
    // Gives up after 20 presses, so a card that cannot be reached fails the test instead of
    // looping forever.
    for (int i = 0; i < 20 && page("return " + focused_card) != "true"; ++i)
      testing::xdotool("key Tab");
    // A failed ASSERT leaves just the lambda, so its callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_EQ(page("return " + focused_card), "true")
        << page("return document.activeElement?.outerHTML");
  };

  // Ctrl+V away from any text field pastes into the address field.
  testing::xdotool("key Tab");
  // The focus has to be away from the address field first; otherwise Ctrl+V would be an ordinary
  // paste and prove nothing about the shortcut.
  ASSERT_TRUE(page_shows("document.activeElement !== control('Video URL')"));
  testing::xdotool("key ctrl+v");
  ASSERT_TRUE(page_shows("control('Video URL').value === " + Json(url).dump() +
                         " && document.activeElement === control('Video URL')"))
      << page("return control('Video URL').value");
  // Nothing else is pressed: pasting alone starts the preview, and the button is enabled when the
  // preview has arrived.
  ASSERT_TRUE(page_shows("!control('Download video').disabled", 60s))
      << page("return textOf('.preview-error')");
  // The focus is still in the address field, where Enter starts the download.
  testing::xdotool("key Return");
  ASSERT_TRUE(page_shows("cards().length === 1 && cards()[0].state === 'downloading'"))
      << page("return cards()");
  ASSERT_TRUE(page_shows("cards()[0].line !== '0% downloaded'", 30s)) << page("return cards()");

  // Space pauses and resumes the focused card, whose focus shows.
  ASSERT_NO_FATAL_FAILURE(tab_to_card());
  // Keyboard users have to see which card the keys act on, so the drawn outline is checked and not
  // just the focus.
  EXPECT_EQ(page("return getComputedStyle(document.activeElement).outlineStyle"), "\"solid\"");
  testing::xdotool("key space");
  ASSERT_TRUE(page_shows("cards()[0].state === 'paused'")) << page("return cards()");
  // No Tab is needed before the second press: the card keeps the focus while its state changes
  // from downloading to paused.
  testing::xdotool("key space");
  ASSERT_TRUE(page_shows("cards()[0].state === 'complete'", 150s)) << page("return cards()");
  // Remembered now, because the record is gone when the end of the test checks that the file is
  // still there.
  fs::path file = history()[0].value("filePath", "");
  ASSERT_TRUE(fs::exists(file)) << file;

  // Ctrl+F searches; Escape clears the search.
  testing::xdotool("key ctrl+f");
  ASSERT_TRUE(page_shows("document.activeElement === control('Search downloads')"));
  // The title has a capital T, so this also shows that the search ignores case.
  testing::xdotool("type tide");
  EXPECT_TRUE(page_shows("control('Search downloads').value === 'tide' && cards().length === 1"));
  // Typed after the earlier letters, so the field now reads "tidezz", which matches nothing.
  testing::xdotool("type zz");
  EXPECT_TRUE(page_shows("textOf('.no-match h3') === 'No downloads match “tidezz”'"));
  testing::xdotool("key Escape");
  EXPECT_TRUE(page_shows("control('Search downloads').value === '' && cards().length === 1"));

  // Ctrl+A ticks the shown cards; Delete asks, Enter accepts.
  ASSERT_NO_FATAL_FAILURE(tab_to_card());
  // The focus was moved to a card first, because in the search field Ctrl+A would select the text
  // instead.
  testing::xdotool("key ctrl+a");
  ASSERT_TRUE(page_shows("control('Remove 1 selected downloads')?.disabled === false"));
  testing::xdotool("key Delete");
  // Waits for the question before pressing Enter; sent too early, the key would go to the card and
  // not to the dialog.
  ASSERT_TRUE(
      page_shows("textOf('[role=alertdialog] .dialog-question') === "
                 "'Remove 1 selected download from history?'"));
  testing::xdotool("key Return");
  EXPECT_TRUE(page_shows("textOf('.empty-state h3') === 'Paste a link to download'"));
  EXPECT_TRUE(testing::spin_until([&] { return history().empty(); }));
  EXPECT_TRUE(fs::exists(file));

  // Ctrl+, opens the settings, Escape goes back.
  testing::xdotool("key ctrl+comma");
  // Waits for the screen to open, so that the Escape below closes the settings and is not lost
  // before they appear.
  ASSERT_TRUE(page_shows("textOf('.settings-heading h1') === 'Settings'"));
  testing::xdotool("key Escape");
  ASSERT_TRUE(page_shows("textOf('.empty-state h3') !== null"));

  // F1 and Ctrl+? show the shortcuts; Escape closes them.
  for (const char* keys : {"F1", "ctrl+shift+slash"}) {
    SCOPED_TRACE(keys);
    testing::xdotool(std::string("key ") + keys);
    ASSERT_TRUE(page_shows("document.querySelector('.shortcuts-sheet') !== null"));
    // The sheet is the same for both shortcuts, so it is printed and captured once.
    if (std::string(keys) == "F1") {
      std::cout << "shortcuts sheet: "
                << page(
                       "return document.querySelector('.shortcuts-sheet')"
                       ".innerText")
                << std::endl;
      screenshot("shortcuts-sheet");
    }
    testing::xdotool("key Escape");
    // The sheet must be gone before the next round; otherwise the second shortcut would find the
    // first one's sheet still open and pass without doing anything.
    ASSERT_TRUE(page_shows("document.querySelector('.shortcuts-sheet') === null"));
  }
}

// Closing the window mid-download: the window's close button, and the
// desktop's close too, first say the download will continue; the transfer
// stops (nothing of it is left running), the record is stored waiting with its progress, and the
// next start continues the partial file by itself. While it runs, the card shows its speed and time
// left.
TEST_F(WithMedia, ClosingTheWindowMidDownloadStopsItAndTheNextStartContinuesIt) {
  add_page("reef", "Reef", 12);
  state = create_state();
  start();
  ASSERT_TRUE(downloads_screen_ready());
  const std::string url = server->url("/slow/reef.html");
  paste_and_wait_for_preview(url);
  page("press('Download video')");
  ASSERT_TRUE(
      page_shows("cards().some((c) => /^\\d+% · [\\d.]+ [kMG]?B\\/s · \\d+:\\d\\d left$/"
                 ".test(c.line))",
                 60s))
      << page("return cards()");
  std::cout << "card while downloading: " << page("return cards()[0].line") << std::endl;
  screenshot("downloading-speed");
  ASSERT_TRUE(page_shows("parseInt(cards()[0].line) >= 5", 60s)) << page("return cards()");
  std::cout << "card at 5% or more: " << page("return cards()[0].line") << std::endl;

  page("press('Close window')");
  ASSERT_TRUE(
      page_shows("textOf('.close-confirm .dialog-note') === "
                 "'1 download will continue the next time Pellora starts.'"))
      << page("return document.body.innerText");
  screenshot("close-question");
  page("buttonReading('Keep open').click()");
  ASSERT_TRUE(page_shows("!document.querySelector('.close-confirm')"));
  EXPECT_FALSE(app->closed);

  // The desktop's own close (as a window manager sends it) asks the same.
  gtk_window_close(app->shell().window());
  ASSERT_TRUE(
      page_shows("textOf('.close-confirm .dialog-note') === "
                 "'1 download will continue the next time Pellora starts.'"))
      << page("return document.body.innerText");
  EXPECT_FALSE(app->closed);
  page("buttonReading('Close').click()");
  ASSERT_TRUE(testing::spin_until([&] { return app->closed; }));
  stop_all_downloads(*state);
  // Killed, it may still be finishing a write to the disk.
  EXPECT_TRUE(testing::spin_until([&] { return processes_naming("/slow/reef.html").empty(); }));
  Json saved = history();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].value("status", ""), "queued");
  EXPECT_GE(saved[0].value("progress", 0.0), 5.0);

  state.reset();
  restart();
  ASSERT_TRUE(page_shows("cards().length === 1 && cards()[0].state === 'complete'", 150s))
      << page("return cards()");
  saved = history();
  fs::path file = saved[0].value("filePath", "");
  ASSERT_TRUE(fs::exists(file)) << file;
  EXPECT_EQ(read_text_file(file), read_text_file(media / "reef.mp4"));
  EXPECT_TRUE(std::regex_search(server->request_log(), std::regex("reef.mp4 range=bytes=[1-9]")))
      << server->request_log();
}

TEST_F(WithMedia, AFailingUrlShowsThePreviewError) {
  start();
  ASSERT_TRUE(downloads_screen_ready());
  // The server has no such page, so yt-dlp's own 404 message is what the page must pass on.
  page("type('Video URL', " + Json(server->url("/missing.html")).dump() + ")");
  ASSERT_TRUE(page_shows("textOf('.preview-error')?.includes('HTTP Error 404') === true", 60s))
      << page("return document.body.innerText");
  // After a failed preview there is no preview to show and nothing to download, so the button
  // stays disabled.
  EXPECT_EQ(page("return [document.querySelector('.video-preview') === null, control('Download "
                 "video').disabled]"),
            "[true,true]");
  // A failed preview is not a download and must leave no record.
  EXPECT_FALSE(fs::exists(data_dir / kHistoryFile));
}

// A download that ends while the user looks at another window is announced
// by a desktop notification through the application; none while they look.
struct NotifyCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  bool fails;
  bool window_active;
};

// Without this gtest would print the struct as raw bytes in its messages.
void PrintTo(const NotifyCase& c, std::ostream* out) { *out << c.name; }

// The program's application on the private bus, registered as the window's
// would be, so that the stand-ins there hear from it.
void register_application(GObjectPtr<GtkApplication>& gtk_application, GApplication*& application) {
  // gtk_application_new returns a reference that adopt() takes over. `application` below merely
  // borrows the pointer, so the fixture's smart pointer has to outlive the window.
  gtk_application = adopt(gtk_application_new("io.pellora.Pellora", G_APPLICATION_DEFAULT_FLAGS));
  GError* raw = nullptr;
  ASSERT_TRUE(g_application_register(G_APPLICATION(gtk_application.get()), nullptr, &raw))
      << GErrorPtr(raw)->message;
  application = G_APPLICATION(gtk_application.get());
}

class Notified : public WithMedia, public ::testing::WithParamInterface<NotifyCase> {
 protected:
  std::optional<testing::StandInNotifications> notifications;
  std::optional<testing::StandInFileManager> files;
  GObjectPtr<GtkApplication> gtk_application;

  void SetUp() override {
    WithMedia::SetUp();
    // The base SetUp may have skipped, in which case there is no server and nothing here is to be
    // set up.
    if (IsSkipped()) return;
    testing::PrivateBus::get();
    notifications.emplace();
    files.emplace();
    ASSERT_NO_FATAL_FAILURE(register_application(gtk_application, application));
  }
  // The window goes before its application.
  void TearDown() override { app.reset(); }
};

TEST_P(Notified, AnEndedDownloadIsAnnouncedOnlyWhileTheWindowIsInactive) {
  const NotifyCase& c = GetParam();
  start();
  ASSERT_TRUE(downloads_screen_ready());
  paste_and_wait_for_preview(server->url("/slow/harbour.html"));
  if (c.fails) fs::remove(media / "harbour.mp4");
  GtkWindow* window = app->shell().window();
  if (c.window_active) {
    gtk_window_present(window);
    ASSERT_TRUE(testing::spin_until([&] { return gtk_window_is_active(window) != 0; }));
  } else {
    testing::focus_nothing();
    ASSERT_TRUE(testing::spin_until([&] { return gtk_window_is_active(window) == 0; }));
  }
  page("press('Download video')");
  std::string end = c.fails ? "failed" : "complete";
  ASSERT_TRUE(page_shows("cards().length === 1 && cards()[0].state === '" + end + "'", 90s))
      << page("return cards()");
  Json card = Json::parse(page("return cards()[0]"));

  testing::PrivateBus::get().settle();
  if (c.window_active) {
    EXPECT_TRUE(notifications->received.empty());
    return;
  }
  ASSERT_TRUE(testing::spin_until([&] { return !notifications->received.empty(); }));
  ASSERT_EQ(notifications->received.size(), 1u);
  const auto& notice = notifications->received[0];
  EXPECT_EQ(notice.summary, card["title"].get<std::string>());
  EXPECT_EQ(notice.body, c.fails ? card["line"].get<std::string>() : "Download complete");
  if (c.fails) {
    EXPECT_NE(notice.body.find("404"), std::string::npos) << notice.body;
  }
  std::string reveal = notice.action_labelled("Show in folder");
  if (c.fails) {
    EXPECT_EQ(reveal, "");
  } else {
    ASSERT_NE(reveal, "") << ::testing::PrintToString(notice.actions);
    // Anyone on the session bus may call the action: a file that no record
    // holds is not shown (it would be shown before the recorded one).
    g_action_group_activate_action(G_ACTION_GROUP(application), "show-in-folder",
                                   g_variant_new_string("/etc/passwd"));
    notifications->invoke(notice.id, reveal);
    ASSERT_TRUE(testing::spin_until([&] { return !files->shown.empty(); }));
    fs::path file = history()[0].value("filePath", "");
    GCharPtr uri(g_filename_to_uri(file.c_str(), nullptr, nullptr));
    EXPECT_EQ(files->shown, std::vector<std::string>{uri.get()});
    return;  // a notification answers one action, then it is gone
  }
  // Clicking the notification itself brings the window forward.
  EXPECT_FALSE(gtk_window_is_active(window));
  notifications->invoke(notice.id, "default");
  EXPECT_TRUE(testing::spin_until([&] { return gtk_window_is_active(window) != 0; }));
}

INSTANTIATE_TEST_SUITE_P(Ends, Notified,
                         ::testing::Values(NotifyCase{"CompleteBehind", false, false},
                                           NotifyCase{"FailedBehind", true, false},
                                           NotifyCase{"CompleteInFront", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// While downloads run the desktop is asked not to suspend, through the
// session manager GTK talks to on X11; the request goes once none runs.
class Inhibiting : public WithMedia {
 protected:
  std::optional<testing::StandInSessionManager> session;
  GObjectPtr<GtkApplication> gtk_application;

  void SetUp() override {
    WithMedia::SetUp();
    if (IsSkipped()) return;
    testing::PrivateBus::get();
    // In place before the application registers, because GTK looks for the session manager while
    // the application starts up.
    session.emplace();
    ASSERT_NO_FATAL_FAILURE(register_application(gtk_application, application));
  }
  void TearDown() override { app.reset(); }
};

TEST_F(Inhibiting, RunningDownloadsKeepTheDesktopAwakeUntilTheLastEnds) {
  testing::make_video(media / "long.mp4", 20, "640x360");
  // A copy saves a second encoding; the different name gives the second download an address and a
  // file of its own.
  fs::copy_file(media / "long.mp4", media / "longer.mp4");
  start();
  ASSERT_TRUE(downloads_screen_ready());
  EXPECT_TRUE(session->inhibited().empty());
  for (const char* name : {"long", "longer"}) {
    // Under /held/ a transfer does not finish until server->release(), so both downloads surely
    // run at the same time.
    std::string url = server->url(std::string("/held/") + name + ".mp4");
    // Calls the backend command from the page without a preview, since the subject here is what
    // happens while downloads run.
    EXPECT_EQ(page("return (await pellora.invoke('start_download', {url: " + Json(url).dump() +
                   ", options: {quality: 'best', format: 'mp4'}})).status"),
              "\"downloading\"");
  }
  // The request for one video gives way to one for two, so in the end a single request must stand
  // with the number of running downloads.
  EXPECT_TRUE(testing::spin_until([&] {
    return session->standing() == std::vector<std::string>{"Downloading 2 videos"};
  })) << ::testing::PrintToString(session->standing());
  // Goes through the past requests as well, so the reason may still name one video, from before
  // the second download began.
  for (const auto& inhibition : session->inhibited()) {
    EXPECT_EQ(inhibition.app_id, "io.pellora.Pellora");
    EXPECT_EQ(inhibition.flags, static_cast<std::uint32_t>(GTK_APPLICATION_INHIBIT_SUSPEND));
    EXPECT_TRUE(inhibition.reason == "Downloading 1 video" ||
                inhibition.reason == "Downloading 2 videos")
        << inhibition.reason;
  }

  server->release();
  ASSERT_TRUE(
      page_shows("cards().length === 2 && cards().every((c) => c.state === 'complete')", 60s))
      << page("return cards()");
  EXPECT_TRUE(testing::spin_until([&] { return session->standing().empty(); }))
      << ::testing::PrintToString(session->standing());
  // As many requests were withdrawn as were made, so none is left behind to keep the desktop
  // awake.
  EXPECT_EQ(session->uninhibited().size(), session->inhibited().size());
}

// What a page or a site hands us never becomes markup, and nothing but the
// app's own page loads or reaches the backend.
constexpr const char* kMarkup = R"(<b>Bold</b> <img src="x" onerror="window.injected = true">)";

TEST_F(Pellora, TheWebViewBoundaryHoldsInTheRealPage) {
  seed_settings();
  DownloadItem item;
  item.id = "id-markup";
  item.url = "http://127.0.0.1:9/markup";
  item.title = kMarkup;
  item.status = DownloadStatus::failed;
  item.downloaded_at = 1'700'000'000'000;
  item.quality = "best";
  item.format = "mp4";
  ASSERT_TRUE(persist_downloads(data_dir, {item}));
  // A managed copy that fails with markup in its error line.
  {
    std::ofstream script(data_dir / "yt-dlp", std::ios::trunc);
    script << "#!/bin/sh\necho 'ERROR: " << kMarkup << "' >&2\nexit 1\n";
  }
  fs::permissions(data_dir / "yt-dlp", fs::perms::owner_all);
  start();
  ASSERT_TRUE(page_shows("cards().length === 1"));
  EXPECT_EQ(page("return cards()[0].title"), Json(kMarkup).dump());

  page("type('Video URL', 'https://example.invalid/watch?v=1')");
  ASSERT_TRUE(page_shows("textOf('.preview-error') !== null", 30s))
      << page("return document.body.innerText");
  EXPECT_EQ(page("return textOf('.preview-error')"), Json(kMarkup).dump());
  EXPECT_EQ(page("return [document.querySelectorAll('#root b, #root img').length, window.injected "
                 "?? false]"),
            "[0,false]");

  // Calls outside the permission table are refused with their texts.
  auto settle = [&](const std::string& call) {
    return page("try { return {ok: await " + call +
                "}; } catch (e) { return {error: e.message}; }");
  };
  EXPECT_EQ(settle("pellora.shell('window.setSize', {width: 900})"),
            R"({"error":"Operation window.setSize is not allowed"})");
  EXPECT_EQ(settle("pellora.shell('opener.openUrl', {url: 'file:///etc/passwd'})"),
            R"({"error":"Operation opener.openUrl is not allowed for this address"})");
  EXPECT_EQ(settle("pellora.shell('opener.openUrl', {url: 'mailto:someone@example.invalid'})"),
            R"({"error":"Operation opener.openUrl is not allowed for this address"})");
  EXPECT_EQ(settle("pellora.shell('opener.openPath', {path: '/etc/passwd'})"),
            R"({"error":"The file is not in the download history"})");
  EXPECT_EQ(settle("pellora.invoke('read_file', {path: '/etc/passwd'})"),
            R"({"error":"Command read_file not found"})");

  // A foreign subframe and a foreign navigation never load; the page stays.
  testing::MediaServer server(desktop.root());
  struct Case {
    std::string script;
    std::string address;
  };
  const std::string frame = server.url("/frame.html");
  const std::string elsewhere = server.url("/elsewhere.html");
  const Case cases[] = {
      {"const f = document.createElement('iframe'); f.src = " + Json(frame).dump() +
           "; document.body.append(f)",
       frame},
      {"location.assign(" + Json(elsewhere).dump() + ")", elsewhere},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    std::size_t before = app->shell().refused_loads().size();
    page(c.script);
    ASSERT_TRUE(testing::spin_until([&] { return app->shell().refused_loads().size() > before; }));
    EXPECT_EQ(app->shell().refused_loads().back(), c.address);
  }
  EXPECT_EQ(server.request_log(), "");
  EXPECT_EQ(page("return [location.href, cards().length]"), R"(["pellora://app/",1])");
}

// The page runs its own scripts and styles only, whatever reaches its
// document; images may come from the web (thumbnails) and from data.
TEST_F(Pellora, OnlyThePagesOwnScriptsAndStylesApply) {
  testing::TempDir site;
  {
    std::ofstream(site / "remote.js") << "window.ran = true;\n";
    std::ofstream(site / "remote.css") << "#root { display: none; }\n";
  }
  auto thumbnail = run_captured(
      "ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                 "testsrc=size=16x9", "-frames:v", "1", (site / "thumb.jpg").string()});
  ASSERT_TRUE(thumbnail && thumbnail->status.success());
  testing::MediaServer server(site.path());
  start();
  ASSERT_TRUE(downloads_screen_ready());
  // What became of an element put into the document: "refused" by the
  // policy, "ran" (its script ran or its style applied) or "loaded".
  const std::string attempt = R"(
    const ran = () => window.ran === true ||
        getComputedStyle(document.getElementById('root')).display === 'none';
    const attempt = (element) => new Promise((resolve) => {
      const done = (outcome) => {
        document.removeEventListener('securitypolicyviolation', refused);
        resolve(outcome);
      };
      const refused = () => done('refused');
      document.addEventListener('securitypolicyviolation', refused);
      element.addEventListener('load', () => done(ran() ? 'ran' : 'loaded'));
      element.addEventListener('error', () => done('failed'));
      document.head.append(element);
      if (ran()) done('ran');
    });
    const make = (tag, properties) => Object.assign(document.createElement(tag), properties);)";
  struct Case {
    std::string element;
    const char* outcome;
  };
  const Case cases[] = {
      {"make('script', {textContent: 'window.ran = true;'})", "refused"},
      {"make('script', {src: " + Json(server.url("/remote.js")).dump() + "})", "refused"},
      {"make('style', {textContent: '#root { display: none; }'})", "refused"},
      {"make('link', {rel: 'stylesheet', href: " + Json(server.url("/remote.css")).dump() + "})",
       "refused"},
      {"make('img', {src: " + Json(server.url("/thumb.jpg")).dump() + "})", "loaded"},
      {"make('img', {src: 'data:image/svg+xml,<svg xmlns=\"http://www.w3.org/2000/svg\"/>'})",
       "loaded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    EXPECT_EQ(page(attempt + "return await attempt(" + c.element + ");"), Json(c.outcome).dump());
  }
  EXPECT_EQ(page("try { return new Function('return \"ran\"')(); } catch (e) { return e.name; }"),
            R"("EvalError")");
  std::string log = server.request_log();
  EXPECT_EQ(log.find("remote."), std::string::npos) << log;
  EXPECT_NE(log.find("GET /thumb.jpg"), std::string::npos) << log;
  // The page itself still works: its own styles apply and it answers.
  EXPECT_EQ(page("return [getComputedStyle(document.getElementById('root')).display !== 'none', "
                 "textOf('.empty-state h3')]"),
            R"([true,"Paste a link to download"])");
}

}  // namespace
}  // namespace pellora
