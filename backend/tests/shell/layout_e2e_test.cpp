// SPDX-License-Identifier: GPL-3.0-or-later
// Where things are in the real window: no control lies over another, no
// notice over a control or another notice, nothing moves under the pointer,
// and actions on many entries ask first.
#include <gtest/gtest.h>

#include <fstream>

#include "harness.hpp"
#include "private_bus.hpp"
#include "store/store.hpp"

namespace pellora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every control one can see and reach, and every notice, as boxes; the
// pairs that meet, where neither holds the other.
constexpr const char* kOverlaps = R"js(
const shown = (e) => {
  for (let n = e; n && n !== document.documentElement; n = n.parentElement) {
    const s = getComputedStyle(n);
    if (s.display === 'none' || s.visibility === 'hidden' || Number(s.opacity) === 0 ||
        s.pointerEvents === 'none') return false;
  }
  const r = box(e);
  return r.width > 2 && r.height > 2;
};
// What the list's scrolling lets one see of `e`.
const visible = (e) => {
  const port = e.closest('.library');
  return port ? seen(e, port) : box(e);
};
const name = (e) => e.getAttribute('aria-label') || e.textContent.trim().slice(0, 40) ||
  e.className || e.tagName;
const controls = [...document.querySelectorAll(
  'button, select, input:not([type=checkbox]), a[href], [role=button], .select-all-control, ' +
  '.download-select')].filter(shown);
const notices = [...document.querySelectorAll('.notice')].filter(shown);
const found = [];
const check = (a, b, what) => {
  if (a === b || a.contains(b) || b.contains(a)) return;
  const ra = visible(a), rb = visible(b);
  if (ra && rb && meet(ra, rb)) found.push(what + ': ' + name(a) + ' / ' + name(b));
};
controls.forEach((a, i) => controls.slice(i + 1).forEach((b) => check(a, b, 'controls')));
notices.forEach((n) => controls.forEach((c) => check(n, c, 'notice over control')));
notices.forEach((a, i) => notices.slice(i + 1).forEach((b) => check(a, b, 'notices')));
return found;
)js";

class Layout : public ::testing::TestWithParam<const char*>, protected testing::PageFixture {
 protected:
  void SetUp() override {
    // No yt-dlp, and nowhere to fetch it from: the start-up check fails
    // with a notice that offers Try again.
    fs::remove(data_dir / "yt-dlp");
    seed_settings();
  }

  // `paused` paused and `failed` failed entries, then complete ones whose
  // files exist, but "Moved" has lost its file.
  void seed_history(int paused, int failed) {
    std::vector<DownloadItem> items;
    auto add = [&](const std::string& title, DownloadStatus status) {
      DownloadItem item;
      item.id = "id-" + std::to_string(items.size());
      item.url = "http://127.0.0.1:9/" + std::to_string(items.size());
      item.title = title;
      item.status = status;
      item.downloaded_at = 1'700'000'000;
      item.quality = "best";
      item.format = "mp4";
      if (status == DownloadStatus::failed) item.error = "Unable to download webpage: timed out";
      if (status == DownloadStatus::complete) {
        item.file_path = (videos / (title + ".mp4")).string();
        if (title != "Moved") std::ofstream(*item.file_path) << "video";
      }
      items.push_back(item);
    };
    for (const char* title : {"Harbour", "Moved", "Orchard"}) add(title, DownloadStatus::complete);
    for (int i = 1; i <= paused; ++i) add("Paused " + std::to_string(i), DownloadStatus::paused);
    for (int i = 1; i <= failed; ++i) add("Failed " + std::to_string(i), DownloadStatus::failed);
    ASSERT_TRUE(persist_downloads(data_dir, items));
  }

  void start() {
    app.emplace(testing::app_options());
    GtkWindow* window = app->shell().window();
    gtk_window_present(window);
    ASSERT_TRUE(testing::spin_until([&] { return gtk_window_is_active(window) != 0; }));
  }

  // Puts the pointer on the middle of what `selector` finds first.
  void point_at(const std::string& selector) {
    const std::string at = page("const r = document.querySelector('" + selector +
                                "').getBoundingClientRect();"
                                "return [Math.round(r.left + r.width / 2), Math.round(r.top + "
                                "r.height / 2)]");
    int x = 0, y = 0;
    ASSERT_EQ(std::sscanf(at.c_str(), "[%d,%d]", &x, &y), 2) << at;
    auto [left, top] = testing::origin_of(app->shell().window());
    testing::xdotool("mousemove " + testing::at(left + x, top + y));
    // Until what the pointer changed (a card's lift, a row's fade) has ended.
    ASSERT_TRUE(
        page_shows("document.getAnimations().filter((a) => a.playState === 'running' && "
                   "!(a.effect?.getComputedTiming().iterations === Infinity)).length === 0"));
  }

  std::string overlaps() { return page(kOverlaps); }
};

TEST_P(Layout, NoControlOrNoticeLiesOverAnother) {
  const std::string theme = GetParam();
  testing::PrivateBus::get();
  testing::StandInPortal portal(theme == "dark" ? 1 : 2);
  seed_history(2, 2);
  start();
  ASSERT_TRUE(
      page_shows("cards().length > 4 && textOf('.notice.reserved .notice-text') !== null", 30s));
  // The address's own error beside the screen's notice with Try again.
  page("type('Video URL', 'https://127.0.0.1:9/watch')");
  ASSERT_TRUE(page_shows("textOf('.preview-error') !== null", 30s));
  // A card's own notice, with the pointer on that card.
  page("press('Play Moved')");
  ASSERT_TRUE(page_shows("textOf('.card-notice .notice-text') !== null"));
  point_at(".download-card:nth-child(2)");
  ASSERT_TRUE(page_shows("document.querySelectorAll('.download-card:hover').length === 1"));
  EXPECT_EQ(overlaps(), "[]");
  screenshot("layout-overlaps-" + theme);
  // Each card's action row in turn, as the pointer rests on it.
  for (int card = 1; card <= 6; ++card) {
    point_at(".download-card:nth-child(" + std::to_string(card) + ") .download-actions");
    EXPECT_EQ(overlaps(), "[]") << "card " << card;
  }
}

TEST_P(Layout, ActionsOnManyAskFirstAndNothingMovesUnderThePointer) {
  const std::string theme = GetParam();
  testing::PrivateBus::get();
  testing::StandInPortal portal(theme == "dark" ? 1 : 2);
  seed_history(25, 1);
  start();
  ASSERT_TRUE(page_shows("cards().length > 4 && buttonReading('Resume all') !== undefined", 30s));
  // Text that is no address: the composer grows by its error line.
  page("type('Video URL', 'hello world')");
  ASSERT_TRUE(page_shows("textOf('.preview-error') === 'Enter a valid video URL'"));

  point_at(".download-card:nth-child(1)");
  ASSERT_TRUE(page_shows("document.querySelectorAll('.download-card:hover').length === 1"));
  // Where each card and queue button lies, without a hovered card's lift.
  const auto now = [&] {
    return page(
        "return [...document.querySelectorAll('.download-card, .queue-actions button')]"
        ".map((e) => [e.textContent.slice(0, 30), Math.round(box(e).left), "
        "Math.round(box(e).top - new DOMMatrix(getComputedStyle(e).transform).m42)])");
  };
  const std::string before = now();

  // 25 entries: the bar asks, and nothing changes until the answer.
  page("buttonReading('Resume all').click()");
  ASSERT_TRUE(page_shows("textOf('.notice.reserved .notice-text') === 'Resume 25 downloads?'"))
      << page("return textOf('.notice.reserved .notice-text')");
  EXPECT_TRUE(page_shows("cards().filter((c) => c.state === 'paused').length > 0"));
  EXPECT_EQ(app->commands.end() - std::ranges::find(app->commands, "resume_downloads"), 0);
  screenshot("layout-ask-first-" + theme);
  EXPECT_EQ(now(), before);

  // The composer's error goes while the pointer is on the list: nothing moves.
  page("type('Video URL', '')");
  ASSERT_TRUE(page_shows("textOf('.preview-error') === null"));
  EXPECT_EQ(now(), before);
  // Answering No: still nothing resumed.
  page("press('Close notice')");
  ASSERT_TRUE(page_shows("document.querySelector('.notice.reserved') === null"));
  EXPECT_EQ(std::ranges::count(app->commands, "resume_downloads"), 0);
  EXPECT_EQ(now(), before);
  screenshot("layout-held-" + theme);
}

INSTANTIATE_TEST_SUITE_P(Themes, Layout, ::testing::Values("light", "dark"));

}  // namespace
}  // namespace pellora
