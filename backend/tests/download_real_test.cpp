// SPDX-License-Identifier: GPL-3.0-or-later
// Downloads with Debian's real yt-dlp and FFmpeg from a local media server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>

#include "commands/commands.hpp"
#include "commands/dispatcher.hpp"
#include "core/process.hpp"
#include "downloads/session.hpp"
#include "store/store.hpp"
#include "support/media_server.hpp"
#include "support/processes.hpp"
#include "support/real_yt_dlp.hpp"
#include "support/wait.hpp"

namespace pellora {
namespace {

using testing::asked_for_the_rest;
using testing::MediaServer;
using testing::processes_naming;
using testing::read_text_file;

class RealDownload : public ::testing::Test, protected testing::RealYtDlp {
 protected:
  void SetUp() override {
    install_yt_dlp();
    testing::make_video(media / "clip.mp4", 2);
    set_save_folder(videos);
    start_program();
  }

  // Writes the settings straight to the data folder. A failed assertion here returns from this
  // helper only, so the calling test carries on.
  void set_save_folder(const std::filesystem::path& folder) {
    ASSERT_TRUE(save_settings(data_dir, as_served(folder)));
  }

  // Runs the UI queue (answers and events) until the condition holds.
  bool run_ui_until(const std::function<bool()>& condition) { return ui.run_until(condition); }
};

TEST_F(RealDownload, DirectFileCompletesWithItsRealPath) {
  MediaServer server(media);
  auto id = start(server.url("/clip.mp4"));
  auto done = wait_for_status(id, DownloadStatus::complete);
  runtime.wait_idle();
  ASSERT_TRUE(done.file_path) << "no path marker";
  EXPECT_EQ(std::filesystem::path(*done.file_path).parent_path(), videos);
  EXPECT_EQ(read_text_file(*done.file_path), read_text_file(media / "clip.mp4"));
  EXPECT_EQ(done.title, "clip");
  // A finished record carries no progress, so the figures have to be looked for in the earlier
  // events.
  EXPECT_FALSE(done.progress);
  bool saw_progress = false;
  for (auto& item : events_for(id)) saw_progress |= item.progress.has_value();
  EXPECT_TRUE(saw_progress) << "yt-dlp printed no progress marker";
}

TEST_F(RealDownload, AudioIsConvertedToMp3ByFfmpeg) {
  MediaServer server(media);
  auto id = start(server.url("/clip.mp4"), "mp3");
  auto done = wait_for_status(id, DownloadStatus::complete);
  runtime.wait_idle();
  ASSERT_TRUE(done.file_path);
  EXPECT_EQ(std::filesystem::path(*done.file_path).extension(), ".mp3");
  // Conversion changes the bytes, so unlike the direct download there is nothing to compare with
  // the source.
  EXPECT_TRUE(std::filesystem::exists(*done.file_path));
}

// Separate video and audio streams: the chosen height and the audio are
// fetched apart and merged by FFmpeg; the record names the merged file.
TEST_F(RealDownload, DashStreamsAreMergedAtTheChosenHeight) {
  testing::make_dash_stream(media / "stream" / "manifest.mpd");
  MediaServer server(media);
  // Called directly because start() always asks for the best quality, which would not show that
  // the chosen height is obeyed.
  auto result = call("start_download", {{"url", server.url("/stream/manifest.mpd")},
                                        {"options", {{"quality", "240"}, {"format", "mp4"}}}});
  ASSERT_TRUE(result.has_value()) << result.error();
  auto done = wait_for_status(Json::parse(*result)["id"], DownloadStatus::complete);
  runtime.wait_idle();
  ASSERT_TRUE(done.file_path);
  EXPECT_EQ(std::filesystem::path(*done.file_path).extension(), ".mp4");
  // ffprobe prints one line per stream. The audio stream has no height, so its line is only the
  // type, and two lines prove that both streams ended up in one file.
  auto probe = run_captured("ffprobe", {"-v", "error", "-show_entries", "stream=codec_type,height",
                                        "-of", "csv=p=0", *done.file_path});
  ASSERT_TRUE(probe && probe->status.success());
  EXPECT_EQ(probe->out, "video,240\naudio\n");
  // Nothing but the merged file is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(videos), {}), 1);
}

// In a yt-dlp output template a percent sign starts a field, so passing this name through
// unescaped would put the title into the folder name or be rejected.
TEST_F(RealDownload, FolderNameWithPercentSignsIsTakenLiterally) {
  const auto odd = root / "100% %(title)s";
  set_save_folder(odd);
  MediaServer server(media);
  auto id = start(server.url("/clip.mp4"));
  auto done = wait_for_status(id, DownloadStatus::complete);
  runtime.wait_idle();
  ASSERT_TRUE(done.file_path);
  EXPECT_EQ(std::filesystem::path(*done.file_path).parent_path(), odd);
  EXPECT_TRUE(std::filesystem::exists(*done.file_path));
}

TEST_F(RealDownload, PauseMidTransferThenResumeContinuesThePartialFile) {
  testing::make_video(media / "long.mp4", 20, "640x360");
  MediaServer server(media, 128 * 1024);
  auto id = start(server.url("/slow/long.mp4"));
  ASSERT_TRUE(run_ui_until([&] {
    for (auto& item : events_for(id))
      if (item.progress && *item.progress >= 5) return true;
    return false;
  }));
  EXPECT_EQ(*call("pause_download", {{"id", id}}), "null");
  auto paused = wait_for_status(id, DownloadStatus::paused);
  runtime.wait_idle();
  // How far it got stays, for the card to show.
  EXPECT_TRUE(paused.progress);
  bool has_part = false;
  for (auto& entry : std::filesystem::recursive_directory_iterator(videos))
    has_part |= entry.path().extension() == ".part";
  EXPECT_TRUE(has_part);

  auto resumed = call("resume_download", {{"id", id}});
  ASSERT_TRUE(resumed.has_value()) << resumed.error();
  auto done = wait_for_status(id, DownloadStatus::complete);
  runtime.wait_idle();
  ASSERT_TRUE(done.file_path);
  EXPECT_EQ(read_text_file(*done.file_path), read_text_file(media / "long.mp4"));
  // The second run asked only for the rest.
  auto log = server.request_log();
  EXPECT_TRUE(asked_for_the_rest(log, "/slow/long.mp4")) << log;
}

TEST_F(RealDownload, ServerDyingMidTransferFailsWithYtDlpsLine) {
  testing::make_video(media / "long.mp4", 20, "640x360");
  MediaServer server(media, 128 * 1024);
  auto id = start(server.url("/slow/long.mp4"));
  ASSERT_TRUE(run_ui_until([&] {
    for (auto& item : events_for(id))
      if (item.progress && *item.progress >= 2) return true;
    return false;
  }));
  server.stop();
  auto failed = wait_for_status(id, DownloadStatus::failed);
  runtime.wait_idle();
  ASSERT_TRUE(failed.error);
  EXPECT_FALSE(failed.error->empty());
  EXPECT_FALSE(failed.error->starts_with("ERROR: "));
  EXPECT_EQ(failed.error_kind, "network");
}

// What real yt-dlp prints names the kind of each failure.
TEST_F(RealDownload, FailuresCarryTheKindOfTheirOutput) {
  std::string closed;
  {
    MediaServer gone(media);
    closed = gone.url("/clip.mp4");
  }  // nothing listens on its port from here
  MediaServer server(media);
  const struct {
    std::string url;
    std::string kind;
  } cases[] = {
      {closed, "network"},
      {server.url("/missing.mp4"), "other"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.url);
    auto failed = wait_for_status(start(row.url), DownloadStatus::failed);
    EXPECT_EQ(failed.error_kind, row.kind);
  }
  runtime.wait_idle();
}

// A port where nothing listens now, for a server that comes back there.
int closed_port(const std::filesystem::path& media) {
  MediaServer gone(media);
  return gone.port();
}

std::string at_port(int port, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

// The retryIn of the last event of `id` that carried one.
std::optional<std::uint64_t> retry_in(testing::RecordingEvents& events, const std::string& id) {
  std::optional<std::uint64_t> last;
  for (const auto& event : events.events()) {
    auto payload = Json::parse(event.payload);
    if (payload.value("id", "") == id && payload.contains("retryIn"))
      last = payload["retryIn"].get<std::uint64_t>();
  }
  return last;
}

// The server refuses, then serves: when the network is back, the waiting
// download starts at once and completes without a word from the user.
TEST_F(RealDownload, ARefusedDownloadCompletesByItselfWhenTheNetworkReturns) {
  const int port = closed_port(media);
  const auto id = start(at_port(port, "/clip.mp4"));
  auto failed = run_to_end(id);
  EXPECT_EQ(failed.status, DownloadStatus::failed);
  EXPECT_EQ(failed.error_kind, "network");
  EXPECT_EQ(retry_in(*events, id), 10u);
  EXPECT_TRUE(state().retries->waiting(id));
  // What a quit now leaves in the history: failed, with its kind.
  auto stored = read_history(data_dir);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].status, DownloadStatus::failed);
  EXPECT_EQ(stored[0].error_kind, "network");

  MediaServer back(media, 256 * 1024, port);
  state().retries->network_back();
  auto done = run_to_end(id);
  EXPECT_EQ(done.status, DownloadStatus::complete);
  EXPECT_FALSE(done.error_kind);
  ASSERT_TRUE(done.file_path);
  EXPECT_EQ(read_text_file(*done.file_path), read_text_file(media / "clip.mp4"));
  EXPECT_FALSE(state().retries->waiting(id));
}

// Without word from the desktop, the waits end by themselves: tried again
// and again, a moment apart, the download completes once the server is back.
TEST_F(RealDownload, ARefusedDownloadIsTriedAgainUntilTheServerServes) {
  state().retries->set_waits(
      std::vector<std::chrono::milliseconds>(400, std::chrono::milliseconds(20)));
  const int port = closed_port(media);
  const auto id = start(at_port(port, "/clip.mp4"));
  EXPECT_EQ(run_to_end(id).error_kind, "network");
  MediaServer back(media, 256 * 1024, port);
  EXPECT_TRUE(ui.run_until([&] { return stored_status(id) == DownloadStatus::complete; },
                           testing::kRealRunLimit));
  runtime.wait_idle();
}

// A pause while it waits stops the tries: when the network returns, another
// waiting download runs to its end, and the paused one asked for nothing.
TEST_F(RealDownload, APauseWhileWaitingForTheNetworkStopsTheTries) {
  std::filesystem::copy_file(media / "clip.mp4", media / "paused.mp4");
  const int port = closed_port(media);
  const auto paused_id = start(at_port(port, "/paused.mp4"));
  const auto other_id = start(at_port(port, "/clip.mp4"));
  EXPECT_EQ(run_to_end(paused_id).error_kind, "network");
  EXPECT_EQ(run_to_end(other_id).error_kind, "network");

  EXPECT_EQ(*call("pause_download", {{"id", paused_id}}), "null");
  auto paused = run_to_end(paused_id);
  EXPECT_EQ(paused.status, DownloadStatus::paused);
  EXPECT_FALSE(paused.error_kind);
  EXPECT_FALSE(state().retries->waiting(paused_id));

  MediaServer back(media, 256 * 1024, port);
  state().retries->network_back();
  EXPECT_EQ(run_to_end(other_id).status, DownloadStatus::complete);
  EXPECT_EQ(stored_status(paused_id), DownloadStatus::paused);
  EXPECT_EQ(back.request_log().find("/paused.mp4"), std::string::npos) << back.request_log();
}

// Cancel with a real yt-dlp held mid-transfer: its process ends, Undo puts
// the entry back paused with its partial file, and a second removal's Undo
// time ends with the partial file gone and another entry's file kept.
TEST_F(RealDownload, CancelStopsTheRunAndItsPartialFileGoesWhenUndoEnds) {
  testing::make_video(media / "cut.mp4", 20, "640x360");
  MediaServer server(media, 8 * 1024);
  std::filesystem::create_directories(videos);
  const std::string kept = "other [x].mp4";  // another entry's finished file
  testing::write_text_file(videos / kept, "whole");
  const auto url = server.url("/held/cut.mp4");
  const auto id = start(url);
  const auto partial = [&] {
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::recursive_directory_iterator(videos))
      if (entry.path().filename() != kept) names.push_back(entry.path().filename().string());
    return names;
  };
  ASSERT_TRUE(run_ui_until([&] {
    for (auto& entry : std::filesystem::recursive_directory_iterator(videos))
      if (entry.path().extension() == ".part" && entry.file_size() > 0) return true;
    return false;
  }));
  ASSERT_TRUE(call("delete_download", {{"id", id}}));
  ASSERT_TRUE(run_ui_until([&] { return processes_naming(url).empty(); }));
  EXPECT_TRUE(read_history(data_dir).empty());
  EXPECT_FALSE(partial().empty()) << "partial files go only when the Undo time ends";

  auto restored = call("restore_download", {{"id", id}});
  ASSERT_TRUE(restored) << restored.error();
  auto record = *from_json<DownloadItem>(Json::parse(*restored));
  EXPECT_EQ(record.status, DownloadStatus::paused);
  ASSERT_TRUE(record.file_path);
  EXPECT_EQ(std::filesystem::path(*record.file_path).filename(), "cut [cut].mp4");
  EXPECT_EQ(read_history(data_dir).size(), 1u);

  shared_state()->undo_time = std::chrono::milliseconds(100);
  ASSERT_TRUE(call("delete_download", {{"id", id}}));
  ASSERT_TRUE(run_ui_until([&] { return partial().empty(); }));
  EXPECT_EQ(read_text_file(videos / kept), "whole");
  EXPECT_FALSE(call("restore_download", {{"id", id}}));
  runtime.wait_idle();
}

// The queue with real runs, held by the server until the end: the limit,
// a pause that frees a slot, a raised and a lowered limit, then a quit with
// entries running and queued and a restart that finishes every one of them.
TEST_F(RealDownload, TheQueueRunsTwoAtOnceAndEveryEntryEndsWholeAfterARestart) {
  testing::make_video(media / "take.mp4", 20, "640x360");
  MediaServer server(media, 8 * 1024);
  const auto settings = [&](std::uint64_t at_once) {
    AppSettings saved = as_served(videos);
    saved.max_concurrent_downloads = at_once;
    return save(saved);
  };
  ASSERT_TRUE(settings(2));

  std::vector<std::string> urls, ids;
  std::vector<DownloadStatus> replied;
  for (int i = 0; i < 5; ++i) {
    const std::string name = "take" + std::to_string(i) + ".mp4";
    std::filesystem::copy_file(media / "take.mp4", media / name);
    urls.push_back(server.url("/held/" + name));
    auto result = call("start_download", {{"url", urls.back()},
                                          {"options", {{"quality", "best"}, {"format", "mp4"}}}});
    ASSERT_TRUE(result) << result.error();
    auto record = *from_json<DownloadItem>(Json::parse(*result));
    ids.push_back(record.id);
    replied.push_back(record.status);
  }
  using enum DownloadStatus::Known;
  EXPECT_EQ(replied,
            (std::vector<DownloadStatus>{downloading, downloading, queued, queued, queued}));
  const auto runs = [&](std::size_t i) { return !processes_naming(urls[i]).empty(); };
  // Bytes on disk, so that a stop leaves something to continue from.
  const auto began = [&](std::size_t i) {
    const std::string part = "take" + std::to_string(i);
    if (!std::filesystem::exists(videos)) return false;
    for (auto& entry : std::filesystem::recursive_directory_iterator(videos)) {
      auto name = entry.path().filename().string();
      if (name.starts_with(part) && name.ends_with(".part") && entry.file_size() > 0) return true;
    }
    return false;
  };
  const auto statuses = [&] {
    std::vector<DownloadStatus> now;
    auto list = state().downloads->lock();
    for (const auto& id : ids)
      now.push_back(std::ranges::find(*list, id, &DownloadItem::id)->status);
    return now;
  };
  ASSERT_TRUE(run_ui_until([&] { return began(0) && began(1); }));
  EXPECT_EQ(processes_naming(urls[0]).size(), 1u);
  EXPECT_EQ(processes_naming(urls[1]).size(), 1u);
  for (std::size_t i : {2, 3, 4}) EXPECT_FALSE(runs(i)) << i;

  // Pausing a running one hands its slot to the entry that waited longest.
  EXPECT_EQ(*call("pause_download", {{"id", ids[0]}}), "null");
  wait_for_status(ids[0], paused);
  wait_for_status(ids[2], downloading);
  ASSERT_TRUE(run_ui_until([&] { return began(2); }));
  EXPECT_FALSE(runs(0));
  EXPECT_EQ(statuses(),
            (std::vector<DownloadStatus>{paused, downloading, downloading, queued, queued}));
  EXPECT_FALSE(runs(3));
  EXPECT_FALSE(runs(4));

  // A higher limit starts the rest at once; a lower one stops nothing.
  ASSERT_TRUE(settings(5));
  ASSERT_TRUE(run_ui_until([&] { return began(3) && began(4); }));
  ASSERT_TRUE(run_ui_until([&] { return began(1) && began(2); }));
  ASSERT_TRUE(settings(2));
  auto resumed = call("resume_download", {{"id", ids[0]}});
  ASSERT_TRUE(resumed) << resumed.error();
  EXPECT_EQ(from_json<DownloadItem>(Json::parse(*resumed))->status, queued);
  for (std::size_t i : {1, 2, 3, 4}) EXPECT_TRUE(runs(i)) << i;
  EXPECT_FALSE(runs(0));

  downloads::shut_down(*shared_state());
  runtime.wait_idle();
  for (std::size_t i = 0; i < urls.size(); ++i) EXPECT_FALSE(runs(i)) << i;
  std::vector<DownloadStatus> stored;
  for (const auto& id : ids) {
    auto history = read_history(data_dir);
    stored.push_back(std::ranges::find(history, id, &DownloadItem::id)->status);
  }
  EXPECT_EQ(stored, (std::vector<DownloadStatus>{queued, queued, queued, queued, queued}));

  // The next start: two of those the quit stopped take the slots, ahead of
  // the one that was only waiting; the rest follow as they end.
  start_program();
  downloads::continue_queue(commands::download_services(context()));
  ASSERT_TRUE(run_ui_until([&] {
    const auto now = statuses();
    return std::ranges::count(now, downloading) == 2 && now[0] == queued;
  }));

  server.release();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    auto done = wait_for_status(ids[i], complete);
    ASSERT_TRUE(done.file_path) << i;
    EXPECT_EQ(read_text_file(*done.file_path), read_text_file(media / "take.mp4")) << i;
  }
  runtime.wait_idle();
  // The runs after the restart asked only for the rest.
  auto log = server.request_log();
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(asked_for_the_rest(log, "/held/take" + std::to_string(i) + ".mp4")) << i << "\n"
                                                                                    << log;
}

// pellora-host as a long-running process: requests go in through a FIFO,
// answers and events are read as they come.
class RunningHost {
 public:
  explicit RunningHost(const std::filesystem::path& folder) {
    // A test may start two hosts in the same folder, and mkfifo fails on an existing name, so each
    // input gets its own number.
    static int count = 0;
    fifo_ = folder / ("host-input-" + std::to_string(++count));
    if (::mkfifo(fifo_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
    // Opened for both ends first, so that the child's open does not wait.
    input_ = UniqueFd(::open(fifo_.c_str(), O_RDWR | O_CLOEXEC));
    auto child = ChildProcess::spawn(PELLORA_BIN_DIR "/pellora-host", {}, {.stdin_path = fifo_});
    if (!child) throw std::runtime_error(child.error());
    process_.emplace(std::move(*child));
    // The output end is taken over by this object, which polls and reads it directly.
    out_ = process_->take_stdout();
  }

  pid_t pid() const { return process_->pid(); }
  // One request per line: dump() without indentation puts no line break inside the JSON, so the
  // added one marks its end.
  void send(const Json& request) {
    std::string line = request.dump() + "\n";
    ASSERT_EQ(::write(input_.get(), line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  // The child sees end of input only when no write end is left open. The close-on-exec flag keeps
  // it from inheriting this one, so closing it here is enough.
  void end_input() { input_.reset(); }

  // Reads output lines until one satisfies `match`.
  std::optional<Json> next_line(const std::function<bool(const Json&)>& match,
                                std::chrono::milliseconds limit = testing::kRealRunLimit) {
    // One deadline covers the whole search, so a steady flow of lines that do not match cannot
    // extend it.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      // Complete lines already received are used before waiting for more, since one read can bring
      // several and polling first could wait for nothing. Lines after the match stay for the next
      // call; those before it are consumed and can be found only in the stored list.
      for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
        auto line = Json::parse(pending_.substr(0, end));
        pending_.erase(0, end + 1);
        lines.push_back(line);
        if (match(line)) return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd entry{out_.get(), POLLIN, 0};
      // A timeout or an interrupted poll goes back to the top, where the time left decides whether
      // to give up.
      if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      ssize_t n = ::read(out_.get(), buffer, sizeof buffer);
      // End of output ends the search with no result, even if an unfinished line is still pending.
      if (n <= 0) return std::nullopt;
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // Polls for the exit and returns nothing if the process is still running when the limit is
  // reached.
  std::optional<ExitStatus> wait_for_exit() {
    std::optional<ExitStatus> status;
    testing::wait_until([&] { return (status = process_->try_wait()).has_value(); },
                        testing::kRealRunLimit);
    return status;
  }

  std::vector<Json> lines;

 private:
  std::filesystem::path fifo_;
  UniqueFd input_;
  // Optional because the child is started in the constructor's body, after the members have been
  // made.
  std::optional<ChildProcess> process_;
  UniqueFd out_;
  std::string pending_;
};

// Answers have no "event" key, so they are ruled out before the payload is looked up; on a
// constant JSON object that lookup requires the key to exist.
bool is_event_for(const Json& line, const std::string& id) {
  return line.contains("event") && line["payload"].value("id", "") == id;
}

// SIGTERM mid-transfer: yt-dlp (and all it started) ends with the host, the
// record is stored waiting with its progress, and the next host continues
// it by itself, asking the server for the rest, and ends with the whole file.
TEST_F(RealDownload, QuitMidTransferStoresItWaitingAndTheNextStartContinuesIt) {
  testing::make_video(media / "long.mp4", 20, "640x360");
  MediaServer server(media, 128 * 1024);
  const std::string url = server.url("/slow/long.mp4");
  std::string id;
  {
    RunningHost host(root.path());
    host.send({{"id", 1},
               {"cmd", "start_download"},
               {"args", {{"url", url}, {"options", {{"quality", "best"}, {"format", "mp4"}}}}}});
    auto answer = host.next_line([](const Json& line) { return line.value("id", 0) == 1; });
    ASSERT_TRUE(answer && answer->contains("ok")) << (answer ? answer->dump() : "no answer");
    id = (*answer)["ok"]["id"];
    auto step = host.next_line([&](const Json& line) {
      return is_event_for(line, id) && line["payload"]["progress"].is_number() &&
             line["payload"]["progress"].get<double>() >= 5;
    });
    ASSERT_TRUE(step);
    // The live figures ride along: yt-dlp knows the speed by now.
    EXPECT_TRUE((*step)["payload"]["speed"].is_number()) << step->dump();
    EXPECT_TRUE((*step)["payload"].contains("eta")) << step->dump();
    ASSERT_FALSE(processes_naming(url).empty());
    ASSERT_EQ(::kill(host.pid(), SIGTERM), 0);
    auto status = host.wait_for_exit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->success());
    auto last = host.next_line([&](const Json& line) {
      return is_event_for(line, id) && line["payload"]["status"] != "downloading";
    });
    ASSERT_TRUE(last);
    EXPECT_EQ((*last)["payload"]["status"], "queued");
  }
  EXPECT_TRUE(processes_naming(url).empty());
  auto stored = read_history(data_dir);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].status, DownloadStatus::queued);
  ASSERT_TRUE(stored[0].progress);
  EXPECT_GE(*stored[0].progress, 5.0);

  RunningHost next(root.path());
  auto done = next.next_line(
      [&](const Json& line) {
        return is_event_for(line, id) && line["payload"]["status"] != "downloading";
      },
      testing::kRealRunLimit);
  ASSERT_TRUE(done);
  ASSERT_EQ((*done)["payload"]["status"], "complete") << done->dump();
  EXPECT_EQ(read_text_file((*done)["payload"]["filePath"].get<std::string>()),
            read_text_file(media / "long.mp4"));
  auto log = server.request_log();
  EXPECT_TRUE(asked_for_the_rest(log, "/slow/long.mp4")) << log;
  next.end_input();
  EXPECT_TRUE(next.wait_for_exit());
}

// A second process on the same data folder ends at once with the reason;
// what the first acknowledged stays in the file.
TEST_F(RealDownload, ASecondProcessOnTheSameDataFolderRefuses) {
  testing::make_video(media / "long.mp4", 20, "640x360");
  MediaServer server(media, 128 * 1024);
  RunningHost first(root.path());
  first.send({{"id", 1},
              {"cmd", "start_download"},
              {"args",
               {{"url", server.url("/slow/long.mp4")},
                {"options", {{"quality", "best"}, {"format", "mp4"}}}}}});
  auto answer = first.next_line([](const Json& line) { return line.value("id", 0) == 1; });
  ASSERT_TRUE(answer && answer->contains("ok"));
  const std::string id = (*answer)["ok"]["id"];

  auto second = run_captured(PELLORA_BIN_DIR "/pellora-host", {});
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->status.success());
  EXPECT_EQ(second->err,
            "error while running Pellora: Pellora is already running with the data "
            "folder " +
                data_dir.string() + "\n");
  EXPECT_EQ(second->out, "");
  auto stored = read_history(data_dir);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].id, id);

  ASSERT_EQ(::kill(first.pid(), SIGTERM), 0);
  ASSERT_TRUE(first.wait_for_exit());
  EXPECT_EQ(read_history(data_dir)[0].status, DownloadStatus::queued);
  // Once the first has gone, the folder is free again.
  auto third = run_captured(PELLORA_BIN_DIR "/pellora-host", {});
  ASSERT_TRUE(third);
  EXPECT_TRUE(third->status.success()) << third->err;
}

}  // namespace
}  // namespace pellora
