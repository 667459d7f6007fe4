// SPDX-License-Identifier: GPL-3.0-or-later
// A full disk under the data folder and under the save folder: a small tmpfs
// per test (mounting needs root; elsewhere the tests skip).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "commands/dispatcher.hpp"
#include "core/unique_fd.hpp"
#include "downloads/download_records.hpp"
#include "store/store.hpp"
#include "support/app_harness.hpp"
#include "support/items.hpp"
#include "support/media_server.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_queue.hpp"

namespace pellora {
namespace {

using testing::MediaServer;
using testing::read_text_file;
using testing::RecordingEvents;
using testing::ScopedEnv;
using testing::TempDir;
using testing::UiQueue;
using testing::write_text_file;

// The full answer of a command whose write ended in ENOSPC, which is error 28 on Linux. The tests
// compare the whole string, so the wording and the number in brackets are both pinned.
constexpr const char* kNoSpace = "No space left on device (os error 28)";

// A tmpfs of `bytes` (and a few hundred inodes) at `where`, unmounted on destruction.
class SmallDisk {
 public:
  // A failed mount does not throw: the object is still built, keeps the reason in error_ and
  // leaves mounted_ false. Tests must therefore ask through SKIP_WITHOUT_DISK before they fill it,
  // or they would fill the real disk under the folder.
  SmallDisk(std::filesystem::path where, std::size_t bytes) : where_(std::move(where)) {
    // The mount point has to exist before mount is called.
    std::filesystem::create_directories(where_);
    // The inode limit is what lets fill_inodes come to an end after a few hundred files at most;
    // the size limit does the same for fill.
    auto options = "size=" + std::to_string(bytes) + ",nr_inodes=256,mode=0755";
    if (::mount("tmpfs", where_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
      mounted_ = true;
    else
      error_ = std::strerror(errno);
  }
  // A plain unmount fails while something still has a file open there. The lazy one then takes the
  // mount out of the tree at once, so that the folder above it can be removed.
  ~SmallDisk() {
    if (mounted_ && ::umount2(where_.c_str(), 0) != 0) ::umount2(where_.c_str(), MNT_DETACH);
  }
  // A copy would unmount the same folder a second time.
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  const std::filesystem::path& path() const { return where_; }

  // Takes every free byte, then gives `leave` of them back.
  void fill(std::size_t leave = 0) {
    // O_TRUNC empties a filler left by an earlier call, so fill can be called again with another
    // `leave` and without free_space in between.
    UniqueFd fd(
        ::open((where_ / ".filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    // An ASSERT in this helper returns from fill only. The calling test is marked as failed but
    // goes on with its next line.
    ASSERT_TRUE(fd);
    std::string block(4096, 'f');
    off_t written = 0;
    for (;;) {
      ssize_t n = ::write(fd.get(), block.data(), block.size());
      if (n > 0)
        written += n;
      else if (n < 0 && errno == EINTR)
        continue;
      else
        break;
    }
    // errno is still that of the write that ended the loop. Another error would mean that the disk
    // is not full and that the test checks nothing.
    ASSERT_EQ(errno, ENOSPC);
    if (leave > 0) {
      // Cutting the file's end gives back whole pages: after 40 blocks, 163840 bytes are written,
      // and a `leave` of 4096 cuts the file to 159744. `leave` must not be larger than what was
      // written, as ftruncate refuses a negative length.
      ASSERT_EQ(::ftruncate(fd.get(), written - static_cast<off_t>(leave)), 0);
    }
  }

  // Takes every free inode (empty files), so that nothing new can be named.
  void fill_inodes() {
    // Has no upper bound of its own and ends with the first file that cannot be created.
    for (int i = 0;; ++i) {
      UniqueFd fd(::open((where_ / (".inode-" + std::to_string(i))).c_str(),
                         O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
      if (!fd) {
        // Tells used-up inodes from other causes, such as the process's limit on open files, which
        // would give EMFILE.
        ASSERT_EQ(errno, ENOSPC);
        return;
      }
    }
  }

  // Removes the filler only. The files of fill_inodes stay until the disk is unmounted.
  void free_space() { std::filesystem::remove(where_ / ".filler"); }

 private:
  std::filesystem::path where_;
  // Stays false after a failed mount, so that the destructor leaves alone a folder it did not
  // mount on.
  bool mounted_ = false;
  std::string error_;
};

// Has to be a macro: GTEST_SKIP returns from the function it stands in, which must be the test or
// SetUp itself. Skipped in SetUp, the test body does not run either.
#define SKIP_WITHOUT_DISK(disk)                                                                 \
  if (!(disk).mounted()) {                                                                      \
    GTEST_SKIP() << "cannot mount a small tmpfs at " << (disk).path() << " (" << (disk).error() \
                 << "); the full-disk tests need root";                                         \
  }

// The number goes into the id, the URL, the title, the path and the time, so entries differ in all
// of them and a higher number is newer: entry 60 has the id "1700000000-60" and the time
// 1700000060. The long title makes the stored history larger.
DownloadItem entry(int n, DownloadStatus status = DownloadStatus::complete) {
  const std::string number = std::to_string(n);
  return testing::download_item("1700000000-" + number)
      .url("https://example.com/watch?v=" + number)
      .title("A video with a title long enough to fill the history " + number)
      .file_path("/home/user/Videos/video " + number + ".mp4")
      .status(status)
      .downloaded_at(1700000000 + n)
      .options("1080", "mp4");
}

// Includes hidden files, so a temporary file with a leading dot shows up too. A set makes the
// comparison independent of the order in which the folder is read.
std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(folder))
    names.insert(item.path().filename().string());
  return names;
}

// The data folder on the small disk, with settings, a history of 60 entries
// and a stand-in yt-dlp that marks (outside the disk) that it ran.
class FullDataDisk : public ::testing::Test, protected testing::CommandHarness {
 protected:
  // The order of these members matters. They are destroyed from last to first, so the environment
  // is restored first, then the disk is unmounted, and only then does the folder that holds it go.
  TempDir root;
  SmallDisk disk{root / "disk", 256 * 1024};
  ScopedEnv home{"HOME", (root / "home").string()};
  ScopedEnv data_home{"XDG_DATA_HOME", (root / "disk").string()};
  ScopedEnv config_home{"XDG_CONFIG_HOME", (root / "config").string()};
  std::filesystem::path data_dir = root / "disk" / "pellora";
  // On the full disk the script could not create its marker, and a run that must not happen would
  // go unnoticed.
  std::filesystem::path ran_marker = root / "yt-dlp-ran";
  AppSettings settings{false, (root / "videos").string(), false, "chrome"};
  // What the list should be, newest first. Tests that change the program's list on purpose change
  // this copy as well.
  std::vector<DownloadItem> history;
  // The bytes on disk after the last intended write. A test that saves again has to read them
  // again before it calls expect_files_intact.
  std::string settings_bytes, history_bytes;

  void SetUp() override {
    SKIP_WITHOUT_DISK(disk);
    // Counts down, so history[i] is entry 60 - i: history[0] is entry 60 and history[3] is entry
    // 57.
    for (int i = 60; i > 0; --i)
      history.push_back(entry(i, i == 60 ? DownloadStatus::downloading : DownloadStatus::complete));
    write_text_file(data_dir / "yt-dlp", "#!/bin/sh\ntouch '" + ran_marker.string() + "'\n",
                    /*executable=*/true);
    // Both files are written while there is room and before start_program, so the program starts
    // with them.
    ASSERT_TRUE(save_settings(data_dir, settings));
    ASSERT_TRUE(persist_downloads(data_dir, history));
    settings_bytes = read_text_file(data_dir / kSettingsFile);
    history_bytes = read_text_file(data_dir / kHistoryFile);
    // The history must need more than three pages of 4096 bytes. With less, the case with one free
    // page could store it and no write would fail.
    ASSERT_GT(history_bytes.size(), 3 * 4096u);
    start_program();
    // A start holds a stored "downloading" record as paused; entry 60 stands
    // for a download running now, as if its worker were going.
    (*state().downloads->lock())[0].status = DownloadStatus::downloading;
  }

  // Background work ends before the disk under it goes away.
  void TearDown() override { runtime.wait_idle(); }

  // Asks through the get_app_state command, so tests see the list that a client of the commands
  // would get and not only the inner state.
  std::vector<DownloadItem> in_memory() {
    auto reply = call("get_app_state", Json::object());
    EXPECT_TRUE(reply.has_value());
    return *from_json<std::vector<DownloadItem>>(Json::parse(reply.value_or("{}"))["downloads"]);
  }

  // The files as they were, and no temporary file left beside them.
  void expect_files_intact() {
    EXPECT_EQ(read_text_file(data_dir / kSettingsFile), settings_bytes);
    EXPECT_EQ(read_text_file(data_dir / kHistoryFile), history_bytes);
    // Compares the complete set of names, so any extra file fails it. The filler does not count,
    // as it lies one level up, at the root of the disk.
    EXPECT_EQ(names_in(data_dir), (std::set<std::string>{kSettingsFile, kHistoryFile, "yt-dlp"}));
  }
};

// The same change is tried twice, on the full disk and after room was made. The second call shows
// that the failed one left nothing behind that blocks saving.
TEST_F(FullDataDisk, SaveSettingsFailsWithTheSystemTextAndKeepsTheFile) {
  disk.fill();
  AppSettings changed{true, "/elsewhere", true, "firefox"};
  auto result = call("save_settings", {{"settings", Json::parse(to_json(changed))}});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), kNoSpace);
  expect_files_intact();
  EXPECT_EQ(load_settings(data_dir), settings);

  disk.free_space();
  ASSERT_TRUE(call("save_settings", {{"settings", Json::parse(to_json(changed))}}).has_value());
  EXPECT_EQ(load_settings(data_dir), changed);
}

TEST_F(FullDataDisk, SaveSettingsFailsWhenTheDataFolderCannotBeMade) {
  // The folder goes first and the inodes are taken afterwards; the other way round, the removal
  // would free inodes for the new folder. Bytes remain free, so only creating something new fails.
  std::filesystem::remove_all(data_dir);
  disk.fill_inodes();
  auto result = call("save_settings", {{"settings", Json::parse(to_json(settings))}});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), kNoSpace);
  EXPECT_FALSE(std::filesystem::exists(data_dir));
}

// Full, and nearly full: one free page, less than the history needs, so the
// write fails half way. Every command that changes the list answers the
// write's error and leaves memory as the file is.
TEST_F(FullDataDisk, AFailedWriteChangesNothingAndTheNextOneCarriesOnlyItsOwnChange) {
  struct Case {
    const char* name;
    std::size_t leave;
  };
  const Case cases[] = {{"full", 0}, {"one page free", 4096}};
  // pause_downloads needs an entry that is still waiting. The change is made in the expected list,
  // in the file and in the program's memory, because all three are compared below.
  history[3].status = DownloadStatus::queued;
  ASSERT_TRUE(persist_downloads(data_dir, history));
  history_bytes = read_text_file(data_dir / kHistoryFile);
  (*state().downloads->lock())[3].status = DownloadStatus::queued;
  // Each command would change the list if its write went through: two remove entries and one
  // pauses the queued entry 57.
  const std::vector<std::pair<const char*, Json>> commands = {
      {"delete_download", {{"id", history[5].id}}},
      {"delete_downloads", {{"ids", {history[5].id, history[7].id}}}},
      {"pause_downloads", {{"ids", {history[3].id}}}},
  };
  for (const auto& c : cases) {
    // Gives six runs, three commands on each of two disks. All start from the same list, because
    // the failed run before them must have changed nothing.
    for (const auto& [command, args] : commands) {
      SCOPED_TRACE(std::string(c.name) + " " + command);
      disk.fill(c.leave);
      auto result = call(command, args);
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), kNoSpace);
      expect_files_intact();
      EXPECT_EQ(in_memory(), history);
      disk.free_space();
    }
  }
  // Once there is room, a removal writes that removal alone, and its Undo
  // fails whole on a full disk, then succeeds.
  ASSERT_TRUE(call("delete_downloads", {{"ids", {history[1].id, history[2].id}}}).has_value());
  std::vector<DownloadItem> expected = history;
  // Erases the places 1 and 2, as the end of the range, 3, is not included. These are the two
  // entries removed above.
  expected.erase(expected.begin() + 1, expected.begin() + 3);
  EXPECT_EQ(read_history(data_dir), expected);
  EXPECT_EQ(in_memory(), expected);
  disk.fill();
  // The ids are given in the opposite order of the list. The comparison with history further down
  // thus also shows that restored entries return to their old places, whatever the order of the
  // ids.
  auto undo = call("restore_downloads", {{"ids", {history[2].id, history[1].id}}});
  ASSERT_FALSE(undo.has_value());
  EXPECT_EQ(undo.error(), kNoSpace);
  EXPECT_EQ(in_memory(), expected);
  disk.free_space();
  ASSERT_TRUE(call("restore_downloads", {{"ids", {history[2].id, history[1].id}}}).has_value());
  EXPECT_EQ(in_memory(), history);
  EXPECT_EQ(read_history(data_dir), history);
}

// A download that cannot be stored is not started and holds no slot: with
// room again, the next one starts at a limit of one.
TEST_F(FullDataDisk, StartDownloadFailsAndLeavesNothingDownloading) {
  (*state().downloads->lock())[0].status = DownloadStatus::complete;
  history[0].status = DownloadStatus::complete;
  // With a limit of one, a single slot kept by a failed start would be enough to hold back the
  // download at the end of the test.
  settings.max_concurrent_downloads = 1;
  ASSERT_TRUE(save_settings(data_dir, settings));
  settings_bytes = read_text_file(data_dir / kSettingsFile);
  const Json options = {{"quality", "best"}, {"format", "mp4"}};
  disk.fill();
  for (const char* command : {"start_download", "start_downloads"}) {
    SCOPED_TRACE(command);
    auto result =
        std::string(command) == "start_download"
            ? call(command, {{"url", "https://example.com/watch?v=new"}, {"options", options}})
            : call(command, {{"items",
                              {{{"url", "https://example.com/watch?v=a"}},
                               {{"url", "https://example.com/watch?v=b"}}}},
                             {"options", options}});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), kNoSpace);
  }
  // A worker started by mistake could still be on its way, so the marker is looked for only after
  // all background work has ended.
  runtime.wait_idle();
  EXPECT_FALSE(std::filesystem::exists(ran_marker)) << "yt-dlp ran for an entry not stored";
  EXPECT_EQ(in_memory(), history);
  // No event may go out either, or a listener would hear of an entry that does not exist.
  EXPECT_TRUE(events->events().empty());

  disk.free_space();
  auto started =
      call("start_download", {{"url", "https://example.com/watch?v=next"}, {"options", options}});
  ASSERT_TRUE(started.has_value()) << started.error();
  EXPECT_EQ(from_json<DownloadItem>(Json::parse(*started))->status, DownloadStatus::downloading);
  runtime.wait_idle();
  EXPECT_TRUE(std::filesystem::exists(ran_marker));
}

// An update from a running download is treated differently from a command: when the write fails,
// the new progress still reaches the list in memory and is announced, while the files stay as they
// were.
TEST_F(FullDataDisk, RecordUpdatesStillChangeTheListAndAnnounce) {
  disk.fill(4096);
  auto& downloads = *state().downloads;
  auto changed = history.front();
  changed.progress = 42.5;
  update_download_record(downloads, data_dir, *events, changed);
  expect_files_intact();
  auto list = in_memory();
  ASSERT_FALSE(list.empty());
  // Memory is now ahead of the file, which the tests of the commands above forbid.
  EXPECT_EQ(list.front(), changed);
  auto sent = events->events();
  // Exactly one event, which carries the whole changed record and not only the progress.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].payload, to_json(changed));
}

// The save folder on a small disk and the real yt-dlp: the download fails with
// yt-dlp's own line about the full disk, and the history records that.
TEST(FullSaveDisk, DownloadFailsWithTheDiskErrorInTheRecord) {
  TempDir root;
  SmallDisk disk{root / "videos", 64 * 1024};
  SKIP_WITHOUT_DISK(disk);
  ScopedEnv home{"HOME", (root / "home").string()};
  ScopedEnv data_home{"XDG_DATA_HOME", (root / "data").string()};
  ScopedEnv config_home{"XDG_CONFIG_HOME", (root / "config").string()};
  ScopedEnv cache_home{"XDG_CACHE_HOME", (root / "cache").string()};
  auto data_dir = root / "data" / "pellora";
  std::filesystem::create_directories(data_dir);
  std::filesystem::copy_file("/usr/bin/yt-dlp", data_dir / "yt-dlp");
  std::filesystem::create_directories(root / "media");
  testing::make_video(root / "media" / "clip.mp4", 4, "640x480");
  // The clip must be more than twice the size of the disk, 131072 bytes, so that the download
  // cannot fit.
  ASSERT_GT(std::filesystem::file_size(root / "media" / "clip.mp4"), 2 * 64 * 1024u);
  ASSERT_TRUE(save_settings(data_dir, {false, disk.path().string(), false, "chrome"}));
  MediaServer server(root / "media", 4 * 1024 * 1024);

  // Work posted by the runtime waits in this queue until run_until runs it on the test's thread.
  // The context keeps a plain pointer to the runtime, so the runtime is declared before the
  // dispatcher and outlives it.
  UiQueue ui;
  Runtime runtime{ui.poster()};
  auto events = std::make_shared<RecordingEvents>();
  CommandContext context;
  context.state = create_state();
  context.events = events;
  context.runtime = &runtime;
  Dispatcher dispatcher(context);

  std::optional<CommandResult> answer;
  dispatcher.dispatch(
      "start_download",
      {{"url", server.url("/clip.mp4")}, {"options", {{"quality", "best"}, {"format", "mp4"}}}},
      [&](CommandResult r) { answer = std::move(r); });
  ASSERT_TRUE(ui.run_until([&] { return answer.has_value(); }));
  // Starting succeeds, since the data folder has room. The full disk shows up later, in the
  // record's events.
  ASSERT_TRUE(answer->has_value()) << answer->error();
  auto id = Json::parse(**answer)["id"].get<std::string>();

  std::optional<DownloadItem> final;
  ASSERT_TRUE(ui.run_until([&] {
    for (const auto& event : events->events()) {
      auto item = *from_json<DownloadItem>(Json::parse(event.payload));
      // The scan does not stop at the first match, so final ends up as the newest event of this
      // download that is no longer downloading.
      if (item.id == id && item.status != DownloadStatus::downloading) final = item;
    }
    return final.has_value();
  }));
  runtime.wait_idle();
  EXPECT_EQ(final->status, DownloadStatus::failed);
  ASSERT_TRUE(final->error.has_value());
  // Looks for a piece only, as the line is yt-dlp's own and has other text around the system's
  // message.
  EXPECT_NE(final->error->find("No space left on device"), std::string::npos) << *final->error;
  EXPECT_EQ(final->progress, std::nullopt);
  auto stored = read_history(data_dir);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0], *final);
}

}  // namespace
}  // namespace pellora
