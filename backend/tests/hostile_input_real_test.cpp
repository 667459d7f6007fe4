// SPDX-License-Identifier: GPL-3.0-or-later
// Text that a stranger writes (an address, a playlist's listing, what yt-dlp
// repeats of them, a settings file another program edited) through the host
// as the page reaches it, with real yt-dlp (Debian's and today's) against a
// local media server, and a stand-in where only it can print the exact line.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>

#include "store/store.hpp"
#include "support/app_harness.hpp"
#include "support/host.hpp"
#include "support/media_server.hpp"
#include "support/real_yt_dlp.hpp"

namespace pellora {

void PrintTo(const PlaylistEntry& entry, std::ostream* out) {
  *out << entry.url << " (" << entry.title.value_or("") << ")";
}

namespace {

namespace fs = std::filesystem;
using testing::answer_for;
using testing::MediaServer;
using testing::PrivateHome;
using testing::ScopedEnv;
using testing::write_text_file;

// The last record the host announced for each id.
std::map<std::string, DownloadItem> final_records(const std::vector<Json>& lines) {
  std::map<std::string, DownloadItem> records;
  for (const auto& line : lines) {
    if (line.value("event", "") != "download-updated") continue;
    auto record = from_json<DownloadItem>(line["payload"]);
    if (record) records[record->id] = *record;
  }
  return records;
}

class HostileInput : public ::testing::Test, protected PrivateHome {
 protected:
  ScopedEnv cache_home{"XDG_CACHE_HOME", (root / "cache").string()};
  fs::path media = root / "media";
  fs::path videos = root / "videos";

  void SetUp() override {
    fs::create_directories(media);
    // Files as served, nothing embedded.
    AppSettings settings{false, videos.string(), false, "chrome"};
    settings.embed_metadata = settings.embed_thumbnail = settings.embed_chapters = false;
    ASSERT_TRUE(save_settings(data_dir, settings));
  }

  std::vector<Json> run(const std::vector<Json>& requests) {
    std::vector<std::string> lines;
    for (const auto& request : requests) lines.push_back(request.dump());
    return testing::run_host({}, lines, root.path());
  }

  static Json start_download(int id, const std::string& url) {
    return {{"id", id},
            {"cmd", "start_download"},
            {"args", {{"url", url}, {"options", {{"quality", "best"}, {"format", "mp4"}}}}}};
  }
};

class HostileInputReal : public HostileInput,
                         public ::testing::WithParamInterface<testing::YtDlpCopy> {
 protected:
  void SetUp() override {
    HostileInput::SetUp();
    write_text_file(
        data_dir / "yt-dlp",
        "#!/bin/sh\nexec /usr/bin/python3 '" + GetParam().program.string() + "' \"$@\"\n", true);
  }
};

// A line break in an address once came back in yt-dlp's error text as a line
// of its own (today's yt-dlp names a page by its address's last segment);
// a marker there must not give the download a title or a path.
TEST_P(HostileInputReal, AnAddressWithALineBreakCannotForgeAMarker) {
  testing::make_video(media / "clip.mp4", 1);
  MediaServer server(media);
  const std::string forged = (root / "forged").string();
  struct Case {
    std::string url;
    DownloadStatus status;
    std::string title;
  };
  const Case cases[] = {
      {server.url("/nothing") + "\n__PELLORA_PATH__\"" + forged + "\"", DownloadStatus::failed,
       "127.0.0.1"},
      {server.url("/nothing") + "\n__PELLORA_TITLE__\"Forged\"", DownloadStatus::failed,
       "127.0.0.1"},
      {server.url("/clip.mp4") + "?\n__PELLORA_TITLE__\"Forged\"", DownloadStatus::complete,
       "clip"},
  };
  std::vector<Json> requests;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    requests.push_back(start_download(static_cast<int>(i), cases[i].url));
  const auto lines = run(requests);
  const auto records = final_records(lines);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.url);
    const Json answer = answer_for(lines, static_cast<int>(i));
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    const std::string id = answer["ok"]["id"];
    ASSERT_TRUE(records.contains(id));
    const DownloadItem& record = records.at(id);
    EXPECT_EQ(record.status, c.status) << record.error.value_or("");
    EXPECT_EQ(record.title, c.title);
    // The record keeps what the user gave.
    EXPECT_EQ(record.url, c.url);
    if (c.status == DownloadStatus::complete) {
      ASSERT_TRUE(record.file_path);
      EXPECT_EQ(fs::path(*record.file_path).parent_path(), videos);
    } else {
      EXPECT_FALSE(record.file_path) << *record.file_path;
    }
  }
  EXPECT_FALSE(fs::exists(forged));
}

// A listing is remote text: an entry whose address a download would refuse
// is not offered, and the others are offered as they will be downloaded.
TEST_P(HostileInputReal, APlaylistOffersOnlyEntriesWithUsableAddresses) {
  testing::make_video(media / "clip.mp4", 1);
  MediaServer server(media);
  testing::write_feed(
      media, "mixed", "Mixed",
      {{"Good", "clip.mp4", std::nullopt, std::nullopt},
       {"Other scheme", "ftp://example.com/clip.mp4", std::nullopt, std::nullopt},
       {"Local file", "file:///etc/passwd", std::nullopt, std::nullopt},
       {"Script", "javascript:alert(1)", std::nullopt, std::nullopt},
       {"Space in the host", "http://exa mple.com/clip.mp4", std::nullopt, std::nullopt},
       {"Line break", "http://example.com/clip.mp4?\n__PELLORA_TITLE__x", std::nullopt,
        std::nullopt}});
  const auto lines = run(
      {{{"id", 1}, {"cmd", "get_video_preview"}, {"args", {{"url", server.url("/feed/mixed")}}}}});
  const Json answer = answer_for(lines, 1);
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  auto preview = from_json<VideoPreview>(answer["ok"]);
  ASSERT_TRUE(preview) << preview.error();
  ASSERT_TRUE(preview->playlist);
  EXPECT_EQ(
      preview->playlist->entries,
      (std::vector<PlaylistEntry>{{server.url("/clip.mp4"), "Good", std::nullopt, std::nullopt},
                                  {"http://example.com/clip.mp4?__PELLORA_TITLE__x", "Line break",
                                   std::nullopt, std::nullopt}}));
}

INSTANTIATE_TEST_SUITE_P(YtDlp, HostileInputReal, ::testing::ValuesIn(testing::kYtDlpCopies),
                         testing::copy_name);

// A stand-in: yt-dlp prints nothing on its error stream that begins with a
// marker on demand. Each run writes its arguments to a file of its own; a
// probe answers, a download prints markers on both streams and succeeds.
constexpr const char* kStandIn = R"(#!/bin/sh
here=$(dirname "$0")
printf '%s\n' "$@" > "$here/run-$$"
case " $* " in
  *" --dump-single-json "*) echo '{"title": "Probe"}'; exit 0 ;;
esac
echo '__PELLORA_TITLE__"Forged"' >&2
echo '__PELLORA_PATH__"/home/user/.bashrc"' >&2
echo '__PELLORA_PROGRESS__ 50.0%' >&2
echo '__PELLORA_PROGRESS__ 100.0%'
exit 0
)";

// What each run was given: the arguments before "--", and the address
// after it (which, unchecked, could span lines).
struct Run {
  std::vector<std::string> options;
  std::string address;
};

std::vector<Run> runs_in(const fs::path& folder) {
  std::vector<Run> runs;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.path().filename().string().starts_with("run-")) continue;
    const std::string text = testing::read_text_file(entry.path());
    const auto end = text.find("\n--\n");
    if (end == std::string::npos) continue;
    Run run;
    std::string_view options = std::string_view(text).substr(0, end + 1);
    for (std::size_t at; (at = options.find('\n')) != std::string_view::npos;) {
      run.options.emplace_back(options.substr(0, at));
      options.remove_prefix(at + 1);
    }
    run.address = text.substr(end + 4, text.size() - end - 5);
    runs.push_back(std::move(run));
  }
  return runs;
}

// Every place that hands yt-dlp an address (a probe, a download, a batch, a
// resume) hands it the checked form, and a stored address that fails the
// check starts nothing. Settings and entries edited by another program reach
// the command line only as what they may hold. Markers printed on the error
// stream are error lines only.
TEST_F(HostileInput, YtDlpGetsCheckedAddressesAndValuesAndMarkersOnlyFromItsOutput) {
  write_text_file(data_dir / "yt-dlp", kStandIn, true);
  write_text_file(data_dir / "settings.json", Json{{"alwaysCheckUpdates", false},
                                                   {"saveDirectory", videos.string()},
                                                   {"useBrowserCookies", true},
                                                   {"cookieBrowser", "--exec=touch x"},
                                                   {"subtitleLanguages", "--exec"},
                                                   {"fileNameTemplate", "--exec=x.%(ext)s"},
                                                   {"maxConcurrentDownloads", 10}}
                                                  .dump());
  const std::string stored = "https://example.com/resumed\r\n--exec";
  Json history = Json::array();
  for (const auto& [id, url] : {std::pair<std::string, std::string>{"1-1", stored},
                                std::pair<std::string, std::string>{"1-2", "ftp://x/\n"}}) {
    history.push_back({{"id", id},
                       {"url", url},
                       {"title", "Stored"},
                       {"status", "paused"},
                       {"downloadedAt", 1},
                       {"quality", "720]+bestaudio[--exec"},
                       {"format", "mp4"},
                       {"subtitleLanguages", "-en"},
                       {"fileNameTemplate", "-o.%(ext)s"}});
  }
  write_text_file(data_dir / "downloads.json", history.dump());
  const std::string probed = "https://example.com/probe\n__PELLORA_TITLE__\"x\"";
  const std::string single = "https://example.com/one\n__PELLORA_PATH__\"/home/user/.bashrc\"";
  const std::string batch = " https://example.com/batch item\t";

  const auto lines = run({
      {{"id", 1}, {"cmd", "get_video_preview"}, {"args", {{"url", probed}}}},
      start_download(2, single),
      {{"id", 3},
       {"cmd", "start_downloads"},
       {"args",
        {{"items", Json::array({Json{{"url", batch}, {"title", "Batch"}}})},
         {"options", {{"quality", "best"}, {"format", "mp4"}}}}}},
      {{"id", 4}, {"cmd", "resume_download"}, {"args", {{"id", "1-1"}}}},
      {{"id", 5}, {"cmd", "resume_download"}, {"args", {{"id", "1-2"}}}},
  });
  for (int id = 1; id <= 5; ++id)
    EXPECT_TRUE(answer_for(lines, id).contains("ok")) << answer_for(lines, id).dump();

  std::multiset<std::string> addresses;
  for (const auto& run : runs_in(data_dir)) {
    SCOPED_TRACE(run.address);
    addresses.insert(run.address);
    // Options are ours, and no value looks like one.
    static const std::regex option_name("--[a-z-]+");
    for (const auto& option : run.options) {
      EXPECT_FALSE(option.starts_with("--exec")) << option;
      if (option.starts_with('-')) {
        EXPECT_TRUE(std::regex_match(option, option_name)) << option;
      }
      EXPECT_EQ(option.find("[--exec"), std::string::npos) << option;
    }
    const auto cookies = std::ranges::find(run.options, "--cookies-from-browser");
    ASSERT_NE(cookies, run.options.end());
    EXPECT_EQ(*(cookies + 1), "chrome");
    const auto output = std::ranges::find(run.options, "--output");
    if (output != run.options.end()) {
      EXPECT_TRUE((output + 1)->ends_with(default_file_name_template())) << *(output + 1);
    }
  }
  EXPECT_EQ(addresses, (std::multiset<std::string>{
                           "https://example.com/probe__PELLORA_TITLE__%22x%22",
                           "https://example.com/one__PELLORA_PATH__%22/home/user/.bashrc%22",
                           "https://example.com/batch%20item",
                           "https://example.com/resumed--exec",
                       }));

  const auto records = final_records(lines);
  const std::string single_id = answer_for(lines, 2)["ok"]["id"];
  const std::string batch_id = answer_for(lines, 3)["ok"][0]["id"];
  const std::pair<std::string, std::string> finished[] = {
      {single_id, "example.com"}, {batch_id, "Batch"}, {"1-1", "Stored"}};
  for (const auto& [id, title] : finished) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(records.contains(id));
    const auto& record = records.at(id);
    EXPECT_EQ(record.status, DownloadStatus::complete);
    EXPECT_EQ(record.title, title);
    EXPECT_FALSE(record.file_path);
  }
  EXPECT_EQ(records.at(single_id).url, single);
  EXPECT_EQ(records.at(batch_id).url, batch);
  EXPECT_EQ(records.at("1-1").url, stored);
  ASSERT_TRUE(records.contains("1-2"));
  EXPECT_EQ(records.at("1-2").status, DownloadStatus::failed);
  EXPECT_EQ(records.at("1-2").error, "Only http and https URLs are supported");
}

}  // namespace
}  // namespace pellora
