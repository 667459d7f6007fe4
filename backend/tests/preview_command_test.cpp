// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "commands/dispatcher.hpp"
#include "store/store.hpp"
#include "support/app_harness.hpp"
#include "support/host.hpp"
#include "support/media_server.hpp"
#include "support/processes.hpp"
#include "support/wait.hpp"

namespace pellora {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::write_text_file;

const std::string kUrl = "https://video.example/watch?v=1";

class GetVideoPreview : public ::testing::Test,
                        protected testing::PrivateHome,
                        protected testing::CommandHarness {
 protected:
  ScopedEnv cache_home{"XDG_CACHE_HOME", (root / "cache").string()};

  // Nothing listens there, so a fetch of the managed copy fails at once.
  ReleaseSource unreachable{"https://127.0.0.1:9", ""};

  void SetUp() override { start_program(unreachable); }

  // A stand-in for the managed copy: logs each run's arguments, then runs `body`.
  void managed_copy(const std::string& body) {
    write_text_file(data_dir / "yt-dlp",
                    "#!/bin/sh\n"
                    "printf '%s\\n' \"$@\" >> \"$(dirname \"$0\")/runs\"\n" +
                        body,
                    true);
  }

  std::string runs() const {
    return fs::exists(data_dir / "runs") ? testing::read_text_file(data_dir / "runs") : "";
  }

  std::vector<CommandResult> previews(const std::vector<Json>& requests) {
    return call_all("get_video_preview", requests);
  }
  CommandResult preview(const Json& args) { return call("get_video_preview", args); }
};

TEST_F(GetVideoPreview, TheAddressIsCheckedBeforeAnyOtherWork) {
  struct Case {
    Json args;
    std::string error;
  };
  const Case cases[] = {
      {{{"url", "www.example.com/watch?v=1"}}, "Enter a valid video URL"},
      {{{"url", ""}}, "Enter a valid video URL"},
      {{{"url", "ftp://example.com/v.mp4"}}, "Only http and https URLs are supported"},
      {Json::object(),
       "invalid args `url` for command `get_video_preview`: command get_video_preview missing "
       "required key url"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const auto result = preview(c.args);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
  }
  // No fetch was tried: the data folder was never made.
  EXPECT_FALSE(fs::exists(data_dir));
}

TEST_F(GetVideoPreview, AManagedCopyThatCannotBeFetchedGivesTheFetchError) {
  const auto result = preview({{"url", kUrl}});
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("Could not download yt-dlp: ")) << result.error();
}

TEST_F(GetVideoPreview, RepliesWithThePreviewAndReadsTheSettingsOnEveryCall) {
  managed_copy(R"(echo '{"title": "Clip \u00e9", "duration": 7.5, "formats": [)"
               R"({"vcodec": "vp9", "acodec": "opus", "ext": "webm", "height": 480}]}')"
               "\n");
  const auto first = preview({{"url", kUrl}});
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(
      *first,
      "{\"title\":\"Clip \xC3\xA9\",\"thumbnailUrl\":null,\"duration\":8,"
      "\"supportedQualities\":[\"best\",\"480\"],\"supportedFormats\":[\"webm\",\"mkv\","
      "\"mp3\",\"m4a\",\"opus\",\"flac\"],\"playlist\":null,\"videoId\":null,\"channel\":null,"
      "\"uploadDate\":null,\"chapters\":null}");

  AppSettings settings = load_settings(data_dir);
  settings.use_browser_cookies = true;
  settings.cookie_browser = "vivaldi";
  ASSERT_TRUE(save_settings(data_dir, settings).has_value());
  ASSERT_TRUE(preview({{"url", kUrl}}).has_value());

  const std::string plain =
      "--dump-single-json\n--skip-download\n--no-playlist\n--flat-playlist\n--no-warnings\n";
  EXPECT_EQ(runs(), plain + "--\n" + kUrl + "\n" + plain + "--cookies-from-browser\nvivaldi\n--\n" +
                        kUrl + "\n");
}

TEST_F(GetVideoPreview, ProbesRunSideBySide) {
  // Each run waits (with a deadline) until three runs have started, so the
  // calls only succeed when no probe waits for another.
  managed_copy(
      "touch \"$(dirname \"$0\")/started.$$\"\n"
      "i=0\n"
      "while [ \"$(ls \"$(dirname \"$0\")\" | grep -c '^started\\.')\" -lt 3 ]; do\n"
      "  i=$((i + 1)); [ $i -gt 400 ] && { echo 'ERROR: alone' >&2; exit 1; }\n"
      "  sleep 0.05\n"
      "done\n"
      "echo '{\"title\": \"together\"}'\n");
  const auto results = previews({{{"url", kUrl}}, {{"url", kUrl}}, {{"url", kUrl}}});
  for (const auto& result : results) {
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(result->starts_with("{\"title\":\"together\"")) << *result;
  }
}

// Ten addresses pasted one after another: the page cancels each it no longer
// shows. Each cancelled probe ends (its whole group) and answers "Preview
// cancelled"; the last one's preview arrives.
TEST_F(GetVideoPreview, CancelledProbesEndAndOnlyTheLastAnswers) {
  managed_copy(
      "for url; do :; done\n"
      "case \"$url\" in\n"
      "  *last) echo '{\"title\": \"last\"}'; exit 0 ;;\n"
      "esac\n"
      "sleep 1000 &\n"
      "echo $! >> \"$(dirname \"$0\")/helpers\"\n"
      "echo $$ >> \"$(dirname \"$0\")/probes\"\n"
      "wait\n");
  auto lines = [&](const char* name) {
    std::vector<pid_t> pids;
    std::ifstream in(data_dir / name);
    for (pid_t pid; in >> pid;) pids.push_back(pid);
    return pids;
  };
  std::vector<std::shared_ptr<std::optional<CommandResult>>> answers;
  for (int i = 0; i < 9; ++i) {
    const std::string url = kUrl + "&n=" + std::to_string(i);
    answers.push_back(send("get_video_preview", {{"url", url}}));
    // The probe runs (with its helper) before the page moves on.
    ASSERT_TRUE(ui.run_until([&] { return lines("probes").size() == std::size_t(i) + 1; }));
    ASSERT_EQ(*call("cancel_video_preview", {{"url", url}}), "null");
  }
  const auto last = preview({{"url", kUrl + "&last"}});
  ASSERT_TRUE(last.has_value()) << last.error();
  EXPECT_EQ(Json::parse(*last)["title"], "last");
  ASSERT_TRUE(ui.run_until(
      [&] { return std::ranges::all_of(answers, [](const auto& a) { return a->has_value(); }); }));
  for (const auto& answer : answers) {
    ASSERT_FALSE(answer->value().has_value());
    EXPECT_EQ(answer->value().error(), "Preview cancelled");
  }
  // Not one probe or helper is left: each went down with its group.
  auto gone = [](pid_t pid) { return !testing::alive(pid); };
  for (const char* name : {"probes", "helpers"})
    for (pid_t pid : lines(name))
      EXPECT_TRUE(testing::wait_until([&] { return gone(pid); })) << pid;
  // A cancel for an address nobody probes is answered all the same.
  EXPECT_EQ(*call("cancel_video_preview", {{"url", kUrl}}), "null");
}

// The whole road through the headless host, with Debian's yt-dlp as the
// managed copy and a local server.
TEST_F(GetVideoPreview, AnswersThroughTheHeadlessHost) {
  fs::create_directories(root / "media");
  testing::make_video(root / "media" / "clip.mp4");
  testing::MediaServer server(root / "media");
  write_text_file(data_dir / "yt-dlp", "#!/bin/sh\nexec /usr/bin/yt-dlp \"$@\"\n", true);

  const auto lines = testing::run_host(
      {"--release-host", unreachable.origin},
      {Json{{"id", 1}, {"cmd", "get_video_preview"}, {"args", {{"url", server.url("/clip.mp4")}}}}
           .dump(),
       Json{{"id", 2}, {"cmd", "get_video_preview"}, {"args", {{"url", server.url("/none.mp4")}}}}
           .dump(),
       R"({"id":3,"cmd":"get_video_preview","args":{"url":"mailto:a@b"}})"},
      root.path());
  EXPECT_EQ(
      testing::answer_for(lines, 1).dump(),
      R"({"id":1,"ok":{"channel":null,"chapters":null,"duration":null,"playlist":null,"supportedFormats":["mp4","mkv"],)"
      R"("supportedQualities":["best"],"thumbnailUrl":null,"title":"clip",)"
      R"("uploadDate":null,"videoId":"clip"}})");
  const std::string missing = testing::answer_for(lines, 2).value("error", "");
  EXPECT_TRUE(missing.starts_with("[generic] ")) << missing;
  EXPECT_NE(missing.find("HTTP Error 404"), std::string::npos) << missing;
  EXPECT_EQ(testing::answer_for(lines, 3).value("error", ""),
            "Only http and https URLs are supported");
}

}  // namespace
}  // namespace pellora
