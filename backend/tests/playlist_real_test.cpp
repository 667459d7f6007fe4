// SPDX-License-Identifier: GPL-3.0-or-later
// Playlists with real yt-dlp (Debian's and today's) from a local media
// server's RSS feed, which yt-dlp's generic reader lists as a playlist.
#include <gtest/gtest.h>

#include <set>

#include "commands/commands.hpp"
#include "store/store.hpp"
#include "support/media_server.hpp"
#include "support/real_yt_dlp.hpp"
#include "support/wait.hpp"

namespace pellora {
namespace {

namespace fs = std::filesystem;
using testing::asked_for_the_rest;
using testing::FeedItem;
using testing::MediaServer;
using testing::read_text_file;

// Protected inheritance still lets the test bodies reach the helpers of RealYtDlp, because each
// TEST_P body is a class derived from this one. GetParam() names the yt-dlp copy under test, so
// every expectation here has to hold for each copy in the list at the end.
class RealPlaylist : public ::testing::TestWithParam<testing::YtDlpCopy>,
                     protected testing::RealYtDlp {
 protected:
  // The program starts last, with the chosen copy in place and the settings on disk. A failed save
  // returns before the start, and GoogleTest then skips the test body.
  void SetUp() override {
    install_yt_dlp(GetParam().program);
    ASSERT_TRUE(save_settings(data_dir, as_served()));
    start_program();
  }
};

TEST_P(RealPlaylist, CheckedEntriesLandInTheFeedsFolderAndAResumeStaysThere) {
  testing::make_video(media / "First light.mp4", 2);
  testing::make_video(media / "Second wind.mp4", 2);
  // The feed addresses this video below held/, though the file lies directly in media, so the
  // later byte comparison reads it from there. Its transfer has to stay unfinished until
  // server.release(), or there would be nothing to pause.
  testing::make_video(media / "Third act.mp4", 20, "640x360");
  // The title holds two slashes and a "..", which would climb out of the save folder if it were
  // used as a path.
  testing::write_feed(media, "trips", "Clips / ../Best of",
                      {{"First light", "First light.mp4", 2, "first.jpg"},
                       {"Second wind", "Second wind.mp4", std::nullopt, std::nullopt},
                       {"Third act", "held/Third act.mp4", std::nullopt, std::nullopt}});
  MediaServer server(media, 64 * 1024);

  auto answer = call("get_video_preview", {{"url", server.url("/feed/trips")}});
  ASSERT_TRUE(answer) << answer.error();
  auto preview = from_json<VideoPreview>(Json::parse(*answer));
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->title, "Clips / ../Best of");
  ASSERT_TRUE(preview->playlist);
  const auto& entries = preview->playlist->entries;
  // Addresses come back absolute, with spaces as %20. A length or thumbnail the feed leaves out
  // stays empty instead of becoming 0 or an empty string.
  EXPECT_EQ(entries,
            (std::vector<PlaylistEntry>{
                {server.url("/First%20light.mp4"), "First light", 2, server.url("/first.jpg")},
                {server.url("/Second%20wind.mp4"), "Second wind", std::nullopt, std::nullopt},
                {server.url("/held/Third%20act.mp4"), "Third act", std::nullopt, std::nullopt}}));
  // Stops here on a wrong count, since the loop below indexes entries 0 and 2 directly.
  ASSERT_EQ(entries.size(), 3u);

  // The second one unchecked; the rest go into the feed's folder.
  Json items = Json::array();
  // The entries go back just as the preview gave them, turned to JSON again, so preview and start
  // have to agree on one format.
  for (std::size_t i : {0u, 2u}) items.push_back(Json::parse(to_json(entries[i])));
  auto started = call("start_downloads", {{"items", items},
                                          {"options", {{"quality", "best"}, {"format", "mp4"}}},
                                          {"folder", preview->title}});
  ASSERT_TRUE(started) << started.error();
  auto records = *from_json<std::vector<DownloadItem>>(Json::parse(*started));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].title, "First light");
  EXPECT_EQ(records[1].title, "Third act");
  // Each slash becomes an underscore and the rest stays: "Clips / ../Best of" gives "Clips _
  // .._Best of". That makes it one folder name, in which the dots no longer mean a parent folder.
  const fs::path folder = videos / "Clips _ .._Best of";
  for (const auto& record : records) EXPECT_EQ(record.subfolder, "Clips _ .._Best of");

  // This also makes sure the folder exists before the search below, as a directory iterator throws
  // on a missing path.
  auto first = wait_for_status(records[0].id, DownloadStatus::complete);
  ASSERT_TRUE(first.file_path);
  EXPECT_EQ(fs::path(*first.file_path).parent_path(), folder);
  EXPECT_EQ(read_text_file(*first.file_path), read_text_file(media / "First light.mp4"));

  // The held one has bytes on disk, is paused, and resumes into the same folder.
  const std::string& third = records[1].id;
  // The search is recursive, so it finds the partial file even in a subfolder. An empty .part does
  // not count: a resume can only ask for the rest if some bytes were already kept.
  ASSERT_TRUE(ui.run_until(
      [&] {
        for (auto& entry : fs::recursive_directory_iterator(folder))
          if (entry.path().extension() == ".part" && entry.file_size() > 0) return true;
        return false;
      },
      testing::kRealRunLimit));
  ASSERT_EQ(call("pause_download", {{"id", third}}).value_or(""), "null");
  // The answer to the pause is not enough; the resume is sent once the record itself reads paused.
  wait_for_status(third, DownloadStatus::paused);
  auto resumed = call("resume_download", {{"id", third}});
  ASSERT_TRUE(resumed) << resumed.error();
  EXPECT_EQ(from_json<DownloadItem>(Json::parse(*resumed))->subfolder, "Clips _ .._Best of");
  // Released only after the resume. Any earlier, the first run could finish the file and leave
  // nothing to resume.
  server.release();
  auto done = wait_for_status(third, DownloadStatus::complete);
  runtime.wait_idle();
  ASSERT_TRUE(done.file_path);
  EXPECT_EQ(fs::path(*done.file_path).parent_path(), folder);
  EXPECT_EQ(read_text_file(*done.file_path), read_text_file(media / "Third act.mp4"));
  // The resume asked for the rest, not the whole file again.
  const std::string log = server.request_log();
  // Equal bytes alone would also pass after a fresh download of the whole file, so the server's
  // log has to show the partial request.
  EXPECT_TRUE(asked_for_the_rest(log, "/held/Third%20act.mp4")) << log;

  // Two entries in the history, with the entries' titles; nothing of the unchecked one.
  auto history = read_history(data_dir);
  // Entries started together keep the order they were sent in, so the first one sent is at the
  // top.
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].title, "First light");
  EXPECT_EQ(history[1].title, "Third act");
  std::size_t files = 0;
  // Counting every regular file below videos also catches leftover partial files. The name check
  // covers folders as well.
  for (auto& entry : fs::recursive_directory_iterator(videos)) {
    files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(entry.path().filename().string().find("Second"), std::string::npos);
  }
  EXPECT_EQ(files, 2u);
}

// A playlist's title and the save folder are remote text and the user's
// choice: "$HOME", "${USER}" and "~" in them are characters, never variables
// yt-dlp expands. The file lands in exactly the folder shown.
TEST_P(RealPlaylist, DollarsAndTildesInFolderNamesAreJustCharacters) {
  const std::string hostile = "Money $HOME ${USER} ~ ..";
  // The same name serves as save folder and as playlist folder, so the file belongs in
  // root/hostile/hostile and both levels are tested at once.
  const fs::path save = root / hostile;
  AppSettings settings{false, save.string(), false, "chrome"};
  // Embedding would rewrite the finished file, and the byte comparison with the source below would
  // fail.
  settings.embed_metadata = settings.embed_thumbnail = settings.embed_chapters = false;
  ASSERT_TRUE(save_settings(data_dir, settings));
  testing::make_video(media / "Coin.mp4", 1);
  testing::write_feed(media, "money", hostile, {{"Coin", "Coin.mp4", 1, std::nullopt}});
  MediaServer server(media);
  auto answer = call("get_video_preview", {{"url", server.url("/feed/money")}});
  ASSERT_TRUE(answer) << answer.error();
  auto preview = *from_json<VideoPreview>(Json::parse(*answer));
  ASSERT_TRUE(preview.playlist);
  EXPECT_EQ(preview.title, hostile);
  Json items = Json::array({Json::parse(to_json(preview.playlist->entries.at(0)))});
  auto started = call("start_downloads", {{"items", items},
                                          {"options", {{"quality", "best"}, {"format", "mp4"}}},
                                          {"folder", preview.title}});
  ASSERT_TRUE(started) << started.error();
  auto record = from_json<std::vector<DownloadItem>>(Json::parse(*started))->at(0);
  EXPECT_EQ(record.subfolder, hostile);
  auto done = wait_for_status(record.id, DownloadStatus::complete);
  runtime.wait_idle();
  ASSERT_TRUE(done.file_path);
  EXPECT_EQ(fs::path(*done.file_path).parent_path(), save / hostile);
  EXPECT_EQ(read_text_file(*done.file_path), read_text_file(media / "Coin.mp4"));
  // Nothing else below the save folder: no run folder left, no file elsewhere.
  std::vector<fs::path> files;
  // The walk starts at root and not at the save folder, so an MP4 that landed elsewhere below root
  // shows up too. The source video in media is left out.
  for (auto& entry : fs::recursive_directory_iterator(root.path()))
    if (entry.is_regular_file() && entry.path().extension() == ".mp4" &&
        !entry.path().string().starts_with(media.string()))
      files.push_back(entry.path());
  EXPECT_EQ(files, std::vector<fs::path>{*done.file_path});
}

// Each run works apart: a video as MP4 and then as MKV into one folder, and
// as Opus and FLAC at once, all finish, and the first MP4 is left as it was.
TEST_P(RealPlaylist, TwoFormatsOfOneVideoNeverMeetEachOthersFiles) {
  testing::make_video(media / "Tune.mp4", 2);
  MediaServer server(media);
  auto start = [&](const std::string& format) {
    auto result = call("start_download", {{"url", server.url("/Tune.mp4")},
                                          {"options", {{"quality", "best"}, {"format", format}}}});
    // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda has to return
    // an item.
    EXPECT_TRUE(result) << result.error();
    return *from_json<DownloadItem>(Json::parse(result.value_or("{}")));
  };
  auto mp4 = wait_for_status(start("mp4").id, DownloadStatus::complete);
  ASSERT_TRUE(mp4.file_path);
  // The bytes are kept before the other formats start, so the last check can tell whether a later
  // run touched this file.
  const std::string first_bytes = read_text_file(*mp4.file_path);
  auto mkv = wait_for_status(start("mkv").id, DownloadStatus::complete);
  // Both are started before either is waited for, so that the two runs can overlap.
  const auto opus_id = start("opus").id;
  const auto flac_id = start("flac").id;
  auto opus = wait_for_status(opus_id, DownloadStatus::complete);
  auto flac = wait_for_status(flac_id, DownloadStatus::complete);
  runtime.wait_idle();
  std::set<std::string> names;
  for (auto& entry : fs::directory_iterator(videos)) names.insert(entry.path().filename().string());
  ASSERT_TRUE(mkv.file_path && opus.file_path && flac.file_path);
  // The listing is not recursive but includes folders, so a leftover run folder or partial file
  // would appear as a fifth name and fail the comparison.
  EXPECT_EQ(names, (std::set<std::string>{fs::path(*mp4.file_path).filename().string(),
                                          fs::path(*mkv.file_path).filename().string(),
                                          fs::path(*opus.file_path).filename().string(),
                                          fs::path(*flac.file_path).filename().string()}));
  EXPECT_EQ(fs::path(*mkv.file_path).extension(), ".mkv");
  EXPECT_EQ(fs::path(*opus.file_path).extension(), ".opus");
  EXPECT_EQ(fs::path(*flac.file_path).extension(), ".flac");
  EXPECT_EQ(read_text_file(*mp4.file_path), first_bytes);
}

// A bare file takes the listing's title, on its card and in its file name,
// even one that reads like an option or a pattern; a page's own title wins.
TEST_P(RealPlaylist, EntriesKeepTheListingsTitleUnlessTheirPageHasOne) {
  testing::make_video(media / "v1.mp4", 1);
  testing::make_video(media / "v2.mp4", 1);
  testing::make_video_page(media, "Harbour at dawn");
  // A leading dash reads like an option, \1 and \g<0> like references in a regex replacement, and
  // %(id)s like a field of yt-dlp's output template. All must come through as plain text.
  const std::string hostile = R"(-x \1 \g<0> $HOME %(id)s)";
  testing::write_feed(media, "show", "The show",
                      {{"Episode 1 – Über Straße", "v1.mp4", 1, std::nullopt},
                       {hostile, "v2.mp4", 1, std::nullopt},
                       {"Listing name", "page.html", std::nullopt, std::nullopt}});
  MediaServer server(media);
  auto answer = call("get_video_preview", {{"url", server.url("/feed/show")}});
  ASSERT_TRUE(answer) << answer.error();
  auto preview = *from_json<VideoPreview>(Json::parse(*answer));
  ASSERT_TRUE(preview.playlist);
  Json items = Json::array();
  for (const auto& entry : preview.playlist->entries) items.push_back(Json::parse(to_json(entry)));
  // With a null folder the files land directly in videos, which the loop below checks.
  auto started = call("start_downloads", {{"items", items},
                                          {"options", {{"quality", "best"}, {"format", "mp4"}}},
                                          {"folder", nullptr}});
  ASSERT_TRUE(started) << started.error();
  auto records = *from_json<std::vector<DownloadItem>>(Json::parse(*started));
  ASSERT_EQ(records.size(), 3u);

  struct Case {
    std::string title;        // the page's own title is its "<title>" and a number
    std::string file_starts;  // the file name as yt-dlp makes it from the title
  };
  // The first two names run on to " [", which proves the whole title was used. In the second, the
  // backslashes and angle brackets become look-alike characters, while $HOME and %(id)s stay as
  // typed. The third stops early because a number follows the page's title.
  const Case cases[] = {
      {"Episode 1 – Über Straße", "Episode 1 – Über Straße ["},
      {hostile, "-x ⧹1 ⧹g＜0＞ $HOME %(id)s ["},
      {"Harbour at dawn", "Harbour at dawn"},
  };
  // Records are matched to cases by position, so both must keep the feed's order.
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(cases[i].title);
    auto done = wait_for_status(records[i].id, DownloadStatus::complete);
    if (i < 2)
      EXPECT_EQ(done.title, cases[i].title);
    else
      EXPECT_TRUE(done.title.starts_with(cases[i].title)) << done.title;
    ASSERT_TRUE(done.file_path);
    EXPECT_EQ(fs::path(*done.file_path).parent_path(), videos);
    EXPECT_TRUE(fs::path(*done.file_path).filename().string().starts_with(cases[i].file_starts))
        << *done.file_path;
  }
  runtime.wait_idle();
  auto history = read_history(data_dir);
  ASSERT_EQ(history.size(), 3u);
  for (std::size_t i = 0; i < history.size(); ++i)
    EXPECT_TRUE(history[i].title.starts_with(cases[i].title)) << history[i].title;
  // The loop above accepts a longer title, which only the page entry may have, so the two bare
  // files are compared in full here.
  EXPECT_EQ(history[0].title, cases[0].title);
  EXPECT_EQ(history[1].title, hostile);
}

// Runs every test above once for each copy in kYtDlpCopies, with copy_name supplying the suffix of
// the test's name.
INSTANTIATE_TEST_SUITE_P(YtDlp, RealPlaylist, ::testing::ValuesIn(testing::kYtDlpCopies),
                         testing::copy_name);

}  // namespace
}  // namespace pellora
