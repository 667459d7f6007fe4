// Downloads with Debian's real yt-dlp and FFmpeg from a local media server.
#include <gtest/gtest.h>

#include "commands/dispatcher.hpp"
#include "core/process.hpp"
#include "store/store.hpp"
#include "support/app_harness.hpp"
#include "support/media_server.hpp"

namespace pellora {
namespace {

using testing::CommandHarness;
using testing::MediaServer;
using testing::PrivateHome;
using testing::read_text_file;
using testing::ScopedEnv;

class RealDownload : public ::testing::Test, protected PrivateHome, protected CommandHarness {
 protected:
  ScopedEnv cache_home{"XDG_CACHE_HOME", (root / "cache").string()};
  std::filesystem::path media = root / "media";
  std::filesystem::path videos = root / "videos";

  void SetUp() override {
    std::filesystem::create_directories(data_dir);
    std::filesystem::copy_file("/usr/bin/yt-dlp", data_dir / "yt-dlp");
    std::filesystem::create_directories(media);
    testing::make_video(media / "clip.mp4", 2);
    set_save_folder(videos);
    start_program();
  }

  void set_save_folder(const std::filesystem::path& folder) {
    ASSERT_TRUE(save_settings(data_dir, {false, folder.string(), false, "chrome"}));
  }

  std::string start(const std::string& url, const std::string& format = "mp4") {
    auto result = call("start_download",
                       {{"url", url}, {"options", {{"quality", "best"}, {"format", format}}}});
    EXPECT_TRUE(result.has_value()) << result.error();
    return Json::parse(result.value_or(R"({"id":""})"))["id"];
  }

  DownloadItem wait_for_status(const std::string& id, const std::string& status, int nth = 1) {
    std::optional<DownloadItem> found;
    EXPECT_TRUE(ui.run_until(
        [&] {
          int seen = 0;
          for (auto& item : events_for(id))
            if (item.status == status && ++seen == nth) found = item;
          return found.has_value();
        },
        std::chrono::seconds(120)))
        << "no " << status << " record; last events: " << events->events().size();
    return found.value_or(DownloadItem{});
  }

  bool wait_until(const std::function<bool()>& condition) {
    return ui.run_until(condition, std::chrono::seconds(60));
  }
};

TEST_F(RealDownload, DirectFileCompletesWithItsRealPath) {
  MediaServer server(media);
  auto id = start(server.url("/clip.mp4"));
  auto done = wait_for_status(id, "complete");
  runtime.wait_idle();
  ASSERT_TRUE(done.file_path) << "no path marker";
  EXPECT_EQ(std::filesystem::path(*done.file_path).parent_path(), videos);
  EXPECT_EQ(read_text_file(*done.file_path), read_text_file(media / "clip.mp4"));
  EXPECT_EQ(done.title, "clip");
  EXPECT_FALSE(done.progress);
  bool saw_progress = false;
  for (auto& item : events_for(id)) saw_progress |= item.progress.has_value();
  EXPECT_TRUE(saw_progress) << "yt-dlp printed no progress marker";
}

TEST_F(RealDownload, AudioIsConvertedToMp3ByFfmpeg) {
  MediaServer server(media);
  auto id = start(server.url("/clip.mp4"), "mp3");
  auto done = wait_for_status(id, "complete");
  runtime.wait_idle();
  ASSERT_TRUE(done.file_path);
  EXPECT_EQ(std::filesystem::path(*done.file_path).extension(), ".mp3");
  EXPECT_TRUE(std::filesystem::exists(*done.file_path));
}

// Separate video and audio streams: the chosen height and the audio are
// fetched apart and merged by FFmpeg; the record names the merged file.
TEST_F(RealDownload, DashStreamsAreMergedAtTheChosenHeight) {
  testing::make_dash_stream(media / "stream" / "manifest.mpd");
  MediaServer server(media);
  auto result = call("start_download", {{"url", server.url("/stream/manifest.mpd")},
                                        {"options", {{"quality", "240"}, {"format", "mp4"}}}});
  ASSERT_TRUE(result.has_value()) << result.error();
  auto done = wait_for_status(Json::parse(*result)["id"], "complete");
  runtime.wait_idle();
  ASSERT_TRUE(done.file_path);
  EXPECT_EQ(std::filesystem::path(*done.file_path).extension(), ".mp4");
  auto probe = run_captured("ffprobe", {"-v", "error", "-show_entries", "stream=codec_type,height",
                                        "-of", "csv=p=0", *done.file_path});
  ASSERT_TRUE(probe && probe->status.success());
  EXPECT_EQ(probe->out, "video,240\naudio\n");
  // Nothing but the merged file is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(videos), {}), 1);
}

TEST_F(RealDownload, FolderNameWithPercentSignsIsTakenLiterally) {
  const auto odd = root / "100% %(title)s";
  set_save_folder(odd);
  MediaServer server(media);
  auto id = start(server.url("/clip.mp4"));
  auto done = wait_for_status(id, "complete");
  runtime.wait_idle();
  ASSERT_TRUE(done.file_path);
  EXPECT_EQ(std::filesystem::path(*done.file_path).parent_path(), odd);
  EXPECT_TRUE(std::filesystem::exists(*done.file_path));
}

TEST_F(RealDownload, PauseMidTransferThenResumeContinuesThePartialFile) {
  testing::make_video(media / "long.mp4", 20, "640x360");
  MediaServer server(media, 128 * 1024);
  auto id = start(server.url("/slow/long.mp4"));
  ASSERT_TRUE(wait_until([&] {
    for (auto& item : events_for(id))
      if (item.progress && *item.progress >= 5) return true;
    return false;
  }));
  EXPECT_EQ(*call("pause_download", {{"id", id}}), "null");
  auto paused = wait_for_status(id, "paused");
  runtime.wait_idle();
  EXPECT_FALSE(paused.progress);
  bool has_part = false;
  for (auto& entry : std::filesystem::directory_iterator(videos))
    has_part |= entry.path().extension() == ".part";
  EXPECT_TRUE(has_part);

  auto resumed = call("resume_download", {{"id", id}});
  ASSERT_TRUE(resumed.has_value()) << resumed.error();
  auto done = wait_for_status(id, "complete");
  runtime.wait_idle();
  ASSERT_TRUE(done.file_path);
  EXPECT_EQ(read_text_file(*done.file_path), read_text_file(media / "long.mp4"));
  // The second run asked only for the rest.
  auto log = server.request_log();
  EXPECT_NE(log.find("GET /slow/long.mp4 range=bytes="), std::string::npos) << log;
  bool continued = false;
  for (std::size_t at = 0; (at = log.find("range=bytes=", at)) != std::string::npos; ++at)
    continued |= log.compare(at, 14, "range=bytes=0-") != 0;
  EXPECT_TRUE(continued) << log;
}

TEST_F(RealDownload, ServerDyingMidTransferFailsWithYtDlpsLine) {
  testing::make_video(media / "long.mp4", 20, "640x360");
  MediaServer server(media, 128 * 1024);
  auto id = start(server.url("/slow/long.mp4"));
  ASSERT_TRUE(wait_until([&] {
    for (auto& item : events_for(id))
      if (item.progress && *item.progress >= 2) return true;
    return false;
  }));
  server.stop();
  auto failed = wait_for_status(id, "failed");
  runtime.wait_idle();
  ASSERT_TRUE(failed.error);
  EXPECT_FALSE(failed.error->empty());
  EXPECT_FALSE(failed.error->starts_with("ERROR: "));
}

}  // namespace
}  // namespace pellora
