// SPDX-License-Identifier: GPL-3.0-or-later
// Commands that race each other, with Debian's real yt-dlp against a local
// media server: how many processes are left once the answers are in.
#include <gtest/gtest.h>

#include <fstream>

#include "commands/commands.hpp"
#include "store/store.hpp"
#include "support/local_server.hpp"
#include "support/media_server.hpp"
#include "support/processes.hpp"
#include "support/real_yt_dlp.hpp"
#include "support/wait.hpp"

namespace pellora {
namespace {

using testing::MediaServer;
using testing::processes_naming;

class RealControls : public ::testing::Test, protected testing::RealYtDlp {
 protected:
  void SetUp() override {
    install_yt_dlp();
    ASSERT_TRUE(save_settings(data_dir, {false, videos.string(), false, "chrome"}));
    start_program();
  }

  bool settle(const std::function<bool()>& condition) { return ui.run_until(condition); }
};

// A paused entry resumed twice back to back: one answer starts it, the other
// is told it already runs, and one yt-dlp downloads it.
TEST_F(RealControls, TwoResumesOfOnePausedEntryRunOneYtDlp) {
  testing::make_video(media / "take.mp4", 20, "640x360");
  MediaServer server(media, 8 * 1024);
  const auto url = server.url("/held/take.mp4");
  const std::string id = start(url);
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(settle([&] { return processes_naming(url).size() == 1; }));
  ASSERT_TRUE(call("pause_download", {{"id", id}}));
  ASSERT_TRUE(settle([&] { return stored_status(id) == DownloadStatus::paused; }));
  runtime.wait_idle();
  ASSERT_TRUE(processes_naming(url).empty());

  auto answers = call_all("resume_download", {{{"id", id}}, {{"id", id}}});
  int resumed = 0;
  for (const auto& answer : answers) {
    if (answer) {
      ++resumed;
    } else {
      EXPECT_EQ(answer.error(), "Only paused or failed downloads can be resumed");
    }
  }
  EXPECT_EQ(resumed, 1);
  ASSERT_TRUE(settle([&] { return !processes_naming(url).empty(); }));
  EXPECT_EQ(processes_naming(url).size(), 1u);

  server.release();
  ASSERT_TRUE(settle([&] { return stored_status(id) == DownloadStatus::complete; }));
  runtime.wait_idle();
  EXPECT_TRUE(processes_naming(url).empty());
}

// Ten addresses in a row, each cancelled as the next one comes: every probe
// it started is gone once its answer is in, and only the last one answers
// with a preview.
TEST_F(RealControls, CancelledProbesLeaveNoYtDlpBehind) {
  testing::make_video(media / "clip.mp4", 1);
  // A page far larger than the held route sends in the test's time, so a
  // probe of it runs until it is stopped.
  {
    std::ofstream page(media / "page.html");
    page << "<!doctype html><html><head><title>Harbour at dawn</title></head><body>"
            "<video src=\"clip.mp4\"></video><!--"
         << std::string(4 << 20, 'x') << "--></body></html>";
  }
  MediaServer server(media, 8 * 1024);
  std::vector<std::shared_ptr<std::optional<CommandResult>>> answers;
  for (int i = 0; i < 9; ++i) {
    const auto url = server.url("/held/page.html?n=" + std::to_string(i));
    answers.push_back(send("get_video_preview", {{"url", url}}));
    ASSERT_TRUE(settle([&] { return processes_naming(url).size() == 1; }));
    ASSERT_EQ(*call("cancel_video_preview", {{"url", url}}), "null");
    ASSERT_TRUE(settle([&] { return answers.back()->has_value(); }));
    EXPECT_EQ(answers.back()->value().error(), "Preview cancelled");
    EXPECT_TRUE(testing::wait_until([&] { return processes_naming("/held/page.html").empty(); }))
        << i;
  }
  testing::write_text_file(media / "page.html",
                           "<!doctype html><html><head><title>Harbour at dawn</title></head><body>"
                           "<video src=\"clip.mp4\"></video></body></html>");
  const auto last = call("get_video_preview", {{"url", server.url("/page.html?n=last")}});
  ASSERT_TRUE(last) << last.error();
  EXPECT_TRUE(Json::parse(*last)["title"].get<std::string>().starts_with("Harbour at dawn"));
  EXPECT_TRUE(processes_naming(server.url("/")).empty());
}

}  // namespace
}  // namespace pellora
