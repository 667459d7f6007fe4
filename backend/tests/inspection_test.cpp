// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspection/inspection.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/json_text.hpp"
#include "core/url.hpp"
#include "inspection/download_options.hpp"
#include "support/expect_outcome.hpp"

namespace pellora {
namespace {

TEST(ValidateUrl, AcceptsAbsoluteHttpAndHttpsOnly) {
  struct Case {
    std::string url;
    std::string error;  // empty when accepted
  };
  const std::string invalid = "Enter a valid video URL";
  const std::string scheme = "Only http and https URLs are supported";
  const Case cases[] = {
      {"https://www.example.com/watch?v=abc", ""},
      {"http://example.com", ""},
      {"HTTPS://EXAMPLE.COM/Video", ""},
      {"  https://example.com/v \n", ""},
      {"http://127.0.0.1:8080/a.mp4", ""},
      {"http://[::1]/a.mp4", ""},
      {"https://xn--nxasmq6b.example/", ""},
      {"https://bücher.example/", ""},
      {"https://user:pass@example.com/", ""},
      {"https:example.com", ""},  // special schemes need no slashes
      {"www.example.com/watch?v=abc", invalid},
      {"example.com", invalid},
      {"/watch?v=abc", invalid},
      {"", invalid},
      {"   ", invalid},
      {"https://", invalid},
      {"http://exa mple.com/", invalid},
      {"http://example.com:65536/", invalid},
      {"http://example.com:8o/", invalid},
      {"http://[::1/", invalid},
      {"http://1.2.3.256/", invalid},
      {"http://a@/", invalid},
      {"ftp://example.com/video.mp4", scheme},
      {"FTP://example.com/", scheme},
      {"file:///home/user/video.mp4", scheme},
      {"mailto:someone@example.com", scheme},
      {"javascript:alert(1)", scheme},
      {"ws://example.com/", scheme},
      {"httpx://example.com/", scheme},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    testing::expect_outcome(validate_url(c.url), c.error);
  }
}

// yt-dlp is given the parser's serialisation: a line break cannot reach it,
// so nothing after one can come back as a line of yt-dlp's own.
TEST(CheckedUrl, IsTheParsersSerialisationWithoutControlsOrSpaces) {
  struct Case {
    std::string url;
    std::string address;  // or the error
    bool accepted = true;
  };
  const std::string invalid = "Enter a valid video URL";
  const std::string scheme = "Only http and https URLs are supported";
  const Case cases[] = {
      {"https://www.example.com/watch?v=-x", "https://www.example.com/watch?v=-x"},
      {"http://127.0.0.1:8080/nothing\n__PELLORA_PATH__\"/home/u/.bashrc\"",
       "http://127.0.0.1:8080/nothing__PELLORA_PATH__%22/home/u/.bashrc%22"},
      {"https://example.com/a\r\n__PELLORA_TITLE__x", "https://example.com/a__PELLORA_TITLE__x"},
      {"https://example.com/v?t=\n--exec\tx", "https://example.com/v?t=--execx"},
      {"  https://example.com/a b?q=c d#e f \n", "https://example.com/a%20b?q=c%20d#e%20f"},
      {"https://example.com/\x01\x7f?\x1b[2J", "https://example.com/%01%7F?%1B[2J"},
      {"HTTPS://Example.COM", "https://example.com/"},
      {"https://example.com?q", "https://example.com/?q"},
      {"https://example.com/a/./b/../c/%2e%2E/d", "https://example.com/a/d"},
      {"https://example.com/'\"<>`{}|^", "https://example.com/'%22%3C%3E%60%7B%7D|^"},
      {"https://bücher.example/ü", "https://xn--bcher-kva.example/%C3%BC"},
      {"http://exa mple.com/", invalid, false},
      {"http://exa\nmple.com/", "http://example.com/"},
      {"ftp://example.com/a\n__PELLORA_PATH__x", scheme, false},
      {"-https://example.com/", invalid, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto address = checked_url(c.url);
    if (!c.accepted) {
      testing::expect_outcome(address, c.address);
      continue;
    }
    ASSERT_TRUE(address) << address.error();
    EXPECT_EQ(*address, c.address);
  }
}

// Plain addresses skip the full parse: its answer must be the parser's.
TEST(ValidateUrl, PlainAddressesAreJudgedAsTheParserJudgesThem) {
  const char* urls[] = {
      "https://www.example.com/watch?v=abc",
      "http://a-b.c-d/",
      "https://example.com?q",
      "https://example.com#top",
      "https://example.com\\path",
      "https://example.com/%zz/\x01/\xff/ü",
      "https://example.com/a b",
      "https://example.com.",
      "https://a..b/",
      "https://.example.com/",
      "https://example.1/",
      "https://1.example/",
      "https://example.0x1/",
      "https://example.x1/",
      "https://example.99a/",
      "https://xn--a.example/",
      "https://a.xn--zz/",
      "https://-.example/",
      "https://e_x.example/",
      "https://ex%41mple.com/",
      "https://example.com:443/",
      "https://@example.com/",
      "https:///example.com/",
      "http://",
      "http:/example.com",
      "https://example.com",
      "https://example.com/a/./b",
      "https://example.com/a/../b",
      "https://example.com/a/%2e/b",
      "https://example.com/a/.%2E/b",
      "https://example.com/.well-known/x",
      "https://example.com/a?b/../c#d/./e",
      "https://example.com/a\nb",
      "https://example.com/a\tb?c\rd",
      "https://example.com/a%20b?c=%zz&d=-e#f",
      "https://example.com/~a!$&()*+,;=:@-._/?q=~!$&()*+,;=:@/?#x?#",
      "https://example.com/\"x\"",
      "https://example.com/?'",
      "https://example.com/#`",
      "https://example.com/{x}",
      "https://example.com/[x]",
      "https://example.com/|^",
      "https://example.com/\x7f",
  };
  for (const char* url : urls) {
    SCOPED_TRACE(url);
    const auto parsed = parse_url(url);
    const bool accepted = parsed && (parsed->scheme == "http" || parsed->scheme == "https");
    EXPECT_EQ(validate_url(url).has_value(), accepted);
    const auto address = checked_url(url);
    ASSERT_EQ(address.has_value(), accepted);
    if (accepted) {
      EXPECT_EQ(*address, parsed->href());
    }
  }
}

TEST(DisplayTitle, ShowsTheHostAsBrowsersWriteIt) {
  struct Case {
    std::string url;
    std::string title;
  };
  const Case cases[] = {
      {"https://WWW.Example.COM/Watch?V=ABC#T", "www.example.com"},
      {"https://example.com:8443/path", "example.com"},
      {"http://user:secret@example.com/", "example.com"},
      {"https://bücher.example/x", "xn--bcher-kva.example"},
      {"http://0x7f.1/", "127.0.0.1"},
      {"http://[0:0::1]/", "[::1]"},
      {"  https://example.com/  ", "example.com"},
      {"ftp://files.example.org/a", "files.example.org"},
      {"www.example.com/watch", "New download"},
      {"not a url", "New download"},
      {"", "New download"},
      {"mailto:someone@example.com", "New download"},
      {"file:///home/user/video.mp4", "New download"},
      {"http://exa mple.com/", "New download"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(display_title(c.url), c.title);
  }
}

// As yt-dlp names a file it knows by its address alone.
TEST(AddressTitle, IsTheLastSegmentWithoutItsExtension) {
  struct Case {
    std::string url;
    std::string title;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8000/v1.mp4#__youtubedl_smuggle=%7B%7D", "v1"},
      {"https://example.com/a/b/Clip%20one.tar.gz?x=1", "Clip one.tar"},
      {"https://example.com/show/ep%C3%BCde.webm", "epüde"},
      {"https://example.com/show/dir/", "dir"},
      {"https://example.com/.hidden", ".hidden"},
      {"https://example.com/..a.b", "..a"},
      {"https://example.com/bad%FF%zz.mp4", "bad\xEF\xBF\xBD%zz"},
      {"https://example.com/", ""},
      {"https://example.com", ""},
      {"not a url", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(address_title(c.url), c.title);
  }
}

TEST(PreviewFromInfo, OddOrMissingFieldsFallBackToDefaults) {
  struct Case {
    const char* info;
    VideoPreview expected;
  };
  const std::vector<std::string> best = {"best"};
  const std::vector<std::string> mp4 = {"mp4", "mkv"};
  const Case cases[] = {
      {R"({"title": "Clip", "thumbnail": "https://i.example/t.jpg", "duration": 61})",
       {"Clip", "https://i.example/t.jpg", 61, best, mp4}},
      {R"({"title": "", "duration": 12.5})", {"", std::nullopt, 13, best, mp4}},
      {R"({"duration": 12.4})", {"Untitled video", std::nullopt, 12, best, mp4}},
      {R"({"duration": 12.49999})", {"Untitled video", std::nullopt, 12, best, mp4}},
      {R"({"duration": 0.5})", {"Untitled video", std::nullopt, 1, best, mp4}},
      {R"({"duration": -3})", {"Untitled video", std::nullopt, 0, best, mp4}},
      {R"({"duration": -0.5})", {"Untitled video", std::nullopt, 0, best, mp4}},
      {R"({"duration": 1e300})",
       {"Untitled video", std::nullopt, std::numeric_limits<std::uint64_t>::max(), best, mp4}},
      {R"({"duration": 18446744073709551615})",
       {"Untitled video", std::nullopt, std::numeric_limits<std::uint64_t>::max(), best, mp4}},
      {R"({"duration": 9007199254740993})",  // the nearest double is 2^53
       {"Untitled video", std::nullopt, 9007199254740992, best, mp4}},
      {R"({"title": 5, "thumbnail": null, "duration": "12"})",
       {"Untitled video", std::nullopt, std::nullopt, best, mp4}},
      {R"({"title": ["x"], "thumbnail": {"url": "x"}, "duration": null})",
       {"Untitled video", std::nullopt, std::nullopt, best, mp4}},
      {"null", {"Untitled video", std::nullopt, std::nullopt, best, mp4}},
      {R"([{"title": "x", "duration": 5}])",
       {"Untitled video", std::nullopt, std::nullopt, best, mp4}},
      {R"("title")", {"Untitled video", std::nullopt, std::nullopt, best, mp4}},
      {R"({"title": "Two", "formats": [{"vcodec": "vp9", "acodec": "opus", "ext": "webm",
                                         "height": 480}]})",
       {"Two",
        std::nullopt,
        std::nullopt,
        {"best", "480"},
        {"webm", "mkv", "mp3", "m4a", "opus", "flac"}}},
      {R"({"title": "T", "id": "a1", "uploader": "Up", "upload_date": "20240131"})",
       {"T", std::nullopt, std::nullopt, best, mp4, std::nullopt, "a1", "Up", "20240131"}},
      {R"({"title": "T", "id": 7, "channel": "Ch", "uploader": "Up", "upload_date": null})",
       {"T", std::nullopt, std::nullopt, best, mp4, std::nullopt, std::nullopt, "Ch",
        std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.info);
    EXPECT_EQ(preview_from_info(Json::parse(c.info)), c.expected);
  }
}

TEST(ProbeArguments, MetadataOnlyWithTheAddressUntouchedAfterTheOptions) {
  AppSettings settings;
  const std::string url = *checked_url("  HTTPS://Example.com/a b?x=1#-f  ");
  EXPECT_EQ(url, "https://example.com/a%20b?x=1#-f");
  EXPECT_EQ(probe_arguments(url, settings),
            (std::vector<std::string>{"--dump-single-json", "--skip-download", "--no-playlist",
                                      "--flat-playlist", "--no-warnings", "--", url}));
  settings.use_browser_cookies = true;
  settings.cookie_browser = "firefox";
  EXPECT_EQ(probe_arguments(url, settings),
            (std::vector<std::string>{"--dump-single-json", "--skip-download", "--no-playlist",
                                      "--flat-playlist", "--no-warnings", "--cookies-from-browser",
                                      "firefox", "--", url}));
  // The proxy and the user's own options reach the probe too, the options last.
  settings.proxy = "socks5h://127.0.0.1:1080";
  settings.extra_arguments = "--extractor-args 'youtube:player_client=web'";
  EXPECT_EQ(probe_arguments(url, settings),
            (std::vector<std::string>{"--dump-single-json", "--skip-download", "--no-playlist",
                                      "--flat-playlist", "--no-warnings", "--cookies-from-browser",
                                      "firefox", "--proxy", "socks5h://127.0.0.1:1080",
                                      "--extractor-args", "youtube:player_client=web", "--", url}));
}

TEST(PreviewFromInfo, APlaylistListsItsFlatEntries) {
  using Entries = std::vector<PlaylistEntry>;
  struct Case {
    std::string info;
    std::optional<Entries> entries;  // none: read as one video
  };
  const Case cases[] = {
      {R"({"_type": "playlist", "title": "P", "entries": [
           {"_type": "url", "url": "https://a/1", "title": "One", "duration": 61.6,
            "thumbnail": "https://a/1.jpg", "thumbnails": [{"url": "https://a/other.jpg"}]},
           {"url": "https://a/2", "webpage_url": "https://a/page2", "title": ""},
           {"webpage_url": "https://a/3", "title": 7, "duration": "9"},
           {"title": "No address"}, null, 5, {"url": null, "title": "Null address"},
           {"url": "https://a/4", "thumbnails": [{"url": "https://a/4s.jpg"}, {"url": "https://a/4l.jpg"},
                                                 {"height": 9}, "x"]},
           {"url": "https://a/5", "thumbnail": null, "thumbnails": [{"url": 3}]}]})",
       Entries{{"https://a/1", "One", 62, "https://a/1.jpg"},
               {"https://a/2", "", std::nullopt, std::nullopt},
               {"https://a/3", "Untitled video", std::nullopt, std::nullopt},
               {"https://a/4", "Untitled video", std::nullopt, "https://a/4l.jpg"},
               {"https://a/5", "Untitled video", std::nullopt, std::nullopt}}},
      // A listing is remote text: an address that a download would refuse
      // is not offered, and the rest as they will be downloaded.
      {R"json({"_type": "playlist", "entries": [
           {"url": "file:///home/u/.ssh/id_rsa", "title": "File"},
           {"url": "javascript:alert(1)", "webpage_url": "https://a/js", "title": "Script"},
           {"url": "-https://a/option", "title": "Dash"},
           {"url": "http://a b/", "title": "Space"},
           {"url": "", "title": "Empty"},
           {"url": "ytsearch:cats", "title": "Search"},
           {"url": "https://a/6\n__PELLORA_PATH__\"/x\"", "title": "Line break"},
           {"url": "HTTPS://A/7 x", "title": "Plain"}]})json",
       Entries{{"https://a/6__PELLORA_PATH__%22/x%22", "Line break", std::nullopt, std::nullopt},
               {"https://a/7%20x", "Plain", std::nullopt, std::nullopt}}},
      {R"({"_type": "multi_video", "entries": [{"url": "https://a/1", "title": "Part"}]})",
       Entries{{"https://a/1", "Part", std::nullopt, std::nullopt}}},
      {R"({"_type": "playlist", "title": "Empty"})", Entries{}},
      {R"({"_type": "playlist", "entries": {"url": "https://a/1"}})", Entries{}},
      {R"({"_type": "video", "entries": [{"url": "https://a/1"}]})", std::nullopt},
      {R"({"_type": "Playlist", "entries": []})", std::nullopt},
      {R"({"entries": [{"url": "https://a/1"}]})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.info);
    const auto preview = preview_from_info(Json::parse(c.info));
    if (!c.entries) {
      EXPECT_FALSE(preview.playlist);
      continue;
    }
    ASSERT_TRUE(preview.playlist);
    EXPECT_EQ(preview.playlist->entries, *c.entries);
    // Flat entries name no formats: the usual limits and every format.
    EXPECT_EQ(preview.supported_qualities,
              (std::vector<std::string>{"best", "2160", "1440", "1080", "720", "480", "360", "240",
                                        "144"}));
    EXPECT_EQ(preview.supported_formats,
              std::vector<std::string>(kDownloadFormats.begin(), kDownloadFormats.end()));
  }
}

// yt-dlp's output is read keeping only what the preview uses: whatever else
// it holds, and wherever the keys read appear besides, the preview is the
// one the whole details give.
TEST(PreviewFromText, ReadsAsTheWholeDetailsWould) {
  const char* infos[] = {
      R"({"title": "Clip", "thumbnail": "https://i.example/t.jpg", "duration": 61.5,
          "id": "a1", "channel": null, "uploader": "Up", "upload_date": "20240131",
          "thumbnails": [{"url": "https://i.example/other.jpg"}], "description": "D",
          "requested_formats": [{"vcodec": "avc1", "height": 2160, "ext": "mp4"}],
          "formats": [{"format_id": "1", "vcodec": "avc1", "acodec": "none", "ext": "mp4",
                       "height": 720, "width": 1280, "url": "https://v/1",
                       "http_headers": {"height": 1080}, "fragments": [{"url": "f"}]},
                      {"vcodec": "vp9", "acodec": "opus", "ext": "webm", "height": 1080.0},
                      {"vcodec": "none", "acodec": "mp4a", "ext": "m4a", "height": null},
                      {"vcodec": "av01", "ext": "mp4", "height": -1}, "odd", null]})",
      R"({"title": "Only audio", "formats": [{"acodec": "opus", "vcodec": "none"}],
          "entries": [{"url": "https://a/1"}]})",
      R"({"_type": "playlist", "title": "P", "id": "list", "uploader": "U",
          "formats": [{"vcodec": "vp9", "ext": "webm", "height": 480}],
          "entries": [
           {"_type": "url", "url": "https://a/1", "title": "One", "duration": 61.6,
            "description": "long text", "timestamp": 1700000000, "ie_key": "Generic",
            "thumbnail": "https://a/1.jpg", "thumbnails": [{"url": "https://a/other.jpg",
            "width": 9, "preference": -1}]},
           {"url": "https://a/2", "webpage_url": "https://a/page2", "title": "",
            "entries": [{"url": "https://a/nested"}], "formats": [{"height": 720}]},
           {"webpage_url": "https://a/3", "title": 7, "duration": "9"},
           {"title": "No address"}, null, 5, [{"url": "https://a/in-a-list"}],
           {"url": "https://a/4", "thumbnails": [{"url": "https://a/4s.jpg", "id": "0"},
             {"url": "https://a/4l.jpg", "id": "1"}, {"height": 9}, "x", [{"url": "y"}]]},
           {"url": "https://a/5", "thumbnail": null, "thumbnails": [{"url": 3}]}]})",
      R"({"_type": "multi_video", "entries": [{"url": "https://a/1", "title": "Part"},
          {"url": "https://a/2", "title": "Twice", "title": "Last"}], "title": "M",
          "title": "Last title"})",
      R"({"_type": "playlist", "entries": {"url": "https://a/1", "title": "Not a list"}})",
      R"({"title": "Chapters", "chapters": [{"start_time": 0, "end_time": 9.5, "title": "A",
          "id": 1}, {"start_time": 9.5, "end_time": 20}, "x", {"start_time": 5}]})",
      R"({"_type": "playlist", "title": {"_type": "video"}, "entries": "none"})",
      R"([{"title": "x", "duration": 5}])",
      "null",
      R"("title")",
  };
  for (const char* info : infos) {
    SCOPED_TRACE(info);
    const auto preview = preview_from_text(info);
    ASSERT_TRUE(preview.has_value()) << preview.error();
    EXPECT_EQ(*preview, preview_from_info(Json::parse(info)));
  }
  EXPECT_EQ(
      preview_from_text(R"({"title": "T", "other": [})").error(),
      "Could not read video details: " + parse_json_text(R"({"title": "T", "other": [})").error());
}

// Chapters as yt-dlp lists them: usable times only, a missing title
// empty, and none when none is usable or the address is a playlist.
TEST(PreviewFromInfo, ListsTheChaptersWithUsableTimes) {
  struct Case {
    const char* info;
    std::optional<std::vector<Chapter>> chapters;
  };
  const Case cases[] = {
      {R"({"title": "T", "chapters": [{"start_time": 0, "end_time": 61.5, "title": "Intro"},
          {"start_time": 61.5, "end_time": 3723, "title": "Talk"}]})",
       std::vector<Chapter>{{"Intro", 0, 61.5}, {"Talk", 61.5, 3723}}},
      {R"({"title": "T", "chapters": [{"start_time": 0, "end_time": 5, "title": 7},
          {"start_time": 5, "end_time": 5, "title": "Empty"},
          {"start_time": -1, "end_time": 2, "title": "Before"},
          {"start_time": "0", "end_time": 2}, {"end_time": 2}, null, 3,
          {"start_time": 9, "end_time": 4, "title": "Backwards"},
          {"start_time": 5, "end_time": 8.25, "title": "Last"}]})",
       std::vector<Chapter>{{"", 0, 5}, {"Last", 5, 8.25}}},
      {R"({"title": "T", "chapters": []})", std::nullopt},
      {R"({"title": "T", "chapters": null})", std::nullopt},
      {R"({"title": "T", "chapters": [{"start_time": 3, "end_time": 1}]})", std::nullopt},
      {R"({"title": "T"})", std::nullopt},
      {R"({"_type": "playlist", "title": "P", "entries": [],
          "chapters": [{"start_time": 0, "end_time": 5}]})",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.info);
    EXPECT_EQ(preview_from_info(Json::parse(c.info)).chapters, c.chapters);
    EXPECT_EQ(preview_from_text(c.info)->chapters, c.chapters);
  }
}

}  // namespace
}  // namespace pellora
