// SPDX-License-Identifier: GPL-3.0-or-later
// Many downloads at once, rapid pause/resume and deletes racing their
// workers: every record must end as the rules say, and nothing may leak.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "commands/dispatcher.hpp"
#include "store/store.hpp"
#include "support/app_harness.hpp"

namespace pellora {
namespace {

using testing::CommandHarness;
using testing::PrivateHome;
using testing::write_text_file;

// Writes its pid (and its helper's) to pids/, then acts on the address.
constexpr const char* kStandIn = R"(#!/bin/sh
here=$(dirname "$0")
for url; do :; done
echo $$ >> "$here/pids"
case "$url" in
  */fast*)
    i=0
    while [ $i -le 1000 ]; do echo "__PELLORA_PROGRESS__$((i / 10)).$((i % 10))%"; i=$((i+1)); done
    exit 0 ;;
  */hang*)
    sleep 1000 &
    echo $! >> "$here/pids"
    echo '__PELLORA_PROGRESS__ 1%'
    wait ;;
esac
)";

bool process_gone(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  auto close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

class Load : public ::testing::Test, protected PrivateHome, protected CommandHarness {
 protected:
  void SetUp() override {
    write_text_file(data_dir / "yt-dlp", kStandIn, true);
    ASSERT_TRUE(save_settings(data_dir, {false, (root / "videos").string(), false, "chrome"}));
    start_program();
  }

  std::string start(const std::string& url) {
    auto result = call("start_download",
                       {{"url", url}, {"options", {{"quality", "best"}, {"format", "mp4"}}}});
    EXPECT_TRUE(result.has_value()) << result.error();
    return Json::parse(result.value_or(R"({"id":""})"))["id"];
  }

  // Parses only the events that arrived since the last look.
  const std::map<std::string, std::vector<DownloadItem>>& events_by_id() {
    auto all = events->events();
    for (; parsed_ < all.size(); ++parsed_) {
      auto item = *from_json<DownloadItem>(Json::parse(all[parsed_].payload));
      by_id_[item.id].push_back(item);
    }
    return by_id_;
  }
  std::size_t parsed_ = 0;
  std::map<std::string, std::vector<DownloadItem>> by_id_;

  int count_status(const std::string& id, DownloadStatus status) {
    int n = 0;
    auto found = events_by_id().find(id);
    if (found == events_by_id().end()) return 0;
    for (auto& item : found->second) n += item.status == status;
    return n;
  }

  // Runs of the download that reached their first progress line.
  int started(const std::string& id) {
    auto found = events_by_id().find(id);
    if (found == events_by_id().end()) return 0;
    return static_cast<int>(std::ranges::count_if(found->second, [](const DownloadItem& item) {
      return item.status == DownloadStatus::downloading && item.progress == 1.0;
    }));
  }

  bool registered(const std::string& id) { return state().active_processes->lock()->contains(id); }
};

TEST_F(Load, TwentyDownloadsPauseResumeCyclesAndRacingDeletes) {
  std::vector<std::string> fast;
  for (int i = 0; i < 20; ++i)
    fast.push_back(start("https://example.com/fast" + std::to_string(i)));

  // A hundred pause/resume cycles on one download while the others stream.
  const auto cycled = start("https://example.com/hang-cycled");
  for (int cycle = 1; cycle <= 100; ++cycle) {
    // Paused once its stand-in has recorded itself and its helper (its 1% line
    // follows both), so every cycle's processes are checked for leaks below.
    ASSERT_TRUE(ui.run_until([&] { return registered(cycled) && started(cycled) == cycle; }))
        << "cycle " << cycle;
    ASSERT_EQ(*call("pause_download", {{"id", cycled}}), "null");
    ASSERT_TRUE(ui.run_until([&] { return count_status(cycled, DownloadStatus::paused) == cycle; }))
        << "cycle " << cycle;
    auto resumed = call("resume_download", {{"id", cycled}});
    ASSERT_TRUE(resumed.has_value()) << resumed.error();
  }

  // Deletes racing their workers: each stops its transfer, and nothing about
  // the record is sent after the answer.
  std::vector<std::string> deleted;
  std::map<std::string, std::size_t> sent_before_answer;
  for (int i = 0; i < 5; ++i) {
    deleted.push_back(start("https://example.com/fast-deleted" + std::to_string(i)));
    ASSERT_EQ(*call("delete_download", {{"id", deleted.back()}}), "null");
    auto found = events_by_id().find(deleted.back());
    sent_before_answer[deleted.back()] = found == events_by_id().end() ? 0 : found->second.size();
  }

  ASSERT_TRUE(ui.run_until([&] { return registered(cycled); }));
  ASSERT_EQ(*call("pause_download", {{"id", cycled}}), "null");
  ASSERT_TRUE(ui.run_until([&] { return count_status(cycled, DownloadStatus::paused) == 101; }));
  runtime.wait_idle();

  auto by_id = events_by_id();
  for (const auto& id : fast) {
    SCOPED_TRACE(id);
    // Beyond the limit of downloads at once an entry waits, and is
    // announced once as it starts; the rest is its own output.
    auto sent = by_id[id];
    if (!sent.empty() && sent.front().status == DownloadStatus::downloading &&
        !sent.front().progress)
      sent.erase(sent.begin());
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().status, DownloadStatus::complete);
    // Progress events of one download arrive in output order.
    for (std::size_t i = 1; i + 1 < sent.size(); ++i)
      EXPECT_GT(*sent[i].progress, *sent[i - 1].progress);
    EXPECT_EQ(sent.size(), 1001u + 1);  // 0.0 .. 100.0 in tenths, then the final record
  }
  auto stored = read_history(data_dir);
  ASSERT_EQ(stored.size(), fast.size() + 1);
  for (const auto& item : stored)
    EXPECT_EQ(item.status, item.id == cycled ? DownloadStatus::paused : DownloadStatus::complete)
        << item.id;
  for (const auto& id : deleted) {
    EXPECT_EQ(by_id[id].size(), sent_before_answer[id]) << id;
    for (const auto& item : stored) EXPECT_NE(item.id, id);
  }
  EXPECT_TRUE(state().active_processes->lock()->empty());
  EXPECT_TRUE(state().paused_ids->lock()->empty());

  // No stand-in and no helper of one is left running.
  std::ifstream pids(data_dir / "pids");
  int count = 0;
  for (pid_t pid; pids >> pid; ++count)
    EXPECT_TRUE(ui.run_until([&] { return process_gone(pid); }, std::chrono::seconds(10))) << pid;
  // A pause or a removal can land before a stand-in has written its pid (a
  // pause right after the start now stops it at once); the twenty that run
  // to the end always write theirs.
  EXPECT_GE(count, 20 + 5 + 50);

  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  RecordProperty("peak_rss_kib", static_cast<int>(usage.ru_maxrss));
  std::printf("peak RSS %ld KiB, %zu events, %zu pool threads\n", usage.ru_maxrss,
              events->events().size(), runtime.thread_count());
}

}  // namespace
}  // namespace pellora
