// SPDX-License-Identifier: GPL-3.0-or-later
// Watched feeds with real yt-dlp (Debian's and today's): a local RSS feed
// that each test changes between checks, and only what is new downloaded.
#include <gtest/gtest.h>

#include <set>

#include "commands/commands.hpp"
#include "downloads/watch_timer.hpp"
#include "downloads/watches.hpp"
#include "records/watch_record.hpp"
#include "store/store.hpp"
#include "store/watch_store.hpp"
#include "support/media_server.hpp"
#include "support/real_yt_dlp.hpp"
#include "support/wait.hpp"

namespace pellora {
namespace {

namespace fs = std::filesystem;
using testing::FeedItem;
using testing::MediaServer;
using testing::read_text_file;

// Checks watched feeds from end to end, once for each yt-dlp copy in kYtDlps. A test rewrites the
// feed with feed(), makes a watch with add(), and triggers checks through check() or a WatchTimer;
// it then compares the counts answered, the stored watch, the history and the files. Calling
// start_program() again within a test stands for a restart, with the data folder carrying the
// state over. Where time matters, use_test_clock() has to be called for each started program
// before anything reads its clock.
struct YtDlp {
  const char* name;
  fs::path program;
};

void PrintTo(const YtDlp& yt_dlp, std::ostream* out) { *out << yt_dlp.name; }

const YtDlp kYtDlps[] = {{"Debian", testing::kDebianYtDlp}, {"Today", testing::kCurrentYtDlp}};

const Json kOptions = {{"quality", "best"}, {"format", "mp4"}};

// The file name matches the videos made in SetUp(), so an entry needs one of those five names to
// have something to download.
FeedItem item(const std::string& name) { return {name, name + ".mp4", 1, std::nullopt}; }

class RealWatch : public ::testing::TestWithParam<YtDlp>, protected testing::RealYtDlp {
 protected:
  void SetUp() override {
    install_yt_dlp(GetParam().program);
    ASSERT_TRUE(save_settings(data_dir, as_served()));
    for (auto name : {"Anchor", "Buoy", "Crane", "Dock", "Eddy"})
      testing::make_video(media / (std::string(name) + ".mp4"), 1);
    start_program();
  }

  // Writes the whole feed anew, with `names` from top to bottom; an entry left out is gone from
  // it.
  void feed(const std::vector<std::string>& names, const std::string& name = "harbour",
            const std::string& title = "Harbour feed") {
    std::vector<FeedItem> items;
    for (const auto& entry : names) items.push_back(item(entry));
    testing::write_feed(media, name, title, items);
  }

  // The program's clock, which only the test moves.
  std::shared_ptr<std::atomic<std::uint64_t>> clock =
      std::make_shared<std::atomic<std::uint64_t>>(1800000000);
  void use_test_clock() {
    // The lambda holds its own shared pointer, so the clock stays valid for as long as the program
    // state keeps the function.
    shared_state()->clock = [clock = clock] { return clock->load(); };
  }
  Watch stored_watch(const std::string& id) {
    for (auto& watch : downloads::current_watches(state()))
      if (watch.id == id) return watch;
    return {};
  }

  Json add(bool download_existing, std::uint64_t every_hours = 6,
           const std::string& name = "harbour") {
    auto answer = call("add_watch", {{"url", server.url("/feed/" + name)},
                                     {"options", kOptions},
                                     {"everyHours", every_hours},
                                     {"downloadExisting", download_existing}});
    EXPECT_TRUE(answer) << answer.error();
    // After a refused command "{}" still parses, so the test goes on with defaults and does not
    // stop at a parse error.
    return Json::parse(answer.value_or("{}"));
  }

  // The answer stays JSON text, which is why callers compare the number of new entries with "0" or
  // "2".
  std::string check(const std::string& id) {
    auto answer = call("check_watch", {{"id", id}});
    EXPECT_TRUE(answer) << answer.error();
    return answer.value_or("");
  }

  // Runs every download of the history to its end; their titles.
  std::multiset<std::string> downloaded() {
    // Queued work may still be adding to the history, which is read just once below.
    runtime.wait_idle();
    std::vector<DownloadItem> list;
    for (const auto& record : read_history(data_dir))
      list.push_back(wait_for_status(record.id, DownloadStatus::complete));
    runtime.wait_idle();
    // A multiset, so that a title downloaded twice appears twice and fails the comparison; a set
    // would hide it.
    std::multiset<std::string> titles;
    for (const auto& record : list) titles.insert(record.title);
    return titles;
  }

  Json watches_in_app_state() {
    auto answer = call("get_app_state", Json::object());
    EXPECT_TRUE(answer) << answer.error();
    return Json::parse(answer.value_or("{}")).value("watches", Json());
  }

  MediaServer server{media, 4 * 1024 * 1024};
};

TEST_P(RealWatch, OnlyWhatIsNewIsDownloadedAndNothingEverTwice) {
  // What the window turns into desktop notices: one per check that found something.
  auto told = std::make_shared<Guarded<std::vector<std::string>>>();
  // The callback shares ownership of the list and reaches it through a lock, so it may be called
  // from another thread and may outlive the test body.
  shared_state()->watch_found_new = [told](const Watch& watch, std::size_t count) {
    told->lock()->push_back(watch.title + " " + std::to_string(count));
  };
  feed({"Buoy", "Anchor"});
  const Json watch = add(/*download_existing=*/false);
  EXPECT_EQ(watch.value("title", ""), "Harbour feed");
  EXPECT_EQ(watch.value("folder", ""), "Harbour feed");
  EXPECT_EQ(watch.value("everyHours", 0), 6);
  // Without downloadExisting the two listed entries are marked as seen and not downloaded, so the
  // check that follows finds 0.
  EXPECT_EQ(watch.value("seenCount", 0), 2);
  EXPECT_TRUE(watch.at("lastError").is_null());
  const std::string id = watch.value("id", "");
  EXPECT_EQ(check(id), "0");
  EXPECT_TRUE(read_history(data_dir).empty());

  // Two items added on top, as a feed adds them: exactly those two, oldest first.
  feed({"Dock", "Crane", "Buoy", "Anchor"});
  EXPECT_EQ(check(id), "2");
  auto history = read_history(data_dir);
  // An ASSERT, because the next lines index the list and would read past its end if entries were
  // missing.
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].title, "Crane");
  EXPECT_EQ(history[1].title, "Dock");
  for (const auto& record : history) {
    EXPECT_EQ(record.subfolder, "Harbour feed");
    EXPECT_FALSE(events_for(record.id).empty()) << "the page hears of " << record.title;
  }
  EXPECT_EQ(downloaded(), (std::multiset<std::string>{"Crane", "Dock"}));
  for (const auto& record : read_history(data_dir)) {
    ASSERT_TRUE(record.file_path);
    EXPECT_EQ(fs::path(*record.file_path).parent_path(), videos / "Harbour feed");
    // The files can be compared byte for byte because as_served() turns all embedding off.
    EXPECT_EQ(read_text_file(*record.file_path), read_text_file(media / (record.title + ".mp4")));
  }

  // An item removed and the rest reordered: nothing.
  feed({"Anchor", "Dock", "Crane"});
  EXPECT_EQ(check(id), "0");
  // The files and their history entries deleted: nothing again.
  std::vector<std::string> ids;
  for (const auto& record : read_history(data_dir)) {
    fs::remove(*record.file_path);
    ids.push_back(record.id);
  }
  ASSERT_TRUE(call("delete_downloads", {{"ids", ids}}));
  runtime.wait_idle();
  EXPECT_EQ(check(id), "0");
  // Of the four checks so far only one found something, and the three that answered 0 gave no
  // notice.
  EXPECT_EQ(*told->lock(), std::vector<std::string>{"Harbour feed 2"});

  // A restart keeps the watch and every entry it saw.
  start_program();
  const Json watches = watches_in_app_state();
  ASSERT_EQ(watches.size(), 1u);
  EXPECT_EQ(watches[0].value("id", ""), id);
  // Anchor, Buoy, Crane and Dock make 4. Buoy left the feed earlier and still counts, so an entry
  // that returns is not taken for new.
  EXPECT_EQ(watches[0].value("seenCount", 0), 4);
  // The default of 99 makes a missing field fail; with 0 as default it would pass unnoticed.
  EXPECT_EQ(watches[0].value("newCount", 99), 0);
  EXPECT_EQ(check(id), "0");
  feed({"Eddy", "Anchor", "Dock", "Crane"});
  EXPECT_EQ(check(id), "1");
  // Only Eddy, since the entries of Crane and Dock were deleted from the history above.
  EXPECT_EQ(downloaded(), (std::multiset<std::string>{"Eddy"}));
}

TEST_P(RealWatch, DownloadingWhatIsListedNowQueuesItAtOnce) {
  feed({"Buoy", "Anchor"});
  const Json watch = add(/*download_existing=*/true, 24);
  // Both counts are 2: the listed entries are seen from the start and also count as new, and the
  // check at the end finds nothing more.
  EXPECT_EQ(watch.value("seenCount", 0), 2);
  EXPECT_EQ(watch.value("newCount", 0), 2);
  EXPECT_EQ(watch.value("everyHours", 0), 24);
  EXPECT_EQ(downloaded(), (std::multiset<std::string>{"Anchor", "Buoy"}));
  EXPECT_EQ(check(watch.value("id", "")), "0");
}

TEST_P(RealWatch, AFailedCheckKeepsItsErrorAndEverySeenEntry) {
  feed({"Buoy", "Anchor"});
  const std::string id = add(false).value("id", "");
  // With its file gone the feed can no longer be read, so the next check fails while the watch
  // itself remains.
  fs::remove(media / "harbour.feed");
  auto failed = call("check_watch", {{"id", id}});
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().empty());
  Json watches = watches_in_app_state();
  ASSERT_EQ(watches.size(), 1u);
  EXPECT_EQ(watches[0].value("lastError", ""), failed.error());
  EXPECT_EQ(watches[0].value("seenCount", 0), 2);
  // Reads the stored file directly, so the error must have reached the disk and not just the
  // running program.
  EXPECT_FALSE(read_watches(data_dir).at(0).last_error->empty());

  feed({"Crane", "Buoy", "Anchor"});
  // Had the failed check dropped the seen entries, this would answer 3, with Buoy and Anchor as
  // new again.
  EXPECT_EQ(check(id), "1");
  EXPECT_TRUE(watches_in_app_state()[0].at("lastError").is_null());
  EXPECT_EQ(downloaded(), (std::multiset<std::string>{"Crane"}));
}

TEST_P(RealWatch, AWatchIsMadeOnceAndRemovedWithoutItsFiles) {
  feed({"Anchor"});
  const Json watch = add(true);
  // The same address with other options is still a duplicate; the address alone decides.
  auto twice = call("add_watch", {{"url", server.url("/feed/harbour")},
                                  {"options", kOptions},
                                  {"everyHours", std::uint64_t{6}},
                                  {"downloadExisting", false}});
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "This address is already watched");
  // A single Anchor shows that the refused second watch queued nothing.
  EXPECT_EQ(downloaded(), (std::multiset<std::string>{"Anchor"}));

  const std::string id = watch.value("id", "");
  ASSERT_EQ(call("remove_watch", {{"id", id}}).value_or(""), "null");
  EXPECT_TRUE(watches_in_app_state().empty());
  EXPECT_TRUE(read_watches(data_dir).empty());
  // Removing the watch leaves the history entry, and the next line checks that its file is still
  // there.
  EXPECT_EQ(read_history(data_dir).size(), 1u);
  EXPECT_TRUE(fs::exists(*read_history(data_dir).at(0).file_path));
  // Once removed, the id is unknown to both commands, and a second removal is an error too.
  for (auto command : {"check_watch", "remove_watch"}) {
    auto gone = call(command, {{"id", id}});
    ASSERT_FALSE(gone) << command;
    EXPECT_EQ(gone.error(), "This watch was not found") << command;
  }
}

TEST_P(RealWatch, DueWatchesAreCheckedAtStartAndThenWhenTheClockSaysSo) {
  const std::uint64_t made = *clock;
  // Set before the watches are added, so that both count their hours from `made`.
  use_test_clock();
  feed({"Anchor"});
  feed({"Buoy"}, "quay", "Quay feed");
  const std::string hourly = add(false, 1).value("id", "");
  const std::string two_hourly = add(false, 2, "quay").value("id", "");
  feed({"Crane", "Anchor"});
  feed({"Dock", "Buoy"}, "quay", "Quay feed");

  // A start an hour later: only the hourly one is due.
  start_program();
  *clock = made + 3600;
  use_test_clock();
  // Created only after the restarted program has the moved clock, so its first look already sees
  // made + 3600.
  downloads::WatchTimer timer(commands::download_services(context()));
  // The time of the last check shows that the check is done; run_until() also runs the tasks it
  // posts to the UI queue.
  ASSERT_TRUE(ui.run_until([&] { return stored_watch(hourly).last_checked_at == made + 3600; }));
  EXPECT_EQ(downloaded(), (std::multiset<std::string>{"Crane"}));
  EXPECT_EQ(stored_watch(hourly).new_count, 1u);
  // Its two hours end at made + 7200, so this start must leave the time untouched.
  EXPECT_EQ(stored_watch(two_hourly).last_checked_at, made);

  // Two hours after they were made both are due; only the second finds something.
  *clock = made + 7200;
  // Moving the test clock wakes nobody by itself, so the timer is told to look again.
  timer.wake();
  ASSERT_TRUE(ui.run_until([&] {
    return stored_watch(hourly).last_checked_at == made + 7200 &&
           stored_watch(two_hourly).last_checked_at == made + 7200;
  }));
  EXPECT_EQ(downloaded(), (std::multiset<std::string>{"Crane", "Dock"}));
  // new_count belongs to the latest check: the hourly watch found Crane before and nothing now, so
  // it falls from 1 to 0.
  EXPECT_EQ(stored_watch(hourly).new_count, 0u);
  EXPECT_EQ(stored_watch(two_hourly).new_count, 1u);
  // The two events from add() came before the restart and are counted too, so `events` must keep
  // its contents across start_program().
  std::size_t updates = 0;
  for (const auto& event : events->events()) updates += event.name == "watch-updated" ? 1 : 0;
  EXPECT_EQ(updates, 5u);  // two made, three checks
}

// Runs every test above once per copy and ends its name with the copy's, so a failure shows which
// yt-dlp it concerns.
INSTANTIATE_TEST_SUITE_P(YtDlp, RealWatch, ::testing::ValuesIn(kYtDlps),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pellora
