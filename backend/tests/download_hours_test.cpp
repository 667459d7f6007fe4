// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/download_hours.hpp"

#include <gtest/gtest.h>

#include <ctime>

#include "commands/commands.hpp"
#include "store/store.hpp"
#include "support/media_server.hpp"
#include "support/real_yt_dlp.hpp"
#include "support/temp_dir.hpp"

namespace pellora {
namespace {

// Checks when downloads may start by the time of day, first on fixed times and then in a running
// program. The fixture stores hours of 01:00 to 07:00 and gives the program a clock that moves
// only when a test stores a new value. At 00:59 a started entry stays queued, the user's resume
// runs another one, and a timer wake after the clock reaches 01:00 lets the first run. The zone is
// set to UTC before local minutes are worked out, so the machine's own zone has no effect.
TEST(DownloadHours, AMinuteIsWithinFromUpToButNotIncludingTo) {
  const DownloadHours night{"01:00", "07:00"};
  // From is later than to, so these hours run over midnight: 23:59 and 00:00 are both inside,
  // while 12:00, which lies between the two numbers, is outside.
  const DownloadHours across{"22:30", "02:00"};
  struct Case {
    std::optional<DownloadHours> hours;
    const char* time;
    bool within;
  };
  const Case cases[] = {
      {std::nullopt, "03:00", true}, {night, "00:59", false}, {night, "01:00", true},
      {night, "06:59", true},        {night, "07:00", false}, {night, "23:00", false},
      {across, "22:29", false},      {across, "22:30", true}, {across, "23:59", true},
      {across, "00:00", true},       {across, "01:59", true}, {across, "02:00", false},
      {across, "12:00", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.time) + (c.hours ? " in " + c.hours->from + "-" + c.hours->to : ""));
    EXPECT_EQ(downloads::within_hours(c.hours, *minute_of_day(c.time)), c.within);
  }
}

TEST(DownloadHours, OutsideTheHoursNoDownloadMayStart) {
  testing::ScopedEnv zone{"TZ", "UTC"};
  tzset();
  AppSettings settings;
  settings.max_concurrent_downloads = 4;
  const std::uint64_t midnight = 1800057600;  // a day's 00:00 UTC
  ASSERT_EQ(downloads::local_minute(midnight), 0u);
  // The seconds are dropped, not rounded: 5459 seconds after midnight is 90 minutes and 59
  // seconds, which counts as minute 90.
  ASSERT_EQ(downloads::local_minute(midnight + 90 * 60 + 59), 90u);
  EXPECT_EQ(downloads::limit_now(settings, midnight), 4u);
  settings.download_hours = DownloadHours{"01:00", "07:00"};
  EXPECT_EQ(downloads::limit_now(settings, midnight), 0u);
  EXPECT_EQ(downloads::limit_now(settings, midnight + 3600), 4u);
  EXPECT_EQ(downloads::limit_now(settings, midnight + 7 * 3600), 0u);
}

// Real yt-dlp, and a clock only the test moves, in a zone it chooses.
class RealHours : public ::testing::Test, protected testing::RealYtDlp {
 protected:
  testing::ScopedEnv zone{"TZ", "UTC"};
  std::shared_ptr<std::atomic<std::uint64_t>> clock =
      std::make_shared<std::atomic<std::uint64_t>>(1800057600 + 59 * 60);  // 00:59

  void SetUp() override {
    tzset();
    install_yt_dlp();
    AppSettings settings = as_served();
    settings.download_hours = DownloadHours{"01:00", "07:00"};
    ASSERT_TRUE(save_settings(data_dir, settings));
    start_program();
    // The lambda holds its own copy of the shared pointer, so it reads the same atomic the test
    // stores to.
    shared_state()->clock = [clock = clock] { return clock->load(); };
  }
};

TEST_F(RealHours, DownloadsWaitForTheHoursUnlessTheUserResumesOne) {
  testing::make_video(media / "Anchor.mp4", 1);
  testing::make_video(media / "Buoy.mp4", 1);
  testing::MediaServer server(media, 4 * 1024 * 1024);
  const std::string waiting = start(server.url("/Anchor.mp4"));
  EXPECT_EQ(stored_status(waiting), DownloadStatus::queued);

  // The user's own resume of one card starts it, whatever the hours.
  const std::string own = start(server.url("/Buoy.mp4"));
  ASSERT_EQ(call("pause_download", {{"id", own}}).value_or(""), "null");
  auto resumed = call("resume_download", {{"id", own}});
  ASSERT_TRUE(resumed) << resumed.error();
  EXPECT_EQ(from_json<DownloadItem>(Json::parse(*resumed))->status, DownloadStatus::downloading);
  wait_for_status(own, DownloadStatus::complete);
  // Once the resumed run has ended its slot is free, yet the other entry must still wait because
  // it is 00:59.
  runtime.wait_idle();
  EXPECT_EQ(stored_status(waiting), DownloadStatus::queued);

  downloads::HoursTimer timer(commands::download_services(context()));
  *clock = 1800057600 + 60 * 60;  // 01:00
  // The clock jumped without real time passing, so the timer is woken by hand to look at it again.
  timer.wake();
  auto done = wait_for_status(waiting, DownloadStatus::complete);
  ASSERT_TRUE(done.file_path);
  EXPECT_EQ(testing::read_text_file(*done.file_path),
            testing::read_text_file(media / "Anchor.mp4"));
}

}  // namespace
}  // namespace pellora
