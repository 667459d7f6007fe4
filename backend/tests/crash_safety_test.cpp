// Kills a writer at random moments while it rewrites the history and the
// settings: the files must always hold the old or the new contents, whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "app/store.hpp"
#include "support/temp_dir.hpp"

namespace pellora {
namespace {

std::vector<DownloadItem> history(std::size_t count, const std::string& tag) {
  std::vector<DownloadItem> list;
  for (std::size_t i = 0; i < count; ++i) {
    DownloadItem d;
    d.id = tag + "-" + std::to_string(i);
    d.url = "https://example.com/watch?v=" + std::to_string(i);
    d.title = "Video " + std::to_string(i);
    d.status = "complete";
    d.downloaded_at = 1700000000 + i;
    d.progress = 12.5;
    list.push_back(std::move(d));
  }
  return list;
}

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
  const auto a = history(3000, "a");
  const auto b = history(2000, "b");
  ASSERT_TRUE(persist_downloads(dir.path(), a));
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delay_us(0, 30000);
  int kills = 0;
  for (int round = 0; round < 200; ++round) {
    bool flip = false;
    pid_t writer = start_writer([&] {
      flip = !flip;
      (void)persist_downloads(dir.path(), flip ? b : a, Durability::relaxed);
    });
    ASSERT_GT(writer, 0);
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
    auto json = parse_json_strict(*text);
    ASSERT_TRUE(json.has_value()) << "round " << round;
    auto loaded = from_json<AppSettings>(*json);
    ASSERT_TRUE(loaded.has_value());
    ASSERT_TRUE(*loaded == first || *loaded == second);
  }
}

}  // namespace
}  // namespace pellora
