// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/download_control.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>
#include <unordered_set>

#include "commands/commands.hpp"
#include "downloads/download_records.hpp"
#include "downloads/removals.hpp"
#include "downloads/session.hpp"
#include "store/store.hpp"
#include "support/app_harness.hpp"
#include "support/items.hpp"
#include "support/processes.hpp"
#include "support/wait.hpp"

namespace pellora {
namespace {

using testing::alive;
using testing::CommandHarness;
using testing::PrivateHome;
using testing::read_text_file;
using testing::ScopedEnv;
using testing::write_text_file;

// A stand-in yt-dlp that notes its arguments and each start, then runs until
// it is stopped ("hang…") or ends well.
constexpr const char* kStandIn = R"sh(#!/bin/sh
here=$(dirname "$0")
for url; do :; done
name=${url##*/}
printf '%s\n' "$@" > "$here/args-$name"
pwd > "$here/cwd-$name"
echo $$ >> "$here/starts-$name"
case "$name" in
  hang*)
    echo '__PELLORA_PROGRESS__ 1%'
    exec sleep 1000 ;;
  partial*)
    # Names the file it plans in the save folder, as yt-dlp does before it downloads.
    prev=
    for a; do [ "$prev" = --output ] && out=$a; prev=$a; done
    printf '__PELLORA_PATH__"%s/Clip [%s].mp4"\n' "$(dirname "$out")" "$name"
    echo '__PELLORA_PROGRESS__ 1%'
    exec sleep 1000 ;;
esac
exit 0
)sh";

class Queue : public ::testing::Test, protected PrivateHome, protected CommandHarness {
 protected:
  ScopedEnv path{"PATH", "/usr/bin:/bin"};
  std::filesystem::path videos = root / "videos";

  // The executable and the settings file are in place before the program starts. Two downloads at
  // once and no speed limit are the base for the tests, unless they change it.
  void SetUp() override {
    write_text_file(data_dir / "yt-dlp", kStandIn, /*executable=*/true);
    set_limits(2, 0);
    start_program();
  }

  // Writes the settings file directly, without the command. It returns nothing because a fatal
  // gtest assertion needs a void function.
  void set_limits(std::uint64_t at_once, std::uint64_t speed) {
    AppSettings settings{false, videos.string(), false, "chrome"};
    settings.max_concurrent_downloads = at_once;
    settings.speed_limit_kib = speed;
    ASSERT_TRUE(save_settings(data_dir, settings));
  }

  // Goes through the command, so the range checks apply and a raised limit can start waiting
  // entries. The result is handed back for tests that expect a refusal.
  CommandResult save_limits(std::uint64_t at_once, std::uint64_t speed) {
    AppSettings settings{false, videos.string(), false, "chrome"};
    settings.max_concurrent_downloads = at_once;
    settings.speed_limit_kib = speed;
    return call("save_settings", {{"settings", Json::parse(to_json(settings))}});
  }

  // Returns the record as it was when the command answered: `downloading` if a slot was free,
  // `queued` if not. Later changes have to be read with `stored_status`.
  DownloadItem start(const std::string& name) {
    auto result = call("start_download", {{"url", "https://example.com/" + name},
                                          {"options", {{"quality", "best"}, {"format", "mp4"}}}});
    EXPECT_TRUE(result.has_value()) << result.error();
    return *from_json<DownloadItem>(Json::parse(result.value_or("{}")));
  }

  std::vector<DownloadItem> records(const CommandResult& result) {
    EXPECT_TRUE(result.has_value()) << result.error();
    return *from_json<std::vector<DownloadItem>>(Json::parse(result.value_or("[]")));
  }

  // Reads the status in memory, not in the file. A missing id gives the made-up status "gone", so
  // that a removal can be compared like any other status.
  DownloadStatus stored_status(const std::string& id) {
    auto list = shared_state()->downloads->lock();
    for (const auto& item : *list)
      if (item.id == id) return item.status;
    return DownloadStatus::from_text("gone");
  }

  // The processes a name's runs started, and those still alive.
  std::vector<pid_t> starts(const std::string& name) {
    // A name that never ran has no file, and the loop then ends at once with an empty list. The
    // noted pid stays valid for the long runs, because `exec` puts `sleep` in the shell's own
    // process.
    std::vector<pid_t> pids;
    std::ifstream in(data_dir / ("starts-" + name));
    for (pid_t pid; in >> pid;) pids.push_back(pid);
    return pids;
  }
  // Counts live processes over all runs of the name, so a leftover of an earlier run shows up as
  // well.
  std::size_t running(const std::string& name) {
    return std::ranges::count_if(starts(name), alive);
  }
  bool registered(const std::string& id) {
    return shared_state()->active_processes->lock()->contains(id);
  }
  // The stand-in's run has begun (a kill before its first line would end it unnoted).
  bool began(const std::string& name, std::size_t runs = 1) { return starts(name).size() >= runs; }

  // Keeps the UI queue running while it waits, so posted work goes on. After 30 seconds it returns
  // false, which callers must assert on.
  bool settle(const std::function<bool()>& condition) {
    return ui.run_until(condition, std::chrono::seconds(30));
  }

  void stop_everything() {
    downloads::shut_down(*shared_state());
    runtime.wait_idle();
  }

  std::vector<std::string> run_order(const std::vector<std::string>& ids);
};

TEST(DownloadIds, ANewIdIsNeverOneTheListHolds) {
  std::vector<std::string> ids;
  ids.reserve(2000);
  std::unordered_set<std::string_view> taken;
  for (int i = 0; i < 2000; ++i) {
    const std::string& id = ids.emplace_back(downloads::fresh_id(taken));
    ASSERT_TRUE(taken.insert(id).second) << id;
    auto dash = id.find('-');
    ASSERT_NE(dash, std::string::npos);
    EXPECT_GT(std::stoull(id.substr(0, dash)), 1700000000u);
    EXPECT_LT(std::stoull(id.substr(dash + 1)), 1000000u);
  }
}

TEST_F(Queue, DownloadsBeyondTheLimitWaitAndStartAsSlotsFree) {
  std::vector<DownloadItem> started;
  // With a limit of 2, q0 and q1 take the slots and q2 to q4 wait.
  for (int i = 0; i < 5; ++i) started.push_back(start("hang-q" + std::to_string(i)));
  std::vector<DownloadStatus> statuses;
  for (const auto& item : started) statuses.push_back(item.status);
  using enum DownloadStatus::Known;
  EXPECT_EQ(statuses,
            (std::vector<DownloadStatus>{downloading, downloading, queued, queued, queued}));
  ASSERT_TRUE(settle([&] { return began("hang-q0") && began("hang-q1"); }));
  EXPECT_FALSE(std::filesystem::exists(data_dir / "starts-hang-q2"));
  // The newest entry is at index 0, here q4: waiting entries are saved as queued.
  EXPECT_EQ(read_history(data_dir)[0].status, DownloadStatus::queued);

  // A pause frees a slot: the entry that waited longest starts.
  ASSERT_TRUE(call("pause_download", {{"id", started[0].id}}));
  ASSERT_TRUE(settle([&] { return began("hang-q2"); }));
  EXPECT_EQ(stored_status(started[0].id), DownloadStatus::paused);
  // The first event of a waiting entry is its start; being queued at the beginning sent none.
  EXPECT_EQ(events_for(started[2].id).front().status, DownloadStatus::downloading);
  // One pause frees one slot, so the next in line keeps waiting.
  EXPECT_EQ(stored_status(started[3].id), DownloadStatus::queued);

  // A queued entry obeys pause and removal without any process.
  ASSERT_TRUE(call("pause_download", {{"id", started[3].id}}));
  // Checked without `settle`: no worker has to stop, so the change is complete when the command
  // answers.
  EXPECT_EQ(stored_status(started[3].id), DownloadStatus::paused);
  EXPECT_EQ(events_for(started[3].id).back().status, DownloadStatus::paused);
  ASSERT_TRUE(call("delete_download", {{"id", started[4].id}}));
  EXPECT_EQ(stored_status(started[4].id), DownloadStatus::from_text("gone"));

  // A resume beyond the limit waits; a raised limit starts it at once.
  auto resumed = call("resume_download", {{"id", started[0].id}});
  ASSERT_TRUE(resumed) << resumed.error();
  EXPECT_EQ(from_json<DownloadItem>(Json::parse(*resumed))->status, DownloadStatus::queued);
  ASSERT_TRUE(save_limits(10, 0));
  // The second start counts here, as the first was before the pause.
  ASSERT_TRUE(settle([&] { return began("hang-q0", 2); }));
  // A raised limit takes queued entries, not the paused q3 or the deleted q4.
  for (int i : {3, 4}) EXPECT_FALSE(began("hang-q" + std::to_string(i)));
  stop_everything();
}

TEST_F(Queue, BatchCommandsApplyEachRuleOnceAndReplyWithTheChanges) {
  auto a = start("hang-b0");
  auto b = start("hang-b1");
  auto c = start("hang-b2");  // queued
  ASSERT_TRUE(settle([&] { return began("hang-b0") && began("hang-b1"); }));
  // The unknown id is passed over without failing the batch. The queued entry is paused too, so it
  // cannot move into a slot that the other two give up.
  auto paused = records(call("pause_downloads", {{"ids", {c.id, "no-such-id", a.id, b.id}}}));
  // The queued one changes at once; the running ones when their workers store the pause.
  ASSERT_EQ(paused.size(), 1u);
  EXPECT_EQ(paused[0].id, c.id);
  EXPECT_EQ(paused[0].status, DownloadStatus::paused);
  ASSERT_TRUE(settle([&] {
    return stored_status(a.id) == DownloadStatus::paused &&
           stored_status(b.id) == DownloadStatus::paused;
  }));
  // Nothing was waiting to take the freed slots.
  EXPECT_EQ(running("hang-b0") + running("hang-b1") + running("hang-b2"), 0u);

  auto resumed = records(call("resume_downloads", {{"ids", {a.id, "no-such-id", b.id, c.id}}}));
  ASSERT_EQ(resumed.size(), 3u);
  std::vector<std::string> order;
  for (const auto& item : resumed) order.push_back(item.id);
  // The reply keeps the order of the request and leaves out the unknown id. Slots are handed out
  // in that order too: two run and the third waits.
  EXPECT_EQ(order, (std::vector<std::string>{a.id, b.id, c.id}));
  EXPECT_EQ(resumed[0].status, DownloadStatus::downloading);
  EXPECT_EQ(resumed[1].status, DownloadStatus::downloading);
  EXPECT_EQ(resumed[2].status, DownloadStatus::queued);
  // Index 0 is the third download, the newest, whose new status has reached the file as well.
  EXPECT_EQ(read_history(data_dir)[0].status, DownloadStatus::queued);
  ASSERT_TRUE(settle([&] { return began("hang-b0", 2) && began("hang-b1", 2); }));
  // Resuming what already runs changes nothing.
  EXPECT_TRUE(records(call("resume_downloads", {{"ids", {a.id}}})).empty());
  stop_everything();
}

// Two resumes of one paused entry sent back to back start one yt-dlp; the
// second is told what a running download is told.
TEST_F(Queue, ABatchIsCheckedWholeThenStoredOnceAndStartsWithinTheLimit) {
  const Json options = {{"quality", "best"}, {"format", "mp4"}};
  struct Refusal {
    const char* name;
    Json args;
    std::string error;
  };
  const Json good = {{"url", "https://example.com/hang-x"}};
  const Refusal refusals[] = {
      {"empty", {{"items", Json::array()}, {"options", options}}, "Nothing to download"},
      {"third bad",
       {{"items", {good, good, {{"url", "example.com/v"}}, {{"url", "ftp://a/b"}}}},
        {"options", options}},
       "Item 3: Enter a valid video URL"},
      {"scheme",
       {{"items", {{{"url", "ftp://a/b"}}}}, {"options", options}},
       "Item 1: Only http and https URLs are supported"},
      {"options",
       {{"items", {good}}, {"options", {{"quality", "best"}, {"format", "avi"}}}},
       "Unsupported download format"},
      {"no url", {{"items", {{{"title", "x"}}}}, {"options", options}}, ""},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    auto result = call("start_downloads", r.args);
    ASSERT_FALSE(result.has_value());
    if (!r.error.empty()) {
      EXPECT_EQ(result.error(), r.error);
    }
  }
  EXPECT_TRUE(shared_state()->downloads->lock()->empty());
  EXPECT_FALSE(std::filesystem::exists(data_dir / "downloads.json"));

  auto before = start("hang-first");
  const auto answer =
      call("start_downloads", {{"items",
                                {{{"url", "https://example.com/hang-p0"},
                                  {"title", "Zero"},
                                  {"duration", 5u},
                                  {"thumbnailUrl", "https://i/0.jpg"}},
                                 {{"url", "https://example.com/hang-p1"}, {"title", nullptr}},
                                 {{"url", "https://example.com/hang-p2"}, {"title", "Two"}}}},
                               {"options", {{"quality", "720"}, {"format", "webm"}}},
                               {"folder", "../My / Playlist"}});
  auto batch = records(answer);
  ASSERT_EQ(batch.size(), 3u);
  using enum DownloadStatus::Known;
  EXPECT_EQ(batch[0].title, "Zero");
  EXPECT_EQ(batch[0].thumbnail_url, "https://i/0.jpg");
  EXPECT_EQ(batch[1].title, "example.com");
  EXPECT_EQ(batch[2].title, "Two");
  EXPECT_EQ(batch[0].status, downloading);  // the limit is 2: one slot was free
  EXPECT_EQ(batch[1].status, queued);
  EXPECT_EQ(batch[2].status, queued);
  for (const auto& item : batch) {
    EXPECT_EQ(item.subfolder, "_My _ Playlist");
    EXPECT_EQ(item.quality, "720");
    EXPECT_EQ(item.format, "webm");
  }
  std::set<std::string> ids{before.id};
  for (const auto& item : batch) ids.insert(item.id);
  EXPECT_EQ(ids.size(), 4u);
  // The first item on top, above what was there; the file holds the same.
  auto stored = read_history(data_dir);
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ((std::vector<DownloadItem>(stored.begin(), stored.begin() + 3)), batch);
  // The answer is their compact text, byte for byte.
  EXPECT_EQ(*answer, to_json(std::vector<DownloadItem>(stored.begin(), stored.begin() + 3)));
  EXPECT_EQ(stored[3].id, before.id);
  EXPECT_TRUE(std::filesystem::is_directory(videos / "_My _ Playlist"));
  ASSERT_TRUE(settle([&] { return began("hang-p0"); }));
  // yt-dlp works in the playlist's folder, and is given no path it could expand.
  EXPECT_EQ(read_text_file(data_dir / "cwd-hang-p0"), (videos / "_My _ Playlist").string() + "\n");
  EXPECT_NE(read_text_file(data_dir / "args-hang-p0").find("--output\n.pellora-"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(data_dir / "starts-hang-p1"));

  // Without a folder the files go to the save folder, as one download's do.
  auto plain =
      records(call("start_downloads", {{"items", {{{"url", "https://example.com/hang-p3"}}}},
                                       {"options", options},
                                       {"folder", nullptr}}));
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_FALSE(plain[0].subfolder);
  EXPECT_EQ(plain[0].status, queued);

  // A long batch's answer is made beside the write; it is the same text.
  Json many = Json::array();
  for (int i = 0; i < 300; ++i)
    many.push_back({{"url", fmt::format("https://example.com/hang-m{}", i)},
                    {"title", fmt::format("A \"long\" batch, video {}", i)}});
  const auto long_answer =
      call("start_downloads", {{"items", many}, {"options", options}, {"folder", "Long"}});
  ASSERT_TRUE(long_answer) << long_answer.error();
  stored = read_history(data_dir);
  ASSERT_EQ(stored.size(), 305u);
  EXPECT_EQ(*long_answer, to_json(std::vector<DownloadItem>(stored.begin(), stored.begin() + 300)));
  EXPECT_GT(long_answer->size(), 64u * 1024);
  stop_everything();
}

// A resume must claim the entry before a second one can see it as paused. Two requests are sent
// together five times, and one of each pair has to be refused with the usual text.
TEST_F(Queue, TwoResumesAtOnceStartOneProcess) {
  auto item = start("hang-twice");
  ASSERT_TRUE(settle([&] { return began("hang-twice"); }));
  ASSERT_TRUE(call("pause_download", {{"id", item.id}}));
  ASSERT_TRUE(settle([&] { return stored_status(item.id) == DownloadStatus::paused; }));
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    auto answers = call_all("resume_download", {{{"id", item.id}}, {{"id", item.id}}});
    int ok = 0;
    for (const auto& answer : answers) {
      if (answer) {
        ++ok;
      } else {
        EXPECT_EQ(answer.error(), "Only paused or failed downloads can be resumed");
      }
    }
    EXPECT_EQ(ok, 1);
    // Round 0 waits for the second start, round 4 for the sixth: the first download plus one start
    // per round.
    ASSERT_TRUE(settle([&] { return began("hang-twice", round + 2); }));
    ASSERT_TRUE(call("pause_download", {{"id", item.id}}));
    ASSERT_TRUE(settle([&] { return stored_status(item.id) == DownloadStatus::paused; }));
    // The pause can be stored while its worker is still finishing, so live processes are counted
    // after the workers are idle.
    runtime.wait_idle();
    EXPECT_EQ(running("hang-twice"), 0u);
  }
  // One start per successful resume, and the first.
  EXPECT_EQ(starts("hang-twice").size(), 6u);
}

// Any mix of pause, resume, delete and Undo within milliseconds: once all is
// answered and stopped, no process is left, each id started at most once
// per resume that succeeded, and every record's status is a resting one.
TEST_F(Queue, AnyMixOfCommandsLeavesOneProcessPerIdAtMost) {
  ASSERT_TRUE(save_limits(10, 0));
  std::vector<DownloadItem> items;
  for (int i = 0; i < 4; ++i) items.push_back(start("hang-mix" + std::to_string(i)));
  std::mt19937 random(2024);
  std::map<std::string, int> resumes;
  for (int round = 0; round < 15; ++round) {
    std::vector<std::pair<std::string, std::string>> batch;
    for (int n = 0; n < 6; ++n) {
      const auto& item = items[random() % items.size()];
      const auto draw = random() % 10;
      const char* command = draw == 0   ? "delete_download"
                            : draw == 1 ? "restore_download"
                            : draw < 6  ? "pause_download"
                                        : "resume_download";
      batch.emplace_back(command, item.id);
    }
    std::vector<CommandResult> answers;
    for (const auto& [command, id] : batch) answers.push_back(call(command, {{"id", id}}));
    for (std::size_t n = 0; n < batch.size(); ++n)
      if (batch[n].first == std::string("resume_download") && answers[n])
        ++resumes[batch[n].second];
    // At most one live process per id at any settled point.
    for (std::size_t i = 0; i < items.size(); ++i) {
      SCOPED_TRACE(items[i].id);
      // A download whose stop is on its way is still "downloading": wait for it to settle.
      ASSERT_TRUE(settle([&] {
        auto status = stored_status(items[i].id);
        std::size_t live = running("hang-mix" + std::to_string(i));
        if (status == DownloadStatus::downloading) return live == 1 && registered(items[i].id);
        return live == 0;
      }));
    }
  }
  stop_everything();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string name = "hang-mix" + std::to_string(i);
    EXPECT_EQ(running(name), 0u);
    EXPECT_LE(starts(name).size(), static_cast<std::size_t>(1 + resumes[items[i].id])) << name;
  }
}

TEST_F(Queue, QueuedEntriesContinueAfterARestart) {
  auto a = start("hang-r0");
  auto b = start("hang-r1");
  auto c = start("hang-r2");
  EXPECT_EQ(c.status, DownloadStatus::queued);
  ASSERT_TRUE(settle([&] { return began("hang-r0") && began("hang-r1"); }));
  stop_everything();
  auto stored = read_history(data_dir);
  ASSERT_EQ(stored.size(), 3u);
  for (const auto& item : stored) EXPECT_EQ(item.status, DownloadStatus::queued);

  // The two that ran go on first; the third waits for a slot.
  start_program();
  downloads::continue_queue(commands::download_services(context()));
  ASSERT_TRUE(settle([&] { return began("hang-r0", 2) && began("hang-r1", 2); }));
  EXPECT_EQ(stored_status(c.id), DownloadStatus::queued);
  EXPECT_FALSE(began("hang-r2"));
  ASSERT_TRUE(call("pause_download", {{"id", a.id}}));
  ASSERT_TRUE(settle([&] { return began("hang-r2"); }));
  EXPECT_EQ(stored_status(b.id), DownloadStatus::downloading);
  stop_everything();
}

// With the limit at 1: the order in which `ids` run, each paused in turn
// once it runs so that the next one starts.
std::vector<std::string> Queue::run_order(const std::vector<std::string>& ids) {
  std::vector<std::string> order;
  while (order.size() < ids.size()) {
    std::string running_id;
    // Looks for a running id that was not seen before and leaves it in `running_id`. With one slot
    // there is at most one such id, so the order of `ids` does not shape the result.
    const bool one_runs = settle([&] {
      for (const auto& id : ids)
        if (stored_status(id) == DownloadStatus::downloading &&
            std::ranges::find(order, id) == order.end()) {
          running_id = id;
          return true;
        }
      return false;
    });
    // Nothing started in time: the short list is returned and the caller's comparison fails,
    // instead of looping for ever.
    if (!one_runs) break;
    order.push_back(running_id);
    EXPECT_TRUE(call("pause_download", {{"id", running_id}}));
    // The slot is free once the worker has stored the pause, so the next search starts from there.
    EXPECT_TRUE(settle([&] { return stored_status(running_id) == DownloadStatus::paused; }));
  }
  return order;
}

// A batch waits in the items' order, the first item first; an entry resumed
// after it waits behind it.
TEST_F(Queue, ABatchStartsFromItsFirstItemAndALaterWaiterAfterIt) {
  ASSERT_TRUE(save_limits(1, 0));
  // Started and paused before the batch exists, so it is the oldest record but will be the last to
  // join the queue. While the program runs, the time of waiting counts, not the place in the
  // history.
  auto older = start("hang-older");
  ASSERT_TRUE(call("pause_download", {{"id", older.id}}));
  ASSERT_TRUE(settle([&] { return stored_status(older.id) == DownloadStatus::paused; }));
  Json items = Json::array();
  for (const char* name : {"hang-o1", "hang-o2", "hang-o3", "hang-o4"})
    items.push_back({{"url", std::string("https://example.com/") + name}});
  auto batch =
      records(call("start_downloads",
                   {{"items", items}, {"options", {{"quality", "best"}, {"format", "mp4"}}}}));
  ASSERT_EQ(batch.size(), 4u);
  // The first batch item holds the single slot, so this entry lines up behind the other three.
  auto resumed = call("resume_download", {{"id", older.id}});
  ASSERT_TRUE(resumed) << resumed.error();
  EXPECT_EQ(from_json<DownloadItem>(Json::parse(*resumed))->status, DownloadStatus::queued);
  EXPECT_EQ(
      run_order({batch[0].id, batch[1].id, batch[2].id, batch[3].id, older.id}),
      (std::vector<std::string>{batch[0].id, batch[1].id, batch[2].id, batch[3].id, older.id}));
  stop_everything();
}

// Read back from the file, the entries that waited longest start first: the
// oldest at the bottom of the history, and the entries of one batch (added
// at one time, the first on top) in the batch's order.
TEST_F(Queue, QueuedEntriesReadBackStartOldestFirstAndEachBatchInItsOrder) {
  // Written to the file directly; the program started further down works with it.
  set_limits(1, 0);
  struct Stored {
    const char* id;
    DownloadStatus::Known status;
    std::uint64_t added;
  };
  using enum DownloadStatus::Known;
  // Newest on top, as in the real file. Equal `added` values mark one batch: the three batch
  // entries run top to bottom even with a finished one among them, while the groups run bottom to
  // top. That gives single, batch-1 to batch-3, later-1, later-2. The paused entry must not start.
  const Stored history[] = {
      {"later-1", queued, 1700000300}, {"later-2", queued, 1700000300},
      {"between", paused, 1700000250}, {"batch-1", queued, 1700000200},
      {"batch-2", queued, 1700000200}, {"done", complete, 1700000200},
      {"batch-3", queued, 1700000200}, {"single", queued, 1700000100},
  };
  std::vector<DownloadItem> list;
  for (const auto& entry : history) {
    DownloadItem& item = list.emplace_back();
    item.id = entry.id;
    item.url = std::string("https://example.com/hang-") + entry.id;
    item.title = entry.id;
    item.status = entry.status;
    item.downloaded_at = entry.added;
    item.quality = "best";
    item.format = "mp4";
  }
  // Has to precede `start_program`, which reads the history.
  ASSERT_TRUE(persist_downloads(data_dir, list));
  start_program();
  downloads::continue_queue(commands::download_services(context()));
  EXPECT_EQ(
      run_order({"later-1", "later-2", "batch-1", "batch-2", "batch-3", "single"}),
      (std::vector<std::string>{"single", "batch-1", "batch-2", "batch-3", "later-1", "later-2"}));
  EXPECT_EQ(stored_status("between"), DownloadStatus::paused);
  stop_everything();
}

// A quit with downloads running and waiting: at the next start the ones that
// ran take the slots again, ahead of those that waited; a paused one stays.
TEST_F(Queue, WhatRanAtTheQuitContinuesFirstAtTheNextStart) {
  using enum DownloadStatus::Known;
  set_limits(2, 0);
  auto older = start("hang-waited");
  ASSERT_TRUE(settle([&] { return running("hang-waited") == 1; }));
  ASSERT_TRUE(call("pause_download", {{"id", older.id}}));
  ASSERT_TRUE(settle([&] { return stored_status(older.id) == paused; }));
  auto paused_one = start("hang-paused");
  ASSERT_TRUE(settle([&] { return running("hang-paused") == 1; }));
  ASSERT_TRUE(call("pause_download", {{"id", paused_one.id}}));
  ASSERT_TRUE(settle([&] { return stored_status(paused_one.id) == paused; }));
  auto a = start("hang-ran-a");
  auto b = start("hang-ran-b");
  ASSERT_TRUE(settle([&] { return running("hang-ran-a") == 1 && running("hang-ran-b") == 1; }));
  // Waiting: the older one resumed behind the two that run.
  auto resumed = call("resume_download", {{"id", older.id}});
  ASSERT_TRUE(resumed) << resumed.error();
  ASSERT_EQ(from_json<DownloadItem>(Json::parse(*resumed))->status, queued);

  stop_everything();
  EXPECT_EQ(stored_status(a.id), queued);
  EXPECT_EQ(stored_status(b.id), queued);
  EXPECT_EQ(stored_status(older.id), queued);
  EXPECT_EQ(stored_status(paused_one.id), paused);

  start_program();
  downloads::continue_queue(commands::download_services(context()));
  ASSERT_TRUE(settle([&] { return running("hang-ran-a") == 1 && running("hang-ran-b") == 1; }));
  EXPECT_EQ(stored_status(older.id), queued);
  EXPECT_EQ(running("hang-waited"), 0u);
  EXPECT_EQ(stored_status(paused_one.id), paused);
  EXPECT_EQ(running("hang-paused"), 0u);
  stop_everything();
}

TEST_F(Queue, TheSpeedLimitReachesEachRunStartedAfterIt) {
  auto first = start("ok-unlimited");
  // The first run must be over before the limit changes, so its noted arguments belong to the
  // unlimited setting.
  ASSERT_TRUE(settle([&] { return stored_status(first.id) == DownloadStatus::complete; }));
  ASSERT_TRUE(save_limits(2, 1500));
  auto second = start("ok-limited");
  ASSERT_TRUE(settle([&] { return stored_status(second.id) == DownloadStatus::complete; }));
  auto args = [&](const std::string& name) { return read_text_file(data_dir / ("args-" + name)); };
  // A limit of 0 means that the option is left out, not passed as zero.
  EXPECT_EQ(args("ok-unlimited").find("--limit-rate"), std::string::npos);
  // 1500 KiB/s reaches yt-dlp as the value "1500K", in the argument right after the option.
  EXPECT_NE(args("ok-limited").find("--limit-rate\n1500K\n"), std::string::npos);
  runtime.wait_idle();
}

TEST_F(Queue, SettingsOutsideTheirRangesAreRefused) {
  struct Case {
    std::uint64_t at_once, speed;
    const char* error;
  };
  // Tries both sides of the bounds: 0 and 11 are refused where 1 and 10 pass, and 1000001 is
  // refused where 1000000 passes. A null error marks the accepted cases.
  for (const auto& c : {Case{0, 0, "Choose from 1 to 10 downloads at once"},
                        Case{11, 0, "Choose from 1 to 10 downloads at once"},
                        Case{3, 1000001, "Enter a speed limit from 0 to 1000000 KiB/s"},
                        Case{1, 1000000, nullptr}, Case{10, 0, nullptr}}) {
    SCOPED_TRACE(std::to_string(c.at_once) + " " + std::to_string(c.speed));
    auto saved = save_limits(c.at_once, c.speed);
    if (c.error) {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error(), c.error);
    } else {
      EXPECT_TRUE(saved) << saved.error();
      // Read back from the file, so an accepted value is known to be stored.
      EXPECT_EQ(load_settings(data_dir).max_concurrent_downloads, c.at_once);
    }
  }
}

// Removals that can be undone: the record, its place, and its partial files.
class Removal : public Queue {
 protected:
  // The base goes first: it writes a limit of 2, which the second call replaces.
  void SetUp() override {
    Queue::SetUp();
    set_limits(10, 0);
  }

  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (const auto& item : *shared_state()->downloads->lock()) out.push_back(item.id);
    return out;
  }
  std::vector<std::string> stored_ids() {
    std::vector<std::string> out;
    for (const auto& item : read_history(data_dir)) out.push_back(item.id);
    return out;
  }
  DownloadItem finished(const std::string& name) {
    auto item = start(name);
    EXPECT_TRUE(settle([&] { return stored_status(item.id) == DownloadStatus::complete; }));
    return item;
  }
  // A running entry whose planned file is known, with what yt-dlp would have left.
  DownloadItem unfinished(const std::string& name) {
    auto item = start(name);
    EXPECT_TRUE(settle([&] {
      auto list = shared_state()->downloads->lock();
      auto* found = find_download(*list, item.id);
      return found != nullptr && found->file_path.has_value();
    }));
    // yt-dlp works in the entry's own folder inside the save folder.
    std::filesystem::path planned;
    {
      auto list = shared_state()->downloads->lock();
      planned = *find_download(*list, item.id)->file_path;
    }
    EXPECT_EQ(planned.parent_path().parent_path(), videos);
    for (const auto& suffix : {".mp4.part", ".f137.mp4", ".f137.mp4.ytdl", ".mp4.part-Frag3"})
      write_text_file(planned.parent_path() / ("Clip [" + name + "]" + suffix), "partial");
    return item;
  }
  // The names of every file below the save folder.
  std::set<std::string> files() {
    std::set<std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(videos))
      if (entry.is_regular_file()) out.insert(entry.path().filename().string());
    return out;
  }
};

TEST_F(Removal, UndoPutsTheRecordBackWhereItWasInMemoryAndInTheFile) {
  auto a = finished("ok-a");
  auto b = finished("ok-b");
  auto c = finished("ok-c");
  const std::vector<std::string> order{c.id, b.id, a.id};
  // The newest comes first, so b sits between c and a.
  ASSERT_EQ(ids(), order);
  ASSERT_TRUE(call("delete_download", {{"id", b.id}}));
  EXPECT_EQ(stored_ids(), (std::vector<std::string>{c.id, a.id}));

  // A download started meanwhile does not shift it: it goes back before `a`.
  auto d = finished("ok-d");
  // The list is now d, c, a. Going back before `a` gives d, c, b, a; using the old index 1 would
  // have put b before c.
  auto restored = call("restore_download", {{"id", b.id}});
  ASSERT_TRUE(restored) << restored.error();
  // The answer must equal the record that is now in memory, not just carry its id.
  EXPECT_EQ(*from_json<DownloadItem>(Json::parse(*restored)),
            *find_download(*shared_state()->downloads->lock(), b.id));
  EXPECT_EQ(ids(), (std::vector<std::string>{d.id, c.id, b.id, a.id}));
  EXPECT_EQ(stored_ids(), ids());

  // Once back, it cannot come back twice; an unknown id never could.
  for (const auto& id : {b.id, std::string("1-1")}) {
    SCOPED_TRACE(id);
    auto again = call("restore_download", {{"id", id}});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "This removal can no longer be undone");
  }
  // The last entry, when the one after it is gone too, returns to its index.
  ASSERT_TRUE(call("delete_download", {{"id", a.id}}));
  ASSERT_TRUE(call("restore_download", {{"id", a.id}}));
  EXPECT_EQ(ids().back(), a.id);
}

// Most of a long history at once: one call each way, every entry back in its
// place, and after a restart exactly the list the program held.
TEST_F(Removal, ThousandsGoAndComeBackInPlaceAndARestartReadsTheSameList) {
  std::vector<DownloadItem> history;
  for (int i = 0; i < 10000; ++i)
    history.push_back(testing::download_item(fmt::format("1700000000-{}", i))
                          .title(fmt::format("Clip {}", i))
                          .status(i % 5 == 4 ? DownloadStatus::failed : DownloadStatus::complete));
  ASSERT_TRUE(persist_downloads(data_dir, history));
  start_program();
  std::vector<std::string> all;
  Json gone = Json::array();
  std::vector<std::string> kept;
  for (const auto& item : history) {
    all.push_back(item.id);
    if (item.status == DownloadStatus::complete)
      gone.push_back(item.id);
    else
      kept.push_back(item.id);
  }
  ASSERT_EQ(gone.size(), 8000u);

  ASSERT_TRUE(call("delete_downloads", {{"ids", gone}}));
  EXPECT_EQ(ids(), kept);
  EXPECT_EQ(stored_ids(), kept);
  auto restored = call("restore_downloads", {{"ids", gone}});
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(ids(), all);
  EXPECT_EQ(stored_ids(), all);

  ASSERT_TRUE(call("delete_downloads", {{"ids", gone}}));
  start_program();
  EXPECT_EQ(ids(), kept);
  auto late = call("restore_downloads", {{"ids", gone}});
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "This removal can no longer be undone");
  EXPECT_EQ(stored_ids(), kept);
}

TEST_F(Removal, CancelStopsARunningDownloadAndUndoBringsItBackPausedWithItsFiles) {
  auto item = unfinished("partial-c");
  // The process must be live before the removal, or the wait for 0 below would prove nothing.
  ASSERT_TRUE(settle([&] { return running("partial-c") == 1; }));
  ASSERT_TRUE(call("delete_download", {{"id", item.id}}));
  ASSERT_TRUE(settle([&] { return running("partial-c") == 0; }));
  EXPECT_EQ(stored_status(item.id), DownloadStatus::from_text("gone"));

  auto restored = call("restore_download", {{"id", item.id}});
  ASSERT_TRUE(restored) << restored.error();
  auto record = *from_json<DownloadItem>(Json::parse(*restored));
  EXPECT_EQ(record.status, DownloadStatus::paused);
  EXPECT_EQ(record.progress, 1.0);
  EXPECT_EQ(read_history(data_dir).front().status, DownloadStatus::paused);
  // Put back before its time ended: its partial files stay, also through a quit.
  stop_everything();
  EXPECT_TRUE(files().contains("Clip [partial-c].mp4.part"));
  EXPECT_EQ(files().size(), 4u);
}

TEST_F(Removal, WhenTheUndoTimeEndsOnlyTheEntrysPartialFilesGo) {
  // Set before the removals, so that their undo time ends soon enough for the test to wait for it.
  shared_state()->undo_time = std::chrono::milliseconds(50);
  auto kept = finished("ok-kept");
  auto item = unfinished("partial-e");
  auto other = unfinished("partial-o");
  // Has the planned name without a partial ending, so it must survive although the entry is
  // removed.
  write_text_file(videos / "Clip [partial-e].mp4", "a finished copy");
  ASSERT_TRUE(call("delete_download", {{"id", item.id}}));
  ASSERT_TRUE(call("delete_download", {{"id", kept.id}}));
  ASSERT_TRUE(settle([&] { return !files().contains("Clip [partial-e].mp4.part"); }));
  // What remains is the finished copy and the four leftovers of the other entry, whose names
  // differ in one letter.
  EXPECT_EQ(files(),
            (std::set<std::string>{"Clip [partial-e].mp4", "Clip [partial-o].mp4.part",
                                   "Clip [partial-o].f137.mp4", "Clip [partial-o].f137.mp4.ytdl",
                                   "Clip [partial-o].mp4.part-Frag3"}));
  auto late = call("restore_download", {{"id", item.id}});
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "This removal can no longer be undone");
  ASSERT_TRUE(settle([&] {
    // Workers may change the entries, so the mutex is taken for each look and released between two
    // looks.
    std::lock_guard lock(shared_state()->removals->mutex);
    return shared_state()->removals->entries.empty();
  }));
  EXPECT_FALSE(call("restore_download", {{"id", kept.id}}));
  EXPECT_EQ(ids(), std::vector<std::string>{other.id});
  stop_everything();
}

// A quit does not wait for the undo time: the removal becomes final and the partial files go
// during the shutdown. The next start knows neither the record nor the chance to undo.
TEST_F(Removal, AQuitDuringTheUndoTimeKeepsTheRemovalAndDeletesThePartialFiles) {
  auto item = unfinished("partial-q");
  ASSERT_TRUE(call("delete_download", {{"id", item.id}}));
  stop_everything();
  EXPECT_TRUE(files().empty());
  EXPECT_TRUE(stored_ids().empty());
  start_program();
  EXPECT_TRUE(ids().empty());
  EXPECT_FALSE(call("restore_download", {{"id", item.id}}));
}

TEST_F(Removal, EachEntrysPartialFilesAreItsOwn) {
  shared_state()->undo_time = std::chrono::milliseconds(0);
  auto first = unfinished("partial-s");
  auto second = unfinished("partial-s");
  ASSERT_TRUE(call("delete_download", {{"id", first.id}}));
  downloads::expire_removals(*shared_state());
  EXPECT_EQ(files().size(), 4u);
  ASSERT_TRUE(call("delete_download", {{"id", second.id}}));
  ASSERT_TRUE(settle([&] { return files().empty(); }));
  stop_everything();
}

}  // namespace
}  // namespace pellora
