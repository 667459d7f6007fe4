// SPDX-License-Identifier: GPL-3.0-or-later
// Real yt-dlp releases with a real Deno: an old copy is handed nothing, a
// current one takes the runtime and still downloads from a local server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/dispatcher.hpp"
#include "store/store.hpp"
#include "support/app_harness.hpp"
#include "support/media_server.hpp"

namespace pellora {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;
using ::testing::HasSubstr;
using testing::MediaServer;
using ::testing::Not;
using testing::PrivateHome;
using testing::read_text_file;
using testing::ScopedEnv;

const fs::path kCurrentYtDlp = fs::path(PELLORA_TEST_DATA_DIR) / "yt-dlp" / "yt-dlp";

class RealRuntime : public ::testing::Test, protected PrivateHome, protected CommandHarness {
 protected:
  ScopedEnv cache_home{"XDG_CACHE_HOME", (root / "cache").string()};
  ScopedEnv path{"PATH", "/usr/bin:/bin"};
  fs::path media = root / "media";
  fs::path videos = root / "videos";
  fs::path args_log = root / "args";
  fs::path err_log = root / "stderr";

  void SetUp() override {
    fs::create_directories(data_dir);
    fs::create_symlink(PELLORA_TEST_DENO, data_dir / "deno");
    fs::create_directories(media);
    testing::make_video(media / "clip.mp4", 2);
    // Nothing embedded, so that the file compares byte for byte.
    AppSettings settings{false, videos.string(), false, "chrome"};
    settings.embed_metadata = settings.embed_thumbnail = settings.embed_chapters = false;
    ASSERT_TRUE(save_settings(data_dir, settings));
  }

  // The managed copy: `real` behind a wrapper that keeps the arguments of
  // each run and, with "-v" added, its error output.
  void install(const fs::path& real) {
    testing::write_text_file(data_dir / "yt-dlp",
                             "#!/bin/sh\n"
                             "if [ \"$1\" = --version ]; then exec /usr/bin/python3 '" +
                                 real.string() +
                                 "' --version; fi\n"
                                 "printf '%s\\n' \"$@\" > '" +
                                 args_log.string() +
                                 "'\n"
                                 "exec /usr/bin/python3 '" +
                                 real.string() + "' -v \"$@\" 2>'" + err_log.string() + "'\n",
                             true);
    start_program();
  }

  DownloadItem download(const std::string& url) {
    auto started = call("start_download",
                        {{"url", url}, {"options", {{"quality", "best"}, {"format", "mp4"}}}});
    EXPECT_TRUE(started) << started.error();
    const std::string id = Json::parse(started.value_or(R"({"id":""})"))["id"];
    std::optional<DownloadItem> done;
    EXPECT_TRUE(ui.run_until(
        [&] {
          for (auto& item : events_for(id))
            if (item.status == DownloadStatus::complete || item.status == DownloadStatus::failed)
              done = item;
          return done.has_value();
        },
        testing::kRealRunLimit));
    runtime.wait_idle();
    return done.value_or(DownloadItem{});
  }
};

TEST_F(RealRuntime, ACurrentYtDlpTakesTheManagedDenoAndDownloads) {
  install(kCurrentYtDlp);
  MediaServer server(media);
  auto preview = call("get_video_preview", {{"url", server.url("/clip.mp4")}});
  ASSERT_TRUE(preview) << preview.error() << "\n" << read_text_file(err_log);
  EXPECT_THAT(read_text_file(args_log),
              HasSubstr("--js-runtimes\ndeno:" + (data_dir / "deno").string() + "\n--\n"));

  auto done = download(server.url("/clip.mp4"));
  EXPECT_EQ(done.status, DownloadStatus::complete) << done.error.value_or("") << "\n"
                                                   << read_text_file(err_log);
  ASSERT_TRUE(done.file_path);
  EXPECT_EQ(read_text_file(*done.file_path), read_text_file(media / "clip.mp4"));
  EXPECT_THAT(read_text_file(args_log),
              HasSubstr("--js-runtimes\ndeno:" + (data_dir / "deno").string() + "\n--\n"));
  // yt-dlp found and accepted the runtime it was handed.
  EXPECT_THAT(read_text_file(err_log), HasSubstr("JS runtimes: deno-2.9.6"));
}

TEST_F(RealRuntime, DebiansOlderYtDlpIsHandedNothingAndDownloads) {
  install("/usr/bin/yt-dlp");
  MediaServer server(media);
  auto done = download(server.url("/clip.mp4"));
  EXPECT_EQ(done.status, DownloadStatus::complete) << done.error.value_or("") << "\n"
                                                   << read_text_file(err_log);
  EXPECT_THAT(read_text_file(args_log), Not(HasSubstr("--js-runtimes")));
  EXPECT_THAT(read_text_file(err_log), Not(HasSubstr("JS runtimes")));
}

}  // namespace
}  // namespace pellora
