// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "core/json_text.hpp"
#include "inspection/inspection.hpp"
#include "support/expect_outcome.hpp"
#include "support/media_server.hpp"
#include "support/temp_dir.hpp"

namespace pellora {
namespace {

using testing::MediaServer;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text_file;

// Checks how a probe turns one yt-dlp run into a preview or an error message. The first fixture
// writes a shell script that replays chosen output and an exit code, so parsing, arguments and
// error text can be compared exactly. The second runs the installed yt-dlp against files on a
// local server, to show that the same code copes with real answers. Both keep their files in a
// temporary folder that belongs to one test.
const std::string kUrl = "https://video.example/watch?v=1";

// A stand-in for yt-dlp that records its arguments and answers with fixed
// output, for exact edge cases that the real program does not produce on demand.
class StandInProbe : public ::testing::Test {
 protected:
  TempDir root;

  // Writes the output, the error text and the script side by side; the script finds the other two
  // through its own path. Its arguments go to "args", one per line, and each run overwrites them,
  // so that file describes the latest run only.
  std::filesystem::path stand_in(const std::string& out, const std::string& err, int code) {
    write_text_file(root / "out", out);
    write_text_file(root / "err", err);
    const auto script = root / "yt-dlp";
    write_text_file(script,
                    "#!/bin/sh\n"
                    "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"
                    "cat \"$(dirname \"$0\")/out\"\n"
                    "cat \"$(dirname \"$0\")/err\" >&2\n"
                    "exit " +
                        std::to_string(code) + "\n",
                    true);
    return script;
  }

  std::expected<VideoPreview, std::string> probe(const std::string& out, const std::string& err,
                                                 int code, const AppSettings& settings = {}) {
    return probe_video(stand_in(out, err, code), kUrl, settings);
  }
};

TEST_F(StandInProbe, ReadsTheAnswerIntoAPreview) {
  // The duration 12.5 is rounded to 13. The 720 comes from the entry with a video codec, and the
  // audio codec of the second entry is what adds mp3, m4a, opus and flac to the two video formats.
  const auto preview = probe(R"({"title": "Clip", "thumbnail": "https://i.example/t.jpg",
      "duration": 12.5, "formats": [{"vcodec": "avc1", "acodec": "none", "ext": "mp4",
      "height": 720}, {"vcodec": "none", "acodec": "mp4a", "ext": "m4a"}]})",
                             "", 0);
  ASSERT_TRUE(preview.has_value()) << preview.error();
  EXPECT_EQ(*preview, (VideoPreview{"Clip",
                                    "https://i.example/t.jpg",
                                    13,
                                    {"best", "720"},
                                    {"mp4", "mkv", "mp3", "m4a", "opus", "flac"}}));
  // The "--" ends the options, so an address that began with a dash would still be read as an
  // address.
  EXPECT_EQ(
      testing::read_text_file(root / "args"),
      "--dump-single-json\n--skip-download\n--no-playlist\n--flat-playlist\n--no-warnings\n--\n" +
          kUrl + "\n");
}

TEST_F(StandInProbe, CookieSettingsReachTheArguments) {
  AppSettings settings;
  settings.use_browser_cookies = true;
  settings.cookie_browser = "brave";
  ASSERT_TRUE(probe("{}", "", 0, settings).has_value());
  // The cookie options have to stand before "--"; after it yt-dlp would take them for addresses.
  EXPECT_EQ(testing::read_text_file(root / "args"),
            "--dump-single-json\n--skip-download\n--no-playlist\n--flat-playlist\n--no-warnings\n"
            "--cookies-from-browser\nbrave\n--\n" +
                kUrl + "\n");
}

TEST_F(StandInProbe, AnswersThatAreNotObjectsGiveTheFallbacks) {
  // With no usable field the preview still offers "best" and the two video containers, but no
  // audio formats.
  const VideoPreview fallback{
      "Untitled video", std::nullopt, std::nullopt, {"best"}, {"mp4", "mkv"}};
  // The last answer is an object, but each of its fields has the wrong type. Such fields are
  // treated like absent ones instead of failing the probe.
  for (const std::string out : {"null", "null\n", "[1, 2]", "\"text\"", "42", "true",
                                R"({"title": 1, "thumbnail": 2, "duration": "3", "formats": 4})"}) {
    SCOPED_TRACE(out);
    const auto preview = probe(out, "", 0);
    ASSERT_TRUE(preview.has_value()) << preview.error();
    EXPECT_EQ(*preview, fallback);
  }
}

TEST_F(StandInProbe, OutputThatIsNotOneJsonValueFails) {
  // These cover no value at all, a value cut short, two values, text after a complete value, and
  // something that is not JSON. All of them come with exit code 0, so the failure is due to the
  // output alone.
  for (const std::string out :
       {"", "\n", "{\"title\": \"x\"", "{} {}", "{}\nWARNING: late", "<html>"}) {
    SCOPED_TRACE(out);
    // The expected text is built from the parser's own message, so this test fixes the prefix and
    // leaves the parser's wording free to change.
    const auto reader = parse_json_text(out);
    ASSERT_FALSE(reader.has_value());
    testing::expect_outcome(probe(out, "", 0), "Could not read video details: " + reader.error());
  }
}

TEST_F(StandInProbe, BrokenCharactersInTheAnswerReadAsReplacementCharacters) {
  // yt-dlp escapes everything to ASCII, so a broken title arrives as a lone
  // surrogate escape; raw invalid bytes are mended the same way.
  const auto preview = probe(R"({"title": "Caf\u00e9 \ud83c", "thumbnail": "t\udc00"})"
                             "\n",
                             "", 0);
  ASSERT_TRUE(preview.has_value()) << preview.error();
  EXPECT_EQ(preview->title, "Caf\xC3\xA9 \xEF\xBF\xBD");
  EXPECT_EQ(preview->thumbnail_url, "t\xEF\xBF\xBD");
  // The byte FF cannot occur in UTF-8, so it too becomes a single replacement character.
  const auto raw = probe("{\"title\": \"a\xFF\"}", "", 0);
  ASSERT_TRUE(raw.has_value()) << raw.error();
  EXPECT_EQ(raw->title, "a\xEF\xBF\xBD");
}

TEST_F(StandInProbe, FailureGivesTheLastMeaningfulLineOfTheErrorOutput) {
  struct Case {
    std::string err;
    int code;
    std::string error;
  };
  // Blank lines at the end are skipped, then a leading "ERROR: " is removed from the line that
  // remains. When no line has any text, a fixed sentence is used. Exit code 2 is handled like 1.
  const Case cases[] = {
      {"WARNING: slow\nERROR: [generic] Unable to download webpage: HTTP Error 404\n", 1,
       "[generic] Unable to download webpage: HTTP Error 404"},
      {"ERROR: Unsupported URL: https://video.example\n\n  \n", 1,
       "Unsupported URL: https://video.example"},
      {"ERROR: bad \xFF byte\n", 2, "bad \xEF\xBF\xBD byte"},
      {"", 1, "yt-dlp could not download this video"},
      {" \n\n", 1, "yt-dlp could not download this video"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    // A JSON answer on standard output does not rescue a failed run.
    testing::expect_outcome(probe("{\"title\": \"x\"}", c.err, c.code), c.error);
  }
}

TEST_F(StandInProbe, AProgramThatCannotStartIsReported) {
  // A failed start has its own prefix, followed by the system's text and error number, so it can
  // be told apart from a run that ended badly.
  testing::expect_outcome(probe_video(root / "missing", kUrl, {}),
                          "Could not inspect this URL: No such file or directory (os error 2)");
  // Written without the executable flag, so the file exists but the system refuses to run it.
  write_text_file(root / "not-executable", "#!/bin/sh\n");
  testing::expect_outcome(probe_video(root / "not-executable", kUrl, {}),
                          "Could not inspect this URL: Permission denied (os error 13)");
}

// Debian's yt-dlp against media that ffmpeg made, served on 127.0.0.1.
class RealProbe : public ::testing::Test {
 protected:
  TempDir root;
  // These follow root because members are built in the order of declaration. They keep the user's
  // own yt-dlp configuration and cache from changing the results.
  ScopedEnv home{"HOME", (root / "home").string()};
  ScopedEnv config{"XDG_CONFIG_HOME", (root / "config").string()};
  ScopedEnv cache{"XDG_CACHE_HOME", (root / "cache").string()};
  const std::filesystem::path yt_dlp = "/usr/bin/yt-dlp";

  // Creating the inner folder creates media as well, so the tests can write to either at once.
  void SetUp() override { std::filesystem::create_directories(media() / "stream"); }
  std::filesystem::path media() const { return root / "media"; }
};

TEST_F(RealProbe, DirectVideoFile) {
  testing::make_video(media() / "clip.mp4");
  MediaServer server(media());
  const auto preview = probe_video(yt_dlp, server.url("/clip.mp4"), {});
  ASSERT_TRUE(preview.has_value()) << preview.error();
  // A bare file names no codecs or heights, so only the fallbacks are offered.
  EXPECT_EQ(
      *preview,
      (VideoPreview{
          "clip", std::nullopt, std::nullopt, {"best"}, {"mp4", "mkv"}, std::nullopt, "clip"}));
}

TEST_F(RealProbe, PageWithAVideoElement) {
  testing::make_video(media() / "clip.mp4");
  write_text_file(media() / "page.html",
                  "<!doctype html><html><head><meta property=\"og:title\" content=\"Harbour at "
                  "dawn\"><title>ignored</title></head><body><video poster=\"poster.jpg\" "
                  "src=\"clip.mp4\" controls></video></body></html>");
  MediaServer server(media());
  const auto preview = probe_video(yt_dlp, server.url("/page.html"), {});
  ASSERT_TRUE(preview.has_value()) << preview.error();
  // The og:title wins over the title element. Only the start is compared, so text that yt-dlp adds
  // after it does no harm.
  EXPECT_TRUE(preview->title.starts_with("Harbour at dawn")) << preview->title;
  // The page gives the poster as a relative name; the preview must hold the full address.
  EXPECT_EQ(preview->thumbnail_url, server.url("/poster.jpg"));
  EXPECT_EQ(preview->supported_formats, (std::vector<std::string>{"mp4", "mkv"}));
}

TEST_F(RealProbe, DashStreamOffersItsHeightsAndFormats) {
  testing::make_dash_stream(media() / "stream" / "manifest.mpd");
  MediaServer server(media());
  const auto preview = probe_video(yt_dlp, server.url("/stream/manifest.mpd"), {});
  ASSERT_TRUE(preview.has_value()) << preview.error();
  EXPECT_EQ(preview->title, "manifest");
  // "best" comes first, then the heights from the tallest down.
  EXPECT_EQ(preview->supported_qualities, (std::vector<std::string>{"best", "360", "240"}));
  EXPECT_EQ(preview->supported_formats,
            (std::vector<std::string>{"mp4", "mkv", "mp3", "m4a", "opus", "flac"}));
}

TEST_F(RealProbe, MissingPageAndClosedPortGiveTheLastErrorLine) {
  MediaServer server(media());
  const auto missing = probe_video(yt_dlp, server.url("/missing.mp4"), {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("[generic] ")) << missing.error();
  EXPECT_NE(missing.error().find("HTTP Error 404"), std::string::npos) << missing.error();

  // The address is taken while the server still runs and is probed after the stop, so the
  // connection to that port is refused.
  const auto closed_url = server.url("/clip.mp4");
  server.stop();
  const auto closed = probe_video(yt_dlp, closed_url, {});
  ASSERT_FALSE(closed.has_value());
  EXPECT_TRUE(closed.error().starts_with("[generic] ")) << closed.error();
  EXPECT_NE(closed.error().find("Connection refused"), std::string::npos) << closed.error();
}

}  // namespace
}  // namespace pellora
