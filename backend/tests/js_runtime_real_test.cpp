// SPDX-License-Identifier: GPL-3.0-or-later
// Real yt-dlp releases with a real Deno: an old copy is handed nothing, a
// current one takes the runtime and still downloads from a local server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/dispatcher.hpp"
#include "store/store.hpp"
#include "support/media_server.hpp"
#include "support/real_yt_dlp.hpp"

namespace pellora {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::MediaServer;
using ::testing::Not;
using testing::read_text_file;

class RealRuntime : public ::testing::Test, protected testing::RealYtDlp {
 protected:
  fs::path args_log = root / "args";
  fs::path err_log = root / "stderr";

  void SetUp() override {
    fs::create_symlink(PELLORA_TEST_DENO, data_dir / "deno");
    testing::make_video(media / "clip.mp4", 2);
    ASSERT_TRUE(save_settings(data_dir, as_served()));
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
};

TEST_F(RealRuntime, ACurrentYtDlpTakesTheManagedDenoAndDownloads) {
  install(testing::kCurrentYtDlp);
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
