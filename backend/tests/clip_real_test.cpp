// SPDX-License-Identifier: GPL-3.0-or-later
// Clips with real yt-dlp and FFmpeg: a page whose video has chapters and
// comes as HLS segments, and a plain MP4 with keyframes far apart. The
// files are measured with ffprobe.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/process.hpp"
#include "support/media_server.hpp"
#include "support/real_yt_dlp.hpp"
#include "support/temp_dir.hpp"

namespace pellora {
namespace {

namespace fs = std::filesystem;
using testing::kCurrentYtDlp;
using testing::kDebianYtDlp;
using testing::MediaServer;

void ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"-hide_banner", "-loglevel", "error", "-y"});
  auto run = run_captured("ffmpeg", args);
  if (!run || !run->status.success())
    throw std::runtime_error("ffmpeg failed: " + (run ? run->err : run.error()));
}

// 30 seconds of video and sound: as HLS in 2-second segments, and as one
// MP4 whose keyframes are 10 seconds apart, so that no cut of the tests
// falls on one.
void make_media(const fs::path& folder) {
  const std::vector<std::string> sources = {
      "-f",      "lavfi",     "-i",       "testsrc=size=160x120:rate=25",
      "-f",      "lavfi",     "-i",       "sine=frequency=440:sample_rate=44100",
      "-t",      "30",        "-c:v",     "libx264",
      "-preset", "ultrafast", "-pix_fmt", "yuv420p",
      "-c:a",    "aac"};
  auto hls = sources;
  hls.insert(hls.end(), {"-g", "50", "-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod",
                         "-hls_segment_filename", (folder / "seg%03d.ts").string(),
                         (folder / "lecture.m3u8").string()});
  ffmpeg(hls);
  auto mp4 = sources;
  mp4.insert(mp4.end(), {"-g", "250", (folder / "long.mp4").string()});
  ffmpeg(mp4);
}

// A page as sites describe a video with chapters (schema.org), which
// yt-dlp's generic reader turns into its chapters.
void write_lecture_page(const fs::path& folder, const std::string& playlist_url) {
  testing::write_text_file(
      folder / "lecture.html",
      "<!doctype html><html><head><title>Lecture</title><script type=\"application/ld+json\">"
      "{\"@context\":\"https://schema.org\",\"@type\":\"VideoObject\",\"name\":\"Lecture\","
      "\"contentUrl\":\"" +
          playlist_url +
          "\",\"encodingFormat\":\"application/x-mpegURL\",\"duration\":\"PT30S\","
          "\"hasPart\":[{\"@type\":\"Clip\",\"name\":\"Opening\",\"startOffset\":0,"
          "\"endOffset\":7.5},{\"@type\":\"Clip\",\"name\":\"Middle part\",\"startOffset\":7.5,"
          "\"endOffset\":21},{\"@type\":\"Clip\",\"name\":\"End\",\"startOffset\":21,"
          "\"endOffset\":30}]}</script></head><body></body></html>");
}

double duration_of(const std::string& file) {
  auto run = run_captured("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of",
                                      "default=nw=1:nk=1", file});
  EXPECT_TRUE(run && run->status.success()) << (run ? run->err : run.error());
  return run && run->status.success() ? std::stod(run->out) : -1;
}

class RealClipBase : public ::testing::Test, protected testing::RealYtDlp {
 protected:
  void install(const fs::path& yt_dlp) {
    install_yt_dlp(yt_dlp);
    make_media(media);
    start_program();
    ASSERT_TRUE(save(as_served()));
  }

  // start_download of a clip as the page sends it, with the preview.
  CommandResult start_clip(const std::string& url, double start, double end,
                           const Json& preview = nullptr) {
    return call(
        "start_download",
        {{"url", url},
         {"options",
          {{"quality", "best"}, {"format", "mp4"}, {"clip", {{"start", start}, {"end", end}}}}},
         {"preview", preview}});
  }
};

class RealClip : public RealClipBase, public ::testing::WithParamInterface<fs::path> {
 protected:
  void SetUp() override { install(GetParam()); }
};

// The preview lists the chapters; a chapter's clip and a typed one are
// files of exactly their length, named by their ranges, from only the
// segments they need.
TEST_P(RealClip, ChaptersAndTypedClipsGiveFilesOfExactlyTheirLength) {
  MediaServer server(media, 64 * 1024 * 1024);
  write_lecture_page(media, server.url("/lecture.m3u8"));
  const auto answer = call("get_video_preview", {{"url", server.url("/lecture.html")}});
  ASSERT_TRUE(answer) << answer.error();
  const Json preview = Json::parse(*answer);
  EXPECT_EQ(preview["duration"], 30);
  EXPECT_EQ(preview["chapters"], Json::parse(R"([{"title":"Opening","start":0.0,"end":7.5},)"
                                             R"({"title":"Middle part","start":7.5,"end":21.0},)"
                                             R"({"title":"End","start":21.0,"end":30.0}])"));

  const auto& middle = preview["chapters"][1];
  struct Case {
    double start;
    double end;
    std::string name;
  };
  const Case cases[] = {
      {middle["start"], middle["end"], "Lecture [lecture] [0:07.5-0:21].mp4"},
      {3.3, 11.7, "Lecture [lecture] [0:03.3-0:11.7].mp4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto started = start_clip(server.url("/lecture.html"), c.start, c.end, preview);
    ASSERT_TRUE(started) << started.error();
    const Json record = Json::parse(*started);
    EXPECT_EQ(record["clip"], (Json{{"start", c.start}, {"end", c.end}}));
    const auto done = run_to_end(record["id"]);
    ASSERT_EQ(done.status, DownloadStatus::complete) << done.error.value_or("");
    EXPECT_EQ(done.clip, (Clip{c.start, c.end}));
    ASSERT_TRUE(done.file_path);
    EXPECT_EQ(fs::path(*done.file_path), videos / c.name);
    const double length = duration_of(*done.file_path);
    EXPECT_NEAR(length, c.end - c.start, 0.1);
    std::cout << "clip " << c.start << "-" << c.end << " s: ffprobe " << length << " s\n";
  }
  // The two clips end by 21 s: FFmpeg reads the first segments to learn
  // the streams and one past the end to find it, and never the last three.
  const auto log = server.request_log();
  EXPECT_NE(log.find("seg010.ts"), std::string::npos) << log;
  for (int segment = 12; segment < 15; ++segment)
    EXPECT_EQ(log.find(fmt::format("seg{:03}.ts", segment)), std::string::npos) << log;
}

// A single file has no segments: FFmpeg reads the part it needs by ranges
// and encodes the cuts, which fall between keyframes 10 s apart.
TEST_P(RealClip, AClipOfAPlainFileIsCutBetweenItsKeyframes) {
  MediaServer server(media, 64 * 1024 * 1024);
  const auto started = start_clip(server.url("/long.mp4"), 12.25, 17.5);
  ASSERT_TRUE(started) << started.error();
  const auto done = run_to_end(Json::parse(*started)["id"]);
  ASSERT_EQ(done.status, DownloadStatus::complete) << done.error.value_or("");
  ASSERT_TRUE(done.file_path);
  EXPECT_EQ(fs::path(*done.file_path).filename(), "long [long] [0:12.25-0:17.5].mp4");
  EXPECT_NEAR(duration_of(*done.file_path), 5.25, 0.1);
}

INSTANTIATE_TEST_SUITE_P(YtDlp, RealClip, ::testing::Values(kDebianYtDlp, kCurrentYtDlp),
                         [](const auto& info) {
                           return info.param == kDebianYtDlp ? std::string("Debian")
                                                             : std::string("Current");
                         });

class ClipRefusals : public RealClipBase {
 protected:
  void SetUp() override { install(kDebianYtDlp); }
};

// Refused before any record is made, with the texts the page shows; the
// length is checked against the preview's duration when there is one.
TEST_F(ClipRefusals, TheClipMustLieWithinTheVideoAndStartBeforeItEnds) {
  struct Case {
    double start;
    double end;
    std::optional<std::uint64_t> duration;
    std::string error;  // "" when it starts
  };
  const Case cases[] = {
      {20, 10, 30, "The clip must start before it ends"},
      {10, 10, std::nullopt, "The clip must start before it ends"},
      {10, 31, 30, "The clip must end within the video"},
      {-1, 10, 30, "The clip must start within the video"},
      {-1, -2, std::nullopt, "The clip must start within the video"},
      // The preview's duration is whole seconds: 30 may be 30.4.
      {10, 30.4, 30, ""},
      {10, 31, std::nullopt, ""},
  };
  MediaServer server(media, 64 * 1024 * 1024);
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}-{}", c.start, c.end));
    Json preview = nullptr;
    if (c.duration)
      preview = {{"title", "long"},
                 {"duration", *c.duration},
                 {"supportedQualities", {"best"}},
                 {"supportedFormats", {"mp4"}}};
    const auto started = start_clip(server.url("/long.mp4"), c.start, c.end, preview);
    if (c.error.empty()) {
      ASSERT_TRUE(started) << started.error();
      (void)run_to_end(Json::parse(*started)["id"]);
    } else {
      ASSERT_FALSE(started);
      EXPECT_EQ(started.error(), c.error);
    }
  }
  const auto state = Json::parse(*call("get_app_state", Json::object()));
  EXPECT_EQ(state["downloads"].size(), 2u);
  runtime.wait_idle();
}

}  // namespace
}  // namespace pellora
