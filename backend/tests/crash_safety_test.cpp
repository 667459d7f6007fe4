// SPDX-License-Identifier: GPL-3.0-or-later
// Kills a writer at random moments while it rewrites the history and the
// settings: the files must always hold the old or the new contents, whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "core/process.hpp"
#include "store/store.hpp"
#include "support/items.hpp"
#include "support/temp_dir.hpp"

namespace pellora {
namespace {

std::vector<DownloadItem> history(std::size_t count, const std::string& tag) {
  std::vector<DownloadItem> list;
  for (std::size_t i = 0; i < count; ++i) {
    list.push_back(testing::download_item(tag + "-" + std::to_string(i))
                       .url("https://example.com/watch?v=" + std::to_string(i))
                       .title("Video " + std::to_string(i))
                       .status(DownloadStatus::complete)
                       .downloaded_at(1700000000 + i)
                       .progress(12.5));
  }
  return list;
}

// The child never leaves its loop, so it cannot return into the test and run the rest of it a
// second time. It works on its own copy of memory: what `write` changes there is not seen by the
// parent.
template <class Write>
pid_t start_writer(Write write) {
  pid_t pid = ::fork();
  if (pid == 0) {
    for (;;) write();
  }
  return pid;
}

TEST(CrashSafety, KilledHistoryRewritesLeaveOldOrNewList) {
  testing::TempDir dir;
  // The lists differ in length and in every id, so a mixture of the two, or a short list written
  // over the start of the long one, equals neither.
  const auto a = history(3000, "a");
  const auto b = history(2000, "b");
  ASSERT_TRUE(persist_downloads(dir.path(), a));
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delay_us(0, 30000);
  int kills = 0;
  for (int round = 0; round < 200; ++round) {
    // The child turns this to true before its first write, so each round begins by writing the
    // second state over whatever the last round left.
    bool flip = false;
    pid_t writer = start_writer([&] {
      flip = !flip;
      (void)persist_downloads(dir.path(), flip ? b : a, Durability::relaxed);
    });
    // A failed fork gives -1, and kill with -1 would signal every process this user may signal.
    ASSERT_GT(writer, 0);
    // Anywhere from 0 to 30 ms, so the kill can come before the first write, within one or between
    // two.
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    ++kills;
    auto loaded = read_history(dir.path());
    ASSERT_TRUE(loaded == a || loaded == b) << "round " << round << ": " << loaded.size();
  }
  EXPECT_EQ(kills, 200);
}

TEST(CrashSafety, KilledSettingsSavesLeaveOldOrNewSettings) {
  testing::TempDir dir;
  const AppSettings first{true, "/first", false, "chrome"};
  // The path of over 4000 characters makes this file much longer than the first, so a cut-off or
  // partly overwritten file does not pass for either.
  const AppSettings second{false, "/second/" + std::string(4000, 'x'), true, "firefox"};
  ASSERT_TRUE(save_settings(dir.path(), first));
  std::mt19937 random(777);
  std::uniform_int_distribution<int> delay_us(0, 5000);
  for (int round = 0; round < 200; ++round) {
    bool flip = false;
    pid_t writer = start_writer([&] {
      flip = !flip;
      (void)save_settings(dir.path(), flip ? second : first);
    });
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    auto text = read_file(dir / "settings.json");
    ASSERT_TRUE(text.has_value());
    // Parsing the raw text in separate steps tells a missing file, broken JSON and a wrong shape
    // apart when the test fails.
    auto json = parse_json_strict(*text);
    ASSERT_TRUE(json.has_value()) << "round " << round;
    auto loaded = from_json<AppSettings>(*json);
    ASSERT_TRUE(loaded.has_value());
    ASSERT_TRUE(*loaded == first || *loaded == second);
  }
}

}  // namespace
}  // namespace pellora

namespace pellora {
namespace {

// The program killed while downloads report progress: the next start finds
// every record that was started, whatever the moment of the kill.
TEST(CrashSafety, KilledWhileDownloadsRunTheHistoryKeepsEveryRecord) {
  testing::TempDir root;
  testing::ScopedEnv home{"HOME", (root / "home").string()};
  testing::ScopedEnv data_home{"XDG_DATA_HOME", (root / "data").string()};
  const auto data_dir = root / "data" / "pellora";
  // Prints 1001 progress lines from 0.0% to 100.0% using whole numbers only: i = 437 gives 43.7%.
  testing::write_text_file(data_dir / "yt-dlp", R"(#!/bin/sh
i=0
while [ $i -le 1000 ]; do echo "__PELLORA_PROGRESS__$((i / 10)).$((i % 10))%"; i=$((i+1)); done
)",
                           true);
  ASSERT_TRUE(save_settings(data_dir, {false, (root / "videos").string(), false, "chrome"}));
  std::string requests;
  constexpr int kDownloads = 12;
  // One JSON request per line, with ids 0 to 11 and a different address each.
  for (int i = 0; i < kDownloads; ++i)
    requests += R"({"id":)" + std::to_string(i) +
                R"(,"cmd":"start_download","args":{"url":"https://example.com/v)" +
                std::to_string(i) +
                R"(","options":{"quality":"best","format":"mp4"}}})"
                "\n";
  testing::write_text_file(root / "requests", requests);
  std::mt19937 random(99);
  for (int round = 0; round < 10; ++round) {
    // Each round starts without a history, so the records counted at its end are its own and not
    // left from an earlier one.
    std::filesystem::remove(data_dir / "downloads.json");
    // Input stays open (sleep), so the host runs until it is killed.
    auto host = ChildProcess::spawn("/bin/sh",
                                    {"-c", "(cat \"$1\"; exec sleep 1000) | exec \"$0\"",
                                     PELLORA_BIN_DIR "/pellora-host", (root / "requests").string()},
                                    {.new_process_group = true});
    ASSERT_TRUE(host.has_value());
    UniqueFd out = host->take_stdout();
    // Kill once every start has been answered, at a random point of the progress stream.
    int answered = 0;
    // A read may end in the middle of a line, so the rest waits here for its newline. Lines
    // starting with {"id": count as answers; other lines, such as progress events, are dropped.
    std::string pending;
    char buffer[4096];
    while (answered < kDownloads) {
      ssize_t n = ::read(out.get(), buffer, sizeof buffer);
      // 0 means the output closed before all the answers came; failing here keeps the loop from
      // spinning forever.
      ASSERT_GT(n, 0);
      pending.append(buffer, static_cast<std::size_t>(n));
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos;
           pending.erase(0, end + 1))
        answered += pending.compare(0, 6, "{\"id\":") == 0;
    }
    // Adds 0 to 299 ms after the last answer, so the kill meets the downloads at different stages.
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 300));
    ASSERT_TRUE(host->kill());
    host->wait();
    auto loaded = read_history(data_dir);
    ASSERT_EQ(loaded.size(), static_cast<std::size_t>(kDownloads)) << "round " << round;
    // Depending on the moment of the kill a download may be waiting, running or done; any other
    // status in the file is an error.
    for (const auto& item : loaded)
      EXPECT_TRUE(item.status == DownloadStatus::downloading ||
                  item.status == DownloadStatus::queued || item.status == DownloadStatus::complete)
          << item.status;
  }
}

}  // namespace
}  // namespace pellora
