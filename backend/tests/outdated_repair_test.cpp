// SPDX-License-Identifier: GPL-3.0-or-later
// Downloads that fail because yt-dlp fell behind a site: one shared update,
// then one more try of each with the new version, real yt-dlp behind it.
#include "downloads/outdated_repair.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/json.hpp"
#include "store/store.hpp"
#include "support/local_server.hpp"
#include "support/media_server.hpp"
#include "support/real_yt_dlp.hpp"
#include "support/temp_dir.hpp"

namespace pellora {
namespace {

using testing::MediaServer;
using testing::read_text_file;

// yt-dlp's own words when a site changed under it.
constexpr const char* kOutdatedLine =
    "ERROR: [youtube] x: Unable to extract yt initial data; please report this issue on  "
    "https://github.com/yt-dlp/yt-dlp/issues?q= , filling out the appropriate issue template. "
    "Confirm you are on the latest version using  yt-dlp -U";

class OutdatedRepairReal : public ::testing::Test, protected testing::RealYtDlp {
 protected:
  // A managed copy that fails as outdated until "-U" (which waits for the
  // gate file and logs each run) puts today's yt-dlp in its place, or, with
  // `newer` false, changes nothing.
  void install_outdated_copy(bool newer) {
    const auto script = root / "outdated-yt-dlp";
    const std::string real = testing::kCurrentYtDlp.string();
    std::string update = "while [ ! -e '" + gate.string() +
                         "' ]; do sleep 0.01; done\n"
                         "echo run >> '" +
                         update_log.string() + "'\n";
    if (newer)
      update += "printf '#!/bin/sh\\nexec /usr/bin/python3 " + real +
                " \"$@\"\\n' > \"$0.new\"; chmod 755 \"$0.new\"; mv \"$0.new\" \"$0\"\n";
    testing::write_shell_script(script,
                                "if [ \"$1\" = --version ]; then echo 2000.01.01; exit 0; fi\n"
                                "if [ \"$1\" = -U ]; then\n" +
                                    update + "exit 0\nfi\necho '" + kOutdatedLine +
                                    "' >&2\nexit 1\n");
    install_yt_dlp(script);
  }

  void SetUp() override {
    for (const char* name : {"a", "b", "c"})
      testing::make_video(media / (std::string(name) + ".mp4"), 1);
    auto settings = as_served(videos);
    settings.always_check_updates = true;
    ASSERT_TRUE(save_settings(data_dir, settings));
  }

  // Whether an event of `id` said its yt-dlp is being updated.
  bool told_updating(const std::string& id) {
    for (const auto& event : events->events()) {
      auto payload = Json::parse(event.payload);
      if (payload.value("id", "") == id && payload.value("updating", false)) return true;
    }
    return false;
  }

  std::size_t update_runs() {
    const auto text = read_text_file(update_log);
    return static_cast<std::size_t>(std::ranges::count(text, '\n'));
  }

  std::filesystem::path gate = root / "gate";
  std::filesystem::path update_log = root / "updates";
};

TEST_F(OutdatedRepairReal, OneUpdateRepairsEveryFailedDownloadAndEachIsTriedOnce) {
  install_outdated_copy(/*newer=*/true);
  start_program();
  MediaServer server(media);
  std::vector<std::string> ids;
  for (const char* name : {"a", "b", "c"})
    ids.push_back(start(server.url("/" + std::string(name) + ".mp4")));
  // Each fails while the one update waits at its gate (the pool is not
  // idle until it opens).
  ASSERT_TRUE(ui.run_until(
      [&] { return std::ranges::all_of(ids, [&](const auto& id) { return told_updating(id); }); }));
  testing::write_text_file(gate, "");
  for (const auto& id : ids) {
    auto failed = run_to_end(id);
    EXPECT_EQ(failed.status, DownloadStatus::failed);
    EXPECT_EQ(failed.error_kind, "outdated");
    auto done = run_to_end(id);
    EXPECT_EQ(done.status, DownloadStatus::complete) << to_json(done);
    EXPECT_FALSE(done.error_kind);
  }
  EXPECT_EQ(update_runs(), 1u);
}

TEST_F(OutdatedRepairReal, WithoutANewerVersionTheyStayFailedAndNothingLoops) {
  install_outdated_copy(/*newer=*/false);
  start_program();
  MediaServer server(media);
  const auto id = start(server.url("/a.mp4"));
  ASSERT_TRUE(ui.run_until([&] { return told_updating(id); }));
  testing::write_text_file(gate, "");
  EXPECT_EQ(run_to_end(id).error_kind, "outdated");
  // Told of again as it stands once the update ended: failed, nothing updating.
  ASSERT_TRUE(ui.run_until([&] {
    auto sent = events->events();
    if (sent.empty()) return false;
    auto last = Json::parse(sent.back().payload);
    return last.value("id", "") == id && !last.contains("updating");
  }));
  runtime.wait_idle();
  EXPECT_EQ(stored_status(id), DownloadStatus::failed);
  EXPECT_EQ(read_history(data_dir)[0].error_kind, "outdated");
  EXPECT_EQ(update_runs(), 1u);

  // The user's own try fails the same way; within the hour, no second update.
  ASSERT_TRUE(call("resume_download", {{"id", id}}));
  auto again = run_to_end(id);
  EXPECT_EQ(again.error_kind, "outdated");
  runtime.wait_idle();
  EXPECT_EQ(update_runs(), 1u);
}

TEST_F(OutdatedRepairReal, WithUpdatesOffTheFailureStandsAsItIs) {
  install_outdated_copy(/*newer=*/true);
  auto settings = as_served(videos);  // updates off
  ASSERT_TRUE(save_settings(data_dir, settings));
  start_program();
  MediaServer server(media);
  const auto id = start(server.url("/a.mp4"));
  auto failed = run_to_end(id);
  EXPECT_EQ(failed.error_kind, "outdated");
  EXPECT_FALSE(told_updating(id));
  EXPECT_EQ(update_runs(), 0u);
}

TEST(OutdatedRepair, OneUpdateAnHourAndOneTryAfterIt) {
  OutdatedRepair repair;
  EXPECT_TRUE(repair.takes("1"));
  EXPECT_TRUE(repair.join("1"));
  // While it runs, others join it.
  EXPECT_TRUE(repair.takes("2"));
  EXPECT_FALSE(repair.join("2"));
  EXPECT_EQ(repair.finish(/*changed=*/true), (std::vector<std::string>{"1", "2"}));
  // A retry that fails as outdated again is not taken, nor another within the hour.
  EXPECT_FALSE(repair.takes("1"));
  EXPECT_FALSE(repair.takes("3"));
  repair.set_interval(std::chrono::milliseconds(0));
  EXPECT_TRUE(repair.takes("3"));
  // The retried mark goes once its run ended otherwise.
  repair.forget("2");
  EXPECT_TRUE(repair.takes("2"));
}

}  // namespace
}  // namespace pellora
