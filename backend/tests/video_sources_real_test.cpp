// SPDX-License-Identifier: GPL-3.0-or-later
// A page whose <video> lists its files as <source> elements with a type and a
// height, which yt-dlp (Debian's and today's) reports without a video codec:
// the preview still offers the video formats and heights, and a download at
// one of them holds the picture.
#include <gtest/gtest.h>

#include "core/process.hpp"
#include "store/store.hpp"
#include "support/media_server.hpp"
#include "support/real_yt_dlp.hpp"

namespace pellora {
namespace {

namespace fs = std::filesystem;
using testing::MediaServer;

// Serves a page with two <source> files, asks the program for its preview and downloads from it,
// once for each yt-dlp copy in kYtDlps. ffmpeg makes the clips in `media`, the page refers to them
// by relative names, and a MediaServer on that folder delivers them. Each finished file goes
// through streams_of(), so the test judges the codecs and heights really saved, not what the
// record says. SetUp() puts the copy, the page and the settings in place before it starts the
// program.
struct YtDlp {
  const char* name;
  fs::path program;
};

// googletest finds this through the argument's namespace and prints the name in place of the
// object's raw bytes.
void PrintTo(const YtDlp& yt_dlp, std::ostream* out) { *out << yt_dlp.name; }

const YtDlp kYtDlps[] = {{"Debian", testing::kDebianYtDlp}, {"Today", testing::kCurrentYtDlp}};

// ASSERT_TRUE returns from this function alone. After a failure the test is marked failed, but
// make_sourced_page() goes on to its next step.
void ffmpeg(const std::vector<std::string>& arguments) {
  std::vector<std::string> all = {"-hide_banner", "-loglevel", "error", "-y"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  auto run = run_captured("ffmpeg", all);
  ASSERT_TRUE(run && run->status.success()) << (run ? run->err : run.error());
}

// An MP4 at 720 lines and a WebM at 360, each with sound.
void make_sourced_page(const fs::path& folder) {
  // Follows the video input, so "-t 1" comes after the last input and limits the output to one
  // second. Both generated sources are endless, and without it "-shortest" would have no end to
  // find.
  const std::vector<std::string> sound = {"-f", "lavfi", "-i", "sine=frequency=440", "-t", "1"};
  // Both lists are taken by value, so joining them leaves `sound` as it was for the second clip.
  auto with = [&](std::vector<std::string> video, std::vector<std::string> rest) {
    video.insert(video.end(), sound.begin(), sound.end());
    video.insert(video.end(), rest.begin(), rest.end());
    return video;
  };
  ffmpeg(with({"-f", "lavfi", "-i", "testsrc=size=1280x720:rate=25"},
              {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
               (folder / "clip720.mp4").string()}));
  ffmpeg(with({"-f", "lavfi", "-i", "testsrc=size=640x360:rate=25"},
              {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-c:a", "libopus", "-shortest",
               (folder / "clip360.webm").string()}));
  testing::write_text_file(
      folder / "page.html",
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>Lighthouse</title></head>"
      "<body><video controls>"
      "<source src=\"clip720.mp4\" type='video/mp4; codecs=\"avc1.64001F,mp4a.40.2\"' res=\"720\">"
      "<source src=\"clip360.webm\" type='video/webm; codecs=\"vp9,opus\"' res=\"360\">"
      "</video></body></html>");
}

// "codec_type:codec_name@height" of each stream.
std::vector<std::string> streams_of(const std::string& file) {
  auto run = run_captured("ffprobe", {"-v", "error", "-show_entries",
                                      "stream=codec_type,codec_name,height", "-of", "json", file});
  EXPECT_TRUE(run && run->status.success()) << (run ? run->err : run.error());
  std::vector<std::string> streams;
  // The failure is already recorded above; without this return the code would read output that a
  // failed run does not have. EXPECT is used there because ASSERT cannot stand in a function that
  // returns a value.
  if (!run || !run->status.success()) return streams;
  for (const auto& stream : Json::parse(run->out).value("streams", Json::array())) {
    std::string text = stream.value("codec_type", "") + ":" + stream.value("codec_name", "");
    // ffprobe gives a height for video streams only, hence "video:vp9@360" but "audio:opus".
    if (stream.contains("height")) text += "@" + std::to_string(stream["height"].get<int>());
    streams.push_back(text);
  }
  return streams;
}

class RealVideoSources : public ::testing::TestWithParam<YtDlp>, protected testing::RealYtDlp {
 protected:
  void SetUp() override {
    install_yt_dlp(GetParam().program);
    make_sourced_page(media);
    ASSERT_TRUE(save_settings(data_dir, as_served()));
    start_program();
  }
};

TEST_P(RealVideoSources, OfferVideoAndTheirHeights) {
  MediaServer server(media);
  auto answer = call("get_video_preview", {{"url", server.url("/page.html")}});
  ASSERT_TRUE(answer) << answer.error();
  auto preview = from_json<VideoPreview>(Json::parse(*answer));
  ASSERT_TRUE(preview) << preview.error();
  // Best comes first, then the two heights from the page, the larger before the smaller.
  EXPECT_EQ(preview->supported_qualities, (std::vector<std::string>{"best", "720", "360"}));
  EXPECT_EQ(preview->supported_formats,
            (std::vector<std::string>{"mp4", "webm", "mkv", "mp3", "m4a", "opus", "flac"}));

  struct Case {
    std::string quality;
    std::string format;
    std::vector<std::string> streams;
  };
  // One case for each source file: 360 with webm must pick the small clip, best with mp4 the large
  // one. The names are ffprobe's, so what libx264 encoded appears as h264.
  const Case cases[] = {
      {"360", "webm", {"video:vp9@360", "audio:opus"}},
      {"best", "mp4", {"video:h264@720", "audio:aac"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quality + " " + c.format);
    auto started =
        call("start_download", {{"url", server.url("/page.html")},
                                {"options", {{"quality", c.quality}, {"format", c.format}}}});
    ASSERT_TRUE(started) << started.error();
    // Ends are counted per id, so the first case's records do not disturb the second.
    auto done = run_to_end(Json::parse(*started)["id"]);
    ASSERT_EQ(done.status, DownloadStatus::complete) << done.error.value_or("");
    ASSERT_TRUE(done.file_path);
    EXPECT_EQ(fs::path(*done.file_path).extension(), "." + c.format);
    EXPECT_EQ(streams_of(*done.file_path), c.streams);
  }
}

// The name becomes the end of the test's name, as in OfferVideoAndTheirHeights/Debian, so it may
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(YtDlp, RealVideoSources, ::testing::ValuesIn(kYtDlps),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pellora
