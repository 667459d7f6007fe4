// SPDX-License-Identifier: GPL-3.0-or-later
// The page as a user sees it in every state that matters, in both colour
// schemes: axe-core (the frontend's pinned copy) runs inside the real web
// view and must find no contrast, name or role problem; pinned text never
// lies over a card or a control; a cut error can be read whole. Each state is
// saved as build/e2e-artifacts/check-<state>-<scheme>.png.
//
// The same states in other languages: in Arabic (right to left) axe must be
// as content; in a pseudo-language (every text marked, accented and 40%
// longer, built from the template for these tests only) every text shown must
// come from the catalogue, and none may be cut or spill out of its box.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libintl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <regex>

#include "commands/commands.hpp"
#include "core/i18n.hpp"
#include "core/json.hpp"
#include "core/process.hpp"
#include "harness.hpp"
#include "shell/gobject.hpp"
#include "store/store.hpp"
#include "support/media_server.hpp"
#include "support/temp_dir.hpp"

namespace pellora {

// The pseudo-language's page catalogue, embedded for these tests alone.
AssetTable pseudo_page_assets();

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_text_file;

const fs::path kAxe = fs::path(PELLORA_SOURCE_DIR) / "frontend/node_modules/axe-core/axe.min.js";
const fs::path kSource = PELLORA_SOURCE_DIR;
// The pseudo-language's code and its page catalogue (locale/<code>.json), which
// only these tests' own copy of the page carries.
constexpr const char* kPseudo = "en_XA";
const fs::path kPseudoPage = PELLORA_PSEUDO_PAGE_DIR;
const fs::path kPseudoLocale = PELLORA_PSEUDO_LOCALE_DIR;

// axe cannot see through the window's corner glow (a gradient), so the text
// is measured against the surface colour under it; and hover shows the card
// actions and selection boxes, which axe then checks on their own, since
// they lie over the card's status line. The page's content policy refuses
// style elements, so the rules go in as a constructed style sheet.
constexpr const char* kAxeRun = R"js(
const style = (css) => {
  const sheet = new CSSStyleSheet();
  sheet.replaceSync(css);
  document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
  return {
    remove: () => {
      document.adoptedStyleSheets = document.adoptedStyleSheets.filter((s) => s !== sheet);
    },
  };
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

// What the pseudo-language shows wrong: `untranslated` lists each visible text
// and label with words from outside the catalogue (marked texts and `data`
// taken out, letters must be left), `clipped` each text box whose text is
// wider or taller than the box, or leaves the window; `ellipsized` the boxes
// that cut their text on purpose and show it whole in a tooltip or on a press.
constexpr const char* kTextRun = R"js(
const isolates = /[\u2066-\u2069\u200e\u200f]/g;
const lang = document.documentElement.lang;
// The seeded downloads' date, as Intl writes it in the page's language.
const when = new Date(1700000000 * 1000);
const dates = [{month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit'},
  {month: 'short', day: 'numeric'}].map((o) => new Intl.DateTimeFormat(lang, o).format(when));
const known = [...data, ...dates].filter(Boolean).sort((a, b) => b.length - a.length);
const outside = (text) => {
  let rest = text.replace(isolates, '');
  for (const d of known) rest = rest.split(d).join(' ');
  // What follows a text of ours that ends in a colon is yt-dlp's or the system's.
  rest = rest.replace(/(:~*⟧)[^]*$/u, '$1');
  for (let before; before !== rest;) {
    before = rest;
    rest = rest.replace(/⟦[^⟦⟧]*⟧/g, ' ');
  }
  // A text with a link inside comes in pieces: its start and its end.
  rest = rest.replace(/⟦[^⟦⟧]*$/, ' ').replace(/^[^⟦⟧]*⟧/, ' ');
  return /\p{L}/u.test(rest) ? rest.trim() : null;
};
const name = (e) => e.tagName.toLowerCase() + [...e.classList].map((c) => '.' + c).join('');
const where = (e) => {
  const parts = [];
  for (let p = e; p && p !== document.body && parts.length < 3; p = p.parentElement) parts.unshift(name(p));
  return parts.join(' > ');
};
const shown = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
const quote = (text) => JSON.stringify(text.trim().slice(0, 90));
// A turning spinner's corners stand out of its box at some angles only:
// measure each endless animation at its start, then let it run on.
const animations = document.getAnimations().filter((a) => a.effect?.getTiming().iterations === Infinity);
const times = animations.map((a) => a.currentTime);
for (const a of animations) { a.pause(); a.currentTime = 0; }
const untranslated = [], clipped = [], ellipsized = [];
const boxes = new Set();
const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
for (let node; (node = walker.nextNode());) {
  const e = node.parentElement;
  if (!node.data.trim() || !e || e.closest('script, style')) continue;
  const option = e.closest('option');
  if (!option && !shown(e)) continue;
  const rest = outside(node.data);
  if (rest) untranslated.push(where(e) + ': ' + quote(node.data) + ' has ' + quote(rest));
  if (option) continue;
  let block = e;
  while (/^(inline|contents)$/.test(getComputedStyle(block).display) && block.parentElement) block = block.parentElement;
  boxes.add(block);
}
const labels = ['aria-label', 'title', 'placeholder', 'alt', 'aria-valuetext', 'aria-roledescription'];
for (const e of document.querySelectorAll(labels.map((a) => '[' + a + ']').join(', '))) {
  if (!shown(e)) continue;
  for (const a of labels) {
    const rest = outside(e.getAttribute(a) ?? '');
    if (rest) untranslated.push(where(e) + ' [' + a + ']: ' + quote(e.getAttribute(a)) + ' has ' + quote(rest));
  }
}
for (const b of boxes) {
  const style = getComputedStyle(b);
  // Text a screen reader alone reads is cut to nothing on purpose.
  if (style.clip !== 'auto' || style.clipPath !== 'none') continue;
  const wide = b.scrollWidth > b.clientWidth + 1 && !/auto|scroll/.test(style.overflowX);
  const tall = b.scrollHeight > b.clientHeight + 1 && !/auto|scroll/.test(style.overflowY);
  const r = b.getBoundingClientRect();
  // A row that scrolls sideways shows the rest of itself when scrolled.
  let sideways = false;
  for (let p = b.parentElement; p && p !== document.body; p = p.parentElement)
    if (/auto|scroll/.test(getComputedStyle(p).overflowX) && p.scrollWidth > p.clientWidth) sideways = true;
  const out = !sideways && (r.left < -1 || r.right > innerWidth + 1);
  if (!wide && !tall && !out) continue;
  const text = b.textContent.replace(isolates, '').trim();
  const what = where(b) + ': ' + quote(text) + ' (' + [wide && 'wider', tall && 'taller', out && 'outside the window']
    .filter(Boolean).join(', ') + ')';
  const cut = style.textOverflow === 'ellipsis' || (style.webkitLineClamp ?? 'none') !== 'none';
  const tip = b.closest('[title]')?.getAttribute('title')?.replace(isolates, '') ?? '';
  const whole = tip.includes(text) || b.hasAttribute('aria-expanded');
  (cut && whole && !out ? ellipsized : clipped).push(what);
}
// A list shows its chosen entry whole, on one line.
const ruler = document.createElement('canvas').getContext('2d');
for (const list of document.querySelectorAll('select')) {
  if (!shown(list) || list.selectedIndex < 0) continue;
  const style = getComputedStyle(list);
  ruler.font = style.font;
  const text = list.options[list.selectedIndex].text;
  const room = list.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  if (ruler.measureText(text).width > room + 1)
    clipped.push(where(list) + ': ' + quote(text) + ' (wider than the list)');
}
// The status chips stay one row, each on one line.
const chips = [...document.querySelectorAll('.filter-chip')].filter(shown);
for (const chip of chips) {
  if (chip.offsetTop !== chips[0].offsetTop || chip.getClientRects().length > 1 ||
      chip.scrollHeight > chip.clientHeight + 1 ||
      chip.offsetHeight > chips[0].offsetHeight + 1)
    clipped.push(where(chip) + ': ' + quote(chip.textContent) + ' (a second line)');
}
animations.forEach((a, i) => { a.currentTime = times[i]; a.play(); });
return {untranslated, clipped, ellipsized};
)js";

// Whether what `element` shows reads left to right on the screen: its first
// character (isolates and spaces aside) stands left of its last.
constexpr const char* kLeftToRight = R"js(
const leftToRight = (element) => {
  const chars = [];
  const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
  for (let n; (n = walker.nextNode());)
    for (let i = 0; i < n.data.length; ++i)
      if (!/[\u2066-\u2069\s]/.test(n.data[i])) chars.push([n, i]);
  const left = ([n, i]) => {
    const r = document.createRange();
    r.setStart(n, i);
    r.setEnd(n, i + 1);
    return r.getBoundingClientRect().left;
  };
  return chars.length > 1 && left(chars[0]) < left(chars[chars.length - 1]);
};
)js";

// A port that takes connections and never answers, until closed.
class SilentServer {
 public:
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
  // Waiting callers see their connection end, and later ones are refused: no
  // child of this process (the web process, Xvfb) keeps the socket listening.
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

// How the page is looked at: its colour scheme and language ("" for English).
struct Look {
  const char* scheme;
  const char* language;
};
void PrintTo(const Look& look, std::ostream* out) {
  *out << look.scheme << (*look.language ? std::string(" ") + look.language : "");
}

class PageCheck : public ::testing::TestWithParam<Look>, protected testing::PageFixture {
 protected:
  std::string scheme = GetParam().scheme;
  std::string language = GetParam().language;
  // Texts the page shows that are not its own: titles, addresses, paths,
  // yt-dlp's words; and names no language translates: programs, formats,
  // browsers, the sponsor, and each language's own name.
  std::vector<std::string> data = {
      "Pellora", "yt-dlp", "FFmpeg", "MP4", "WebM", "MKV", "MP3", "M4A", "Opus", "FLAC", "2160p",
      "1440p", "1080p", "720p", "480p", "360p", "240p", "144p", "Google Chrome", "Firefox",
      "Safari", "Microsoft Edge", "Brave", "Chromium", "Opera", "Vivaldi", "Video Studio",
      "[a1b2c3d4].mp4",
      // Examples of what a field takes, as typed.
      "socks5://127.0.0.1:1080", "--retries 20 --user-agent 'Mozilla/5.0'", "Deutsch", "Français",
      "Español", "Italiano", "Português (Brasil)", "Polski", "Русский", "Українська", "Türkçe",
      "日本語", "简体中文", "العربية"};

  void SetUp() override {
    ASSERT_TRUE(fs::exists(kAxe)) << kAxe << " is missing: run npm ci in frontend";
    if (!language.empty() && language != kPseudo) {
      if (!fs::exists(kSource / "po" / (language + ".po")))
        GTEST_SKIP() << "po/" << language << ".po is not in this tree: nothing to check in "
                     << language << " until its translation is merged";
      ASSERT_TRUE(fs::exists(catalogue_file())) << catalogue_file() << " is missing: run make page";
    }
    if (!language.empty()) catalogue = Json::parse(read_text_file(catalogue_file()));
    if (scheme == "dark") setenv("GTK_THEME", "Adwaita:dark", 1);
    if (!language.empty()) speak_natively();
    seed_settings();
    if (!language.empty()) {
      // As the settings screen would store the choice; the pseudo-language
      // is one the program never offers.
      fs::path file = data_dir / kSettingsFile;
      Json settings = Json::parse(read_text_file(file));
      settings["language"] = language;
      std::ofstream(file) << settings.dump(2);
    }
  }

  // The native texts (errors, notices) in the language looked at, as the
  // program's own start sets them; the pseudo-language, which the program
  // never offers, from its folder of the tests. Set again after the page
  // saves the settings, which switches them to a language Pellora offers.
  void speak_natively() {
    const fs::path folder = language == kPseudo
                                ? kPseudoLocale
                                : fs::path(PELLORA_BIN_DIR).parent_path() / "share/locale";
    bindtextdomain(kTextDomain, folder.c_str());
    bind_textdomain_codeset(kTextDomain, "UTF-8");
    setenv("LANGUAGE", language.c_str(), 1);
    // The documented signal that the language changed.
    textdomain(textdomain(nullptr));
  }

  fs::path catalogue_file() const {
    return (language == kPseudo ? kPseudoPage : kSource / "dist") / "locale" / (language + ".json");
  }

  // `id` as the page shows it in the language looked at.
  std::string say(const std::string& id, const std::string& context = "") const {
    if (catalogue.is_null()) return id;
    const Json& messages = catalogue["translations"];
    if (!messages.contains(context) || !messages[context].contains(id)) return id;
    std::string text = messages[context][id]["msgstr"][0].get<std::string>();
    return text.empty() ? id : text;
  }
  // The same as a script's string.
  std::string js(const std::string& id, const std::string& context = "") const {
    return Json(say(id, context)).dump();
  }
  // A script's regular expression for the whole text, each placeholder any text.
  std::string matching(const std::string& id) const {
    static const std::regex placeholder(R"(\$\{\s*\w+\s*\})"), special(R"([.*+?^${}()|[\]\\])");
    const std::string text = say(id);
    std::string pattern;
    for (std::sregex_token_iterator part(text.begin(), text.end(), placeholder, {-1, 0}), end;
         part != end; ++part)
      pattern += std::regex_match(part->str(), placeholder)
                     ? ".*"
                     : std::regex_replace(part->str(), special, "\\$&");
    return "new RegExp(" + Json("^" + pattern + "$").dump() + ", 'u')";
  }

  void start(ReleaseSource release = {"http://127.0.0.1:1", ""}) {
    ShellOptions options = testing::app_options();
    options.release = std::move(release);
    if (language == kPseudo) options.config.assets = with_pseudo_catalogue();
    app.emplace(std::move(options));
    ASSERT_EQ(page("return matchMedia('(prefers-color-scheme: dark)').matches"),
              scheme == "dark" ? "true" : "false");
    if (!language.empty()) {
      std::string lang = language == kPseudo ? "en-XA" : language;
      std::ranges::replace(lang, '_', '-');
      ASSERT_TRUE(page_shows("document.documentElement.lang === " + Json(lang).dump()))
          << page("return document.documentElement.lang");
    }
  }

  // The page's files and the pseudo-language's catalogue beside them.
  static AssetTable with_pseudo_catalogue() {
    static const std::vector<Asset> table = [] {
      std::vector<Asset> all(embedded_assets().begin(), embedded_assets().end());
      all.insert(all.end(), pseudo_page_assets().begin(), pseudo_page_assets().end());
      return all;
    }();
    return table;
  }

  // The state as it stands: axe's verdict, and in the pseudo-language whether
  // every text is the catalogue's and whole.
  void check(const std::string& state) {
    expect_axe_clean(state);
    if (language == kPseudo) expect_texts_translated_and_whole(state);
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

  void expect_texts_translated_and_whole(const std::string& state) {
    SCOPED_TRACE(state + " in the pseudo-language");
    auto found = Json::parse(page("const data = " + Json(data).dump() + ";\n" + kTextRun));
    EXPECT_EQ(found["untranslated"], Json::array()) << found["untranslated"].dump(1);
    EXPECT_EQ(found["clipped"], Json::array()) << found["clipped"].dump(1);
    if (!found["ellipsized"].empty())
      std::cout << "[ " << state << " ] cut on purpose, whole in a tooltip or on a press: "
                << found["ellipsized"].dump(1) << "\n";
  }

  void screenshot(const std::string& state) {
    std::string look = language.empty() ? scheme : language + "-" + scheme;
    PageFixture::screenshot("check-" + state + "-" + look);
  }

  Json catalogue;

  void seed_history() {
    const std::string error =
        "ERROR: [generic] Unable to download webpage: HTTP Error 404: File not found "
        "(caused by <HTTPError 404: File not found>); please report this issue on "
        "the project's tracker if you think it is a bug";
    data.push_back(error);
    data.push_back(videos.string());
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
          data.push_back(*item.file_path);
        }
        data.push_back(item.title);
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
  // A feed of two videos, one with a thumbnail, for the playlist preview.
  const std::vector<testing::FeedItem> feed = {{"Morning swim", "swim.mp4", 2, "swim.jpg"},
                                               {"Evening tide", "tide.mp4", 3, std::nullopt}};
  auto thumbnail = run_captured(
      "ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                 "testsrc=size=160x90", "-frames:v", "1", (media / "swim.jpg").string()});
  ASSERT_TRUE(thumbnail && thumbnail->status.success());
  testing::write_feed(media, "summer", "Summer clips", feed);
  testing::MediaServer server(media);
  data.insert(data.end(),
              {"Harbour at dawn", server.url("/harbour.html"), server.url("/missing.html"),
               server.url("/feed/summer"), "Summer clips", "Morning swim", "Evening tide"});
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

  page("type(" + js("Video URL") + ", " + Json(server.url("/harbour.html")).dump() + ")");
  ASSERT_TRUE(page_shows("textOf('.video-preview strong') !== null", 60s))
      << page("return textOf('.preview-error')");
  check("preview and cards");
  screenshot("downloads");
  // yt-dlp's English words keep their own direction, so a cut one loses its end.
  EXPECT_EQ(page("return getComputedStyle(document.querySelector('.download-copy .error-text'))"
                 ".direction"),
            "\"ltr\"");

  // A clip of the previewed video, with times that are refused.
  page("choose(" + js("Part of the video") + ", 'clip')");
  ASSERT_TRUE(page_shows("document.querySelectorAll('.clip-time input').length === 2"));
  page(R"js(
    const to = document.querySelectorAll('.clip-time input')[1];
    to.focus();
    to.value = '1:75';
    to.dispatchEvent(new InputEvent('input', {bubbles: true}));
  )js");
  ASSERT_TRUE(
      page_shows("textOf('.clip-error') === " + js("Enter times such as 1:02:03, 2:03 or 75")))
      << page("return textOf('.clip-error')");
  check("clip with an error");
  screenshot("clip");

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

  // A feed's videos, each to be ticked or not.
  page("type(" + js("Video URL") + ", " + Json(server.url("/feed/summer")).dump() + ")");
  ASSERT_TRUE(
      page_shows("textOf('.playlist-preview strong') === 'Summer clips' && "
                 "document.querySelectorAll('.playlist-entry').length === 2",
                 60s))
      << page("return [textOf('.preview-error'), document.body.innerText]");
  check("playlist preview");
  screenshot("playlist-preview");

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
  check("expanded card error");
  screenshot("card-error");

  // The preview error, read whole and copied with one press.
  page("type(" + js("Video URL") + ", " + Json(server.url("/missing.html")).dump() + ")");
  ASSERT_TRUE(page_shows("textOf('.preview-error')?.includes('404') === true", 60s));
  std::string whole = Json::parse(page("return textOf('.preview-error')")).get<std::string>();
  // yt-dlp's own words, without the text of ours that may lead them.
  if (auto words = whole.find("[generic]"); words != std::string::npos)
    data.push_back(whole.substr(words));
  EXPECT_EQ(page(R"js(
    const line = document.querySelector('.preview-error');
    const cut = line.scrollWidth > line.clientWidth;
    line.click();
    await new Promise((r) => requestAnimationFrame(r));
    return [cut, line.scrollWidth <= line.clientWidth, line.title === line.textContent];
  )js"),
            R"([true,true,true])");
  page("press(" + js("Copy error text") + ")");
  ASSERT_TRUE(page_shows("document.querySelector('.notice.success') !== null"))
      << page("return textOf('.notice')");
  GCharPtr copied(gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)));
  EXPECT_EQ(copied ? std::string(copied.get()) : "", whole);
  check("preview error and a success notice");
  screenshot("preview-error");

  page("press(" + js("Open settings") + ")");
  ASSERT_TRUE(page_shows("textOf('.dependency-state') === " + js("Not found")));
  page("press(" + js("Use browser cookies") + ")");
  // The pseudo-language is no language Pellora offers, so the save is refused:
  // a notice all the same.
  ASSERT_TRUE(language == kPseudo
                  ? page_shows("textOf('.notice.error') === " + js("Unknown language"))
                  : page_shows("textOf('.notice.success') === " + js("Settings saved")))
      << page("return textOf('.notice')");
  if (!language.empty()) speak_natively();
  page("document.querySelector('.dependency-guide .install-guide-button').click()");
  ASSERT_TRUE(page_shows("textOf('.dependency-guide pre')?.length > 0"));
  check("settings with the guide open and a notice");
  screenshot("settings");
  // SponsorBlock's segments to choose from.
  page(R"js(
    const mode = document.querySelector('.sponsor-block-row select');
    mode.value = 'mark';
    mode.dispatchEvent(new Event('change', {bubbles: true}));
  )js");
  ASSERT_TRUE(
      page_shows("document.querySelectorAll('.sponsor-block-categories input').length === 8"));
  check("settings with SponsorBlock's segments");
  // The sample file name reads left to right whatever the page's direction.
  EXPECT_EQ(page(std::string(kLeftToRight) +
                 "const sample = document.querySelector('.file-name-sample bdi');"
                 "return [sample?.getAttribute('dir'), sample ? leftToRight(sample) : null]"),
            R"(["ltr",true])");
  // The legal line never lies over a control of the settings screen.
  EXPECT_EQ(page(R"js(
    const screen = document.querySelector('.settings-screen');
    const legal = document.querySelector('.legal');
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
  check("shortcuts sheet");
  screenshot("shortcuts");
  // Key names read as on the keyboard in a right-to-left page too: each
  // Latin combination of one key, "Ctrl+," above all.
  if (language == "ar")
    EXPECT_EQ(page(std::string(kLeftToRight) +
                   "return [...document.querySelectorAll('.shortcuts-sheet kbd')].filter((k) => "
                   "!/[\\s\\u0600-\\u06ff]/.test(k.textContent)).map((k) => "
                   "[k.textContent.replace(/[\\u2066-\\u2069]/g, ''), leftToRight(k)])"
                   ".filter(([text, ltr]) => text.length > 1 && !ltr)"),
              "[]");
  key("key: 'Escape'");
  ASSERT_TRUE(page_shows("document.querySelector('.shortcuts-sheet') === null"));

  page("document.querySelector('.download-thumbnail.failed').closest('article').focus()");
  key("key: 'Delete'");
  ASSERT_TRUE(page_shows("document.querySelector('[role=alertdialog]') !== null"));
  check("removal question");
  screenshot("remove-question");
  key("key: 'Escape'");
  ASSERT_TRUE(page_shows("document.querySelector('[role=alertdialog]') === null"));

  page(
      "document.querySelector('.download-thumbnail.complete').closest('article')"
      ".querySelector('.menu-action').click()");
  ASSERT_TRUE(page_shows("document.querySelector('.card-menu') !== null"));
  check("card menu");
  screenshot("card-menu");
  key("key: 'Escape'");
  ASSERT_TRUE(page_shows("document.querySelector('.card-menu') === null"));

  // As the shell says it when the window gains focus.
  page(
      "__pelloraDeliver('clipboard-address', JSON.stringify({url: "
      "'https://www.videos.test/watch?v=42'}))");
  std::string paste = say("Paste ${ address }");
  paste.replace(paste.find("${ address }"), 12, "videos.test/watch?v=42");
  data.insert(data.end(), {"https://www.videos.test/watch?v=42", "videos.test/watch?v=42"});
  ASSERT_TRUE(page_shows("textOf('.clipboard-chip')?.replace(/[\\u2066-\\u2069]/g, '') === " +
                         Json(paste).dump()))
      << page("return textOf('.clipboard-chip')");
  check("clipboard chip");
  screenshot("clipboard-chip");
}

TEST_P(PageCheck, GettingYtDlpReadyAndItsFailure) {
  SilentServer release;
  start({release.origin(), ""});
  ASSERT_TRUE(page_shows("textOf('.readiness') === " + js("Getting yt-dlp ready…")))
      << page("return document.body.innerText");
  page("type(" + js("Video URL") + ", 'https://videos.test/watch/1')");
  // With or without a share fetched so far.
  ASSERT_TRUE(page_shows("[" + matching("Getting yt-dlp ready… the preview follows") + ", " +
                         matching("Getting yt-dlp ready… ${ percent }%, the preview follows") +
                         "].some((m) => m.test(textOf('.readiness')))"))
      << page("return [document.body.innerText, control(" + js("Video URL") + ").value]");
  check("getting ready");
  screenshot("getting-ready");

  // The fetch fails once its connection ends (no preview probe joins it then).
  page("type(" + js("Video URL") + ", '')");
  release.close();
  ASSERT_TRUE(page_shows("buttonReading(" + js("Try again") +
                             ") !== undefined && !document.querySelector('.readiness')",
                         45s))
      << page("return document.body.innerText");
  EXPECT_EQ(page("const n = document.querySelector('.notice'); return [n.className, "
                 "n.getAttribute('role')]"),
            R"(["notice error reserved","alert"])");
  check("failed to get ready");
  screenshot("not-ready");

  auto calls = [&] { return std::ranges::count(app->commands, std::string("initialize_yt_dlp")); };
  auto before = calls();
  page("buttonReading(" + js("Try again") + ").click()");
  EXPECT_TRUE(testing::spin_until([&] { return calls() == before + 1; }));
  EXPECT_TRUE(page_shows("buttonReading(" + js("Try again") + ") !== undefined", 45s))
      << page("return document.body.innerText");
}

// Both screens as a German, a Japanese and an Arabic desktop shows them, saved
// as build/e2e-artifacts/i18n-<language>-<screen>-<scheme>.png.
using TranslatedScreens = PageCheck;

TEST_P(TranslatedScreens, BothScreensInTheLanguage) {
  seed_history();
  fs::copy_file("/usr/bin/yt-dlp", data_dir / "yt-dlp", fs::copy_options::overwrite_existing);
  start();
  ASSERT_TRUE(
      page_shows("document.querySelectorAll('.download-card').length >= 8 && "
                 "!document.querySelector('.readiness')"));
  EXPECT_EQ(page("return document.documentElement.dir"), language == "ar" ? "\"rtl\"" : "\"ltr\"");
  PageFixture::screenshot("i18n-" + language + "-downloads-" + scheme);
  page("press(" + js("Open settings") + ")");
  ASSERT_TRUE(page_shows("document.querySelector('.settings-screen') !== null"));
  PageFixture::screenshot("i18n-" + language + "-settings-" + scheme);
}

INSTANTIATE_TEST_SUITE_P(Languages, TranslatedScreens,
                         ::testing::Values(Look{"light", "de"}, Look{"dark", "de"},
                                           Look{"light", "ja"}, Look{"dark", "ja"},
                                           Look{"light", "ar"}, Look{"dark", "ar"}),
                         [](const auto& info) {
                           return std::string(info.param.language) + "_" + info.param.scheme;
                         });

INSTANTIATE_TEST_SUITE_P(Schemes, PageCheck, ::testing::Values(Look{"light", ""}, Look{"dark", ""}),
                         [](const auto& info) { return std::string(info.param.scheme); });
// Right to left, and the pseudo-language's longer texts.
INSTANTIATE_TEST_SUITE_P(Languages, PageCheck,
                         ::testing::Values(Look{"light", "ar"}, Look{"dark", "ar"},
                                           Look{"light", kPseudo}, Look{"dark", kPseudo}),
                         [](const auto& info) {
                           return std::string(info.param.language) + "_" + info.param.scheme;
                         });

}  // namespace
}  // namespace pellora
