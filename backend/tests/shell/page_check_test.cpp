// SPDX-License-Identifier: GPL-3.0-or-later
// The page as a user sees it in every state that matters, in both colour
// schemes: axe-core (the frontend's pinned copy) runs inside the real web
// view and must find no contrast, name or role problem; pinned text never
// lies over a card or a control; a cut error can be read whole. Each state is
// saved as build/e2e-artifacts/check-<state>-<scheme>.png.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "commands/commands.hpp"
#include "core/json.hpp"
#include "harness.hpp"
#include "shell/gobject.hpp"
#include "store/store.hpp"
#include "support/media_server.hpp"
#include "support/temp_dir.hpp"

namespace pellora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_text_file;

const fs::path kAxe = fs::path(PELLORA_SOURCE_DIR) / "frontend/node_modules/axe-core/axe.min.js";

// axe cannot see through the window's corner glow (a gradient), so the text
// is measured against the surface colour under it; and hover shows the card
// actions and selection boxes, which axe then checks on their own, since
// they lie over the card's status line.
constexpr const char* kAxeRun = R"js(
const style = (css) => {
  const e = document.createElement('style');
  e.textContent = css;
  document.head.append(e);
  return e;
};
const flat = style('.app-shell { background-image: none !important; }');
const run = (context) => axe.run(context, {
  runOnly: {type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa']},
  resultTypes: ['violations', 'incomplete'],
});
const where = (rule) => rule.nodes.map((n) => rule.id + ' ' + n.target.join(' ') + ': ' +
  (n.failureSummary ?? n.any.map((c) => c.message).join('; ')));
// Left to the report, not decided here: one-character texts (the count pill)
// and text that a scrolling list clips in part (axe cannot tell what shows).
const unjudged = /too short|partially obscured/;
const undecided = (r) => r.incomplete.filter((i) => i.id === 'color-contrast')
  .map((i) => ({...i, nodes: i.nodes.filter((n) => !n.any.some((c) => unjudged.test(c.message)))}))
  .flatMap(where);
const results = [await run(document)];
if (document.querySelector('.download-card')) {
  const hovered = style('.download-actions, .download-select { opacity: 1 !important; transform: none !important; }');
  results.push(await run({include: [['.download-actions'], ['.download-select']]}));
  hovered.remove();
}
flat.remove();
return {
  violations: results.flatMap((r) => r.violations.flatMap(where)),
  undecided: results.flatMap(undecided),
};
)js";

// A port that takes connections and never answers, until closed.
class SilentServer {
 public:
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(fd_, 8) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { close(); }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  // Never answers, so the TLS handshake waits as well.
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
  // Waiting callers see their connection end.
  void close() {
    if (fd_ < 0) return;
    fcntl(fd_, F_SETFL, O_NONBLOCK);
    for (int waiting; (waiting = accept(fd_, nullptr, nullptr)) >= 0;) ::close(waiting);
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class PageCheck : public ::testing::TestWithParam<const char*>, protected testing::PageFixture {
 protected:
  std::string scheme = GetParam();

  void SetUp() override {
    ASSERT_TRUE(fs::exists(kAxe)) << kAxe << " is missing: run npm ci in frontend";
    if (scheme == "dark") setenv("GTK_THEME", "Adwaita:dark", 1);
    seed_settings();
  }

  void start(ReleaseSource release = {"http://127.0.0.1:1", ""}) {
    ShellOptions options = testing::app_options();
    options.release = std::move(release);
    app.emplace(std::move(options));
    ASSERT_EQ(page("return matchMedia('(prefers-color-scheme: dark)').matches"),
              scheme == "dark" ? "true" : "false");
  }

  // axe's findings for the page as it stands: every WCAG 2.1 A and AA
  // violation, and any text whose contrast axe could not decide.
  void expect_axe_clean(const std::string& state) {
    SCOPED_TRACE(state + " (" + scheme + ")");
    if (page("return typeof axe") != "\"object\"") {
      // Evaluated as harness script, never through the shipped page.
      ASSERT_EQ(app->evaluate(read_text_file(kAxe) + "\nreturn typeof window.axe;"), "\"object\"");
    }
    auto found = Json::parse(page(kAxeRun));
    EXPECT_EQ(found["violations"], Json::array()) << found["violations"].dump(1);
    EXPECT_EQ(found["undecided"], Json::array()) << found["undecided"].dump(1);
  }

  void screenshot(const std::string& state) {
    PageFixture::screenshot("check-" + state + "-" + scheme);
  }

  void seed_history() {
    const std::string error =
        "ERROR: [generic] Unable to download webpage: HTTP Error 404: File not found "
        "(caused by <HTTPError 404: File not found>); please report this issue on "
        "the project's tracker if you think it is a bug";
    std::vector<DownloadItem> items;
    int n = 0;
    // Interleaved, so that every state is among the first cards the list draws.
    for (int copy = 0; copy < 3; ++copy) {
      for (const char* status : {"downloading", "paused", "failed", "complete"}) {
        DownloadItem item;
        item.id = "id-" + std::to_string(++n);
        item.url = "http://127.0.0.1:9/" + std::to_string(n);
        item.title = std::string(status) + " clip " + std::to_string(copy + 1);
        item.status = DownloadStatus::from_text(status);
        item.downloaded_at = 1'700'000'000;
        item.quality = "1080";
        item.format = "mp4";
        if (item.status == DownloadStatus::downloading) item.progress = 42;
        if (item.status == DownloadStatus::failed) item.error = error;
        if (item.status == DownloadStatus::complete) {
          item.file_path = (videos / (item.title + ".mp4")).string();
          std::ofstream(*item.file_path) << "video";
        }
        items.push_back(item);
      }
    }
    ASSERT_TRUE(persist_downloads(data_dir, items));
  }
};

TEST_P(PageCheck, EveryStateOfBothScreensReadsWell) {
  fs::path media = desktop.root() / "media";
  fs::create_directories(media);
  testing::make_video(media / "harbour.mp4", 2, "320x240");
  std::ofstream(media / "harbour.html") << "<!doctype html><title>Harbour at dawn</title>"
                                        << "<video controls src=\"harbour.mp4\"></video>";
  testing::MediaServer server(media);
  seed_history();
  // Without FFmpeg on the path, so that the install guide can be opened.
  fs::path empty = desktop.root() / "empty-bin";
  fs::create_directories(empty);
  setenv("PATH", empty.c_str(), 1);
  fs::copy_file("/usr/bin/yt-dlp", data_dir / "yt-dlp", fs::copy_options::overwrite_existing);
  start();
  ASSERT_TRUE(
      page_shows("document.querySelector('.download-card[aria-setsize=\"12\"]') && "
                 "document.querySelectorAll('.download-card').length >= 8 && "
                 "!document.querySelector('.readiness')"));

  // The shipped font is used from the first frame: every face blocks rather than swaps.
  EXPECT_EQ(page("await document.fonts.ready; return [[...document.fonts].map((f) => f.display), "
                 "document.fonts.check('600 13px \"DM Sans\"')]"),
            R"([["block","block","block","block"],true])");

  page("type('Video URL', " + Json(server.url("/harbour.html")).dump() + ")");
  ASSERT_TRUE(page_shows("textOf('.video-preview strong') !== null", 60s))
      << page("return textOf('.preview-error')");
  expect_axe_clean("preview and cards");
  screenshot("downloads");

  // The footer never lies over a card, wherever the list is scrolled, and the
  // last card can be scrolled clear of it.
  EXPECT_EQ(page(R"js(
    const list = document.querySelector('.library');
    const footer = document.querySelector('.section-footer');
    const covered = coveredWhileScrolling(list, '.download-card', footer);
    const drawn = list.querySelectorAll('.download-card');
    return [list.scrollHeight > list.clientHeight, covered,
            box(drawn[drawn.length - 1]).bottom <= box(footer).top];
  )js"),
            R"([true,[],true])");

  // A failed card's error: cut to one line, whole on a press.
  std::string failed = page(R"js(
    const line = document.querySelector('.download-thumbnail.failed').parentElement
      .querySelector('.download-copy p');
    line.scrollIntoView({block: 'center'});
    const before = box(line).height;
    line.click();
    await new Promise((r) => requestAnimationFrame(r));
    return [line.getAttribute('aria-expanded'), box(line).height > 2 * before,
            line.scrollWidth <= line.clientWidth, line.textContent.endsWith('it is a bug')];
  )js");
  EXPECT_EQ(failed, R"(["true",true,true,true])");
  expect_axe_clean("expanded card error");
  screenshot("card-error");

  // The preview error, read whole and copied with one press.
  page("type('Video URL', " + Json(server.url("/missing.html")).dump() + ")");
  ASSERT_TRUE(page_shows("textOf('.preview-error')?.includes('404') === true", 60s));
  std::string whole = Json::parse(page("return textOf('.preview-error')")).get<std::string>();
  EXPECT_EQ(page(R"js(
    const line = document.querySelector('.preview-error');
    const cut = line.scrollWidth > line.clientWidth;
    line.click();
    await new Promise((r) => requestAnimationFrame(r));
    return [cut, line.scrollWidth <= line.clientWidth, line.title === line.textContent];
  )js"),
            R"([true,true,true])");
  page("press('Copy error text')");
  ASSERT_TRUE(page_shows("document.querySelector('.notice.success') !== null"))
      << page("return textOf('.notice')");
  GCharPtr copied(gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)));
  EXPECT_EQ(copied ? std::string(copied.get()) : "", whole);
  expect_axe_clean("preview error and a success notice");
  screenshot("preview-error");

  page("press('Open settings')");
  ASSERT_TRUE(page_shows("textOf('.dependency-state') === 'Not found'"));
  page("press('Use browser cookies')");
  ASSERT_TRUE(page_shows("textOf('.notice.success') === 'Settings saved'"));
  page("document.querySelector('.install-guide-button').click()");
  ASSERT_TRUE(page_shows("textOf('.dependency-guide pre')?.length > 0"));
  expect_axe_clean("settings with the guide open and a notice");
  screenshot("settings");
  // The legal line never lies over a control of the settings screen.
  EXPECT_EQ(page(R"js(
    const screen = document.querySelector('.settings-screen');
    const legal = screen.querySelector('.legal');
    const parts = '.setting-card, .folder-card, button, select, pre, .notice';
    const covered = coveredWhileScrolling(screen, parts, legal);
    const last = screen.querySelector('.dependency-guide pre');
    return [covered, box(last).bottom <= box(legal).top];
  )js"),
            R"([[],true])");
}

// The layers the keyboard opens: the shortcuts sheet, the question before a
// removal, a card's menu and the clipboard's chip.
TEST_P(PageCheck, TheKeyboardsLayersReadWell) {
  seed_history();
  start();
  ASSERT_TRUE(page_shows("document.querySelectorAll('.download-card').length >= 8"));
  auto key = [&](const std::string& init) {
    page("document.activeElement.dispatchEvent(new KeyboardEvent('keydown', {bubbles: true, " +
         init + "}))");
  };

  key("key: 'F1'");
  ASSERT_TRUE(page_shows("document.querySelector('.shortcuts-sheet') !== null"));
  expect_axe_clean("shortcuts sheet");
  screenshot("shortcuts");
  key("key: 'Escape'");
  ASSERT_TRUE(page_shows("document.querySelector('.shortcuts-sheet') === null"));

  page("document.querySelector('.download-thumbnail.failed').closest('article').focus()");
  key("key: 'Delete'");
  ASSERT_TRUE(page_shows("document.querySelector('[role=alertdialog]') !== null"));
  expect_axe_clean("removal question");
  screenshot("remove-question");
  key("key: 'Escape'");
  ASSERT_TRUE(page_shows("document.querySelector('[role=alertdialog]') === null"));

  page(
      "document.querySelector('.download-thumbnail.complete').closest('article')"
      ".querySelector('.menu-action').click()");
  ASSERT_TRUE(page_shows("document.querySelector('.card-menu') !== null"));
  expect_axe_clean("card menu");
  screenshot("card-menu");
  key("key: 'Escape'");
  ASSERT_TRUE(page_shows("document.querySelector('.card-menu') === null"));

  // As the shell says it when the window gains focus.
  page(
      "__pelloraDeliver('clipboard-address', JSON.stringify({url: "
      "'https://www.videos.test/watch?v=42'}))");
  ASSERT_TRUE(page_shows("textOf('.clipboard-chip') === 'Paste videos.test/watch?v=42'"));
  expect_axe_clean("clipboard chip");
  screenshot("clipboard-chip");
}

TEST_P(PageCheck, GettingYtDlpReadyAndItsFailure) {
  SilentServer release;
  start({release.origin(), ""});
  ASSERT_TRUE(page_shows("textOf('.readiness') === 'Getting yt-dlp ready…'"))
      << page("return document.body.innerText");
  page("type('Video URL', 'https://videos.test/watch/1')");
  ASSERT_TRUE(page_shows("textOf('.readiness')?.includes('the preview follows') === true"))
      << page("return [document.body.innerText, control('Video URL').value]");
  expect_axe_clean("getting ready");
  screenshot("getting-ready");

  // The fetch fails once its connection ends (no preview probe joins it then).
  page("type('Video URL', '')");
  release.close();
  ASSERT_TRUE(page_shows(
      "buttonReading('Try again') !== undefined && !document.querySelector('.readiness')", 45s))
      << page("return document.body.innerText");
  EXPECT_EQ(page("const n = document.querySelector('.notice'); return [n.className, "
                 "n.getAttribute('role')]"),
            R"(["notice error reserved","alert"])");
  expect_axe_clean("failed to get ready");
  screenshot("not-ready");

  auto calls = [&] { return std::ranges::count(app->commands, std::string("initialize_yt_dlp")); };
  auto before = calls();
  page("buttonReading('Try again').click()");
  EXPECT_TRUE(testing::spin_until([&] { return calls() == before + 1; }));
  EXPECT_TRUE(page_shows("buttonReading('Try again') !== undefined", 45s))
      << page("return document.body.innerText");
}

INSTANTIATE_TEST_SUITE_P(Schemes, PageCheck, ::testing::Values("light", "dark"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace pellora
