// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/download_records.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include "core/json.hpp"
#include "downloads/download_control.hpp"
#include "store/store.hpp"
#include "support/items.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_queue.hpp"
#include "tools/yt_dlp.hpp"

namespace pellora {
namespace {

using testing::RecordingEvents;
using testing::TempDir;

DownloadItem running(std::string id) {
  return testing::download_item(std::move(id)).title("example.com");
}

struct LineRun {
  DownloadItem record = running("1-1");
  CollectedOutput output;
  std::vector<DownloadItem> updates;
  void feed(std::string_view line, OutputStream stream = OutputStream::out) {
    handle_download_line(record, stream, line, output,
                         [this](const DownloadItem& copy) { updates.push_back(copy); });
  }
};

TEST(DownloadLines, ProgressMarkersRoundToOneDecimal) {
  struct Case {
    std::string line;
    std::optional<double> progress;  // nullopt: no update
  };
  const Case cases[] = {
      {"__PELLORA_PROGRESS__ 45.3%", 45.3},
      {"__PELLORA_PROGRESS__45.25%", 45.3},
      {"__PELLORA_PROGRESS__12.34%", 12.3},
      {"__PELLORA_PROGRESS__100%", 100.0},
      {"__PELLORA_PROGRESS__  7.5 %%%", 7.5},
      {"__PELLORA_PROGRESS__7.45 % %", std::nullopt},  // a space between the signs stops the strip
      {"__PELLORA_PROGRESS__-0.05%", -0.1},
      {"__PELLORA_PROGRESS__250%", 250.0},
      {"__PELLORA_PROGRESS__+3%", 3.0},
      {"__PELLORA_PROGRESS__.5%", 0.5},
      {"__PELLORA_PROGRESS__5.%", 5.0},
      {"__PELLORA_PROGRESS__1e1%", 10.0},
      {"__PELLORA_PROGRESS__\u00a012.0%\u2003", 12.0},
      {"__PELLORA_PROGRESS__", std::nullopt},
      {"__PELLORA_PROGRESS__N/A", std::nullopt},
      {"__PELLORA_PROGRESS__  N/A%", std::nullopt},
      {"__PELLORA_PROGRESS__12,5%", std::nullopt},
      {"__PELLORA_PROGRESS__0x10%", std::nullopt},
      {"__PELLORA_PROGRESS__1e%", std::nullopt},
      {"__PELLORA_PROGRESS__%", std::nullopt},
      {" __PELLORA_PROGRESS__50%", std::nullopt},
      {"__pellora_progress__50%", std::nullopt},
      {"[download]  50.0% of 10MiB", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    LineRun run;
    run.feed(c.line);
    if (c.progress) {
      ASSERT_EQ(run.updates.size(), 1u);
      EXPECT_DOUBLE_EQ(*run.updates[0].progress, *c.progress);
      EXPECT_EQ(run.record.progress, run.updates[0].progress);
    } else {
      EXPECT_TRUE(run.updates.empty());
      EXPECT_FALSE(run.record.progress);
    }
    EXPECT_EQ(run.output.text(), c.line + "\n");  // every line is collected
  }
}

TEST(DownloadLines, NonFiniteProgressIsStored) {
  const std::pair<std::string, bool> cases[] = {
      {"inf%", true}, {"Infinity%", true}, {"-INF%", true}, {"NaN%", false}, {"1e999%", true}};
  for (const auto& [text, infinite] : cases) {
    SCOPED_TRACE(text);
    LineRun run;
    run.feed("__PELLORA_PROGRESS__" + text);
    ASSERT_EQ(run.updates.size(), 1u);
    EXPECT_EQ(std::isinf(*run.record.progress), infinite);
    EXPECT_NE(to_json(run.record).find("\"progress\":null"), std::string::npos);
  }
  // NaN never equals itself, so each NaN line is a change.
  LineRun run;
  run.feed("__PELLORA_PROGRESS__nan");
  run.feed("__PELLORA_PROGRESS__nan");
  EXPECT_EQ(run.updates.size(), 2u);
}

TEST(DownloadLines, EqualRoundedValuesUpdateOnce) {
  LineRun run;
  for (auto line :
       {"__PELLORA_PROGRESS__10.01%", "__PELLORA_PROGRESS__10.04%", "__PELLORA_PROGRESS__10.0%",
        "__PELLORA_PROGRESS__10.06%", "__PELLORA_PROGRESS__10.1%"})
    run.feed(line);
  ASSERT_EQ(run.updates.size(), 2u);
  EXPECT_EQ(*run.updates[0].progress, 10.0);
  EXPECT_EQ(*run.updates[1].progress, 10.1);
}

TEST(DownloadLines, TitleAndPathMarkersDecodeJsonStringsAndNeverUpdate) {
  struct Case {
    std::string line;
    std::string title;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {R"(__PELLORA_TITLE__"Caf\u00e9 \"live\"\n__PELLORA_PATH__/etc/passwd")",
       "Café \"live\"\n__PELLORA_PATH__/etc/passwd", std::nullopt},
      {R"(__PELLORA_TITLE__"")", "", std::nullopt},
      {"__PELLORA_TITLE__", "", std::nullopt},
      {"__PELLORA_TITLE__plain title", "plain title", std::nullopt},
      {R"(__PELLORA_TITLE__"a" "b")", R"("a" "b")", std::nullopt},
      {R"(__PELLORA_TITLE__42)", "42", std::nullopt},
      // A number too large for a double must not throw out of the worker.
      {R"(__PELLORA_TITLE__16991e400)", "16991e400", std::nullopt},
      {R"(__PELLORA_PATH__"/v/x [id].mp4")", "example.com", "/v/x [id].mp4"},
      {"__PELLORA_PATH__", "example.com", ""},
      {"__PELLORA_PATH__/raw/path.mp4", "example.com", "/raw/path.mp4"},
      {" __PELLORA_TITLE__x", "example.com", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    LineRun run;
    run.feed(c.line);
    EXPECT_EQ(run.record.title, c.title);
    EXPECT_EQ(run.record.file_path, c.path);
    EXPECT_TRUE(run.updates.empty());
  }
}

// yt-dlp's errors repeat remote text, in which a line break can start a
// line that looks like a marker: on that stream it is an error line.
TEST(DownloadLines, MarkersOnTheErrorStreamAreOnlyCollected) {
  const std::string lines[] = {
      R"(__PELLORA_TITLE__"Forged")",
      R"(__PELLORA_PATH__"/home/user/.bashrc": Unable to download webpage)",
      "__PELLORA_PROGRESS__ 50.0%|1000|3",
  };
  LineRun run;
  run.record.progress = 10.0;
  const DownloadItem before = run.record;
  for (const auto& line : lines) run.feed(line, OutputStream::err);
  EXPECT_EQ(run.record, before);
  EXPECT_TRUE(run.updates.empty());
  EXPECT_EQ(run.output.text(), lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n");
  // The same lines on standard output are markers.
  for (const auto& line : lines) run.feed(line);
  EXPECT_EQ(run.record.title, "Forged");
  EXPECT_EQ(run.updates.size(), 1u);
}

TEST(DownloadLines, ProgressLinesCarrySpeedAndTimeLeft) {
  using Transfer = DownloadItem::Transfer;
  struct Case {
    std::string line;
    std::optional<double> progress;
    std::optional<Transfer> transfer;
  };
  const Case cases[] = {
      {"__PELLORA_PROGRESS__ 43.2%|2100000.5|80", 43.2, Transfer{2100000.5, 80}},
      {"__PELLORA_PROGRESS__ 43.2%|NA|NA", 43.2, Transfer{}},
      {"__PELLORA_PROGRESS__  7.0%|512.0|79.6", 7.0, Transfer{512.0, 80}},
      {"__PELLORA_PROGRESS__ 7.0%|-1|inf", 7.0, Transfer{}},
      {"__PELLORA_PROGRESS__ 7.0%|300", 7.0, Transfer{300.0, std::nullopt}},
      {"__PELLORA_PROGRESS__ 7.0%", 7.0, std::nullopt},
      {"__PELLORA_PROGRESS__N/A|5|5", std::nullopt, Transfer{5.0, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    LineRun run;
    run.feed(c.line);
    EXPECT_EQ(run.record.progress, c.progress);
    EXPECT_EQ(run.record.transfer, c.transfer);
    EXPECT_EQ(run.updates.size(), c.progress ? 1u : 0u);
  }
}

TEST(DownloadLines, MarkersReadLoneSurrogatesAsReplacementCharacters) {
  LineRun run;
  run.feed(R"(__PELLORA_TITLE__"Smile \ud83d end")");
  run.feed(R"(__PELLORA_PATH__"/v/\udc00.mp4")");
  EXPECT_EQ(run.record.title, "Smile \uFFFD end");
  EXPECT_EQ(run.record.file_path, "/v/\uFFFD.mp4");
}

TEST(DownloadLines, CollectedOutputKeepsTheTailAtLineBoundaries) {
  CollectedOutput output(100);
  for (int i = 0; i < 1000; ++i) output.append_line("line " + std::to_string(i));
  EXPECT_LE(output.text().size(), 200u + 10);
  EXPECT_TRUE(output.text().ends_with("line 999\n"));
  EXPECT_TRUE(output.text().starts_with("line "));
}

// Found by fuzzing: a cut inside the last non-blank line lost its start, and
// blank lines after a long line pushed that line out of the tail.
TEST(DownloadLines, CollectedOutputKeepsTheLastNonBlankLineWhole) {
  const std::string long_error = "ERROR: " + std::string(300, 'y');
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"long last line", {std::string(150, 'x'), long_error}, long_error.substr(7)},
      {"blank lines after it", {"first", long_error, "", "   ", "\r"}, long_error.substr(7)},
      {"many blank lines after a short one",
       {"ERROR: short",
        "",
        "",
        "",
        "",
        "",
        "",
        "",
        "",
        "",
        "",
        "",
        "",
        "",
        "",
        "",
        "",
        "",
        "",
        "",
        ""},
       "short"},
      {"only blank lines",
       {"", " ", "\t", "", "", "", "", "", "", "", "", "", "", "", ""},
       "yt-dlp could not download this video"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CollectedOutput output(8);
    for (const auto& line : c.lines) output.append_line(line);
    EXPECT_EQ(last_meaningful_line(output.text()), c.error);
  }
}

TEST(DownloadLines, CollectedOutputDropsBlankLinesBehindALongLine) {
  CollectedOutput output(8);
  output.append_line("ERROR: " + std::string(100, 'z'));
  for (int i = 0; i < 10000; ++i) output.append_line("  ");
  EXPECT_LE(output.text().size(), 200u);
  EXPECT_EQ(last_meaningful_line(output.text()), std::string(100, 'z'));
}

class RecordUpdates : public ::testing::Test {
 protected:
  TempDir root;
  std::filesystem::path data_dir = root / "data";
  DownloadList downloads;
  RecordingEvents events;
};

TEST_F(RecordUpdates, ReplacesStoresThenAnnounces) {
  *downloads.lock() = {running("2-2"), running("1-1")};
  auto changed = running("1-1");
  changed.progress = 50.0;
  update_download_record(downloads, data_dir, events, changed);
  auto stored = read_history(data_dir);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1], changed);
  EXPECT_EQ(stored[0], running("2-2"));
  auto sent = events.events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].name, "download-updated");
  EXPECT_EQ(sent[0].payload, to_json(changed));
}

// A removed record's card must not come back on the page.
TEST_F(RecordUpdates, GoneRecordIsNeitherStoredNorAnnounced) {
  *downloads.lock() = {running("2-2")};
  update_download_record(downloads, data_dir, events, running("9-9"));
  EXPECT_EQ(*downloads.lock(), std::vector<DownloadItem>{running("2-2")});
  EXPECT_TRUE(events.events().empty());
}

// Stored "paused" when the program quit: a late progress step of the
// stopped run does not make it running again; its final record still lands.
TEST_F(RecordUpdates, ARunningStepNeverReplacesAStoppedRecord) {
  auto stopped = running("1-1");
  stopped.status = DownloadStatus::paused;
  *downloads.lock() = {stopped};
  auto step = running("1-1");
  step.progress = 12.0;
  update_download_record(downloads, data_dir, events, step);
  EXPECT_EQ(*downloads.lock(), std::vector<DownloadItem>{stopped});
  EXPECT_TRUE(events.events().empty());
  auto final = stopped;
  final.progress = 12.0;
  update_download_record(downloads, data_dir, events, final);
  EXPECT_EQ(read_history(data_dir), std::vector<DownloadItem>{final});
  EXPECT_EQ(events.events().size(), 1u);
}

TEST_F(RecordUpdates, SpeedAndTimeLeftRideOnEventsOnly) {
  *downloads.lock() = {running("1-1")};
  LineRun run;
  run.feed("__PELLORA_PROGRESS__ 43.2%|2100000.5|80");
  ASSERT_EQ(run.updates.size(), 1u);
  update_download_record(downloads, data_dir, events, run.updates[0]);
  auto payload = Json::parse(events.events().at(0).payload);
  EXPECT_EQ(payload["progress"], 43.2);
  EXPECT_EQ(payload["speed"], 2100000.5);
  EXPECT_EQ(payload["eta"], 80);
  // Neither the file nor the list the page reads at start holds them.
  const std::string file = testing::read_text_file(data_dir / "downloads.json");
  EXPECT_EQ(file.find("speed"), std::string::npos);
  EXPECT_EQ(file.find("\"eta\""), std::string::npos);
  EXPECT_FALSE((*downloads.lock())[0].transfer);
  EXPECT_EQ(to_json(*downloads.lock()).find("speed"), std::string::npos);
  // A finished record carries none.
  auto done = run.updates[0];
  done.status = DownloadStatus::complete;
  update_download_record(downloads, data_dir, events, done);
  EXPECT_FALSE(Json::parse(events.events().at(1).payload).contains("speed"));
}

TEST_F(RecordUpdates, BrokenLockWritesNothingButAnnounces) {
  *downloads.lock() = {running("1-1")};
  try {
    auto held = downloads.lock();
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  auto changed = running("1-1");
  changed.status = DownloadStatus::complete;
  update_download_record(downloads, data_dir, events, changed);
  EXPECT_FALSE(std::filesystem::exists(data_dir / "downloads.json"));
  EXPECT_EQ((*downloads.lock())[0].status, DownloadStatus::downloading);
  EXPECT_EQ(events.events().size(), 1u);
}

TEST_F(RecordUpdates, FailedWriteIsIgnoredAndAnnounced) {
  testing::write_text_file(root / "file", "");
  *downloads.lock() = {running("1-1")};
  update_download_record(downloads, root / "file" / "sub", events, running("1-1"));
  EXPECT_EQ(events.events().size(), 1u);
}

// The pacing clock is set by hand: "just written" puts the last write in the
// future, "long ago" in the distant past, so no test depends on timing.
void just_written(DownloadList& downloads) {
  downloads.pacing.last_write = std::chrono::steady_clock::now() + std::chrono::hours(1);
}
void written_long_ago(DownloadList& downloads) { downloads.pacing.last_write = {}; }

DownloadItem at(const std::string& id, double progress) {
  auto item = running(id);
  item.progress = progress;
  return item;
}

TEST_F(RecordUpdates, ProgressIsAnnouncedAtOnceAndWrittenAtMostOnceAnInterval) {
  *downloads.lock() = {running("2-2"), running("1-1")};
  written_long_ago(downloads);
  update_download_progress(downloads, data_dir, events, at("1-1", 10.0));
  EXPECT_EQ(read_history(data_dir)[1], at("1-1", 10.0));  // the first step is due

  // Within the interval: memory and the page follow every step, the file none.
  just_written(downloads);
  update_download_progress(downloads, data_dir, events, at("1-1", 10.1));
  update_download_progress(downloads, data_dir, events, at("2-2", 3.0));
  update_download_progress(downloads, data_dir, events, at("1-1", 10.2));
  EXPECT_EQ(read_history(data_dir), (std::vector<DownloadItem>{running("2-2"), at("1-1", 10.0)}));
  EXPECT_EQ(*downloads.lock(), (std::vector<DownloadItem>{at("2-2", 3.0), at("1-1", 10.2)}));
  auto sent = events.events();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[3].payload, to_json(at("1-1", 10.2)));

  // The next due step writes the latest state of every download.
  written_long_ago(downloads);
  update_download_progress(downloads, data_dir, events, at("1-1", 10.3));
  EXPECT_EQ(read_history(data_dir), (std::vector<DownloadItem>{at("2-2", 3.0), at("1-1", 10.3)}));
}

TEST_F(RecordUpdates, StatusChangesAndExitCarryWaitingProgress) {
  *downloads.lock() = {running("2-2"), running("1-1")};
  just_written(downloads);
  update_download_progress(downloads, data_dir, events, at("2-2", 42.0));
  EXPECT_FALSE(std::filesystem::exists(data_dir / "downloads.json"));

  auto done = running("1-1");
  done.status = DownloadStatus::complete;
  update_download_record(downloads, data_dir, events, done);
  EXPECT_EQ(read_history(data_dir), (std::vector<DownloadItem>{at("2-2", 42.0), done}));

  // Nothing waits now: the exit flush writes nothing.
  std::filesystem::remove(data_dir / "downloads.json");
  flush_download_progress(downloads, data_dir);
  EXPECT_FALSE(std::filesystem::exists(data_dir / "downloads.json"));

  just_written(downloads);
  update_download_progress(downloads, data_dir, events, at("2-2", 43.0));
  flush_download_progress(downloads, data_dir);
  EXPECT_EQ(read_history(data_dir), (std::vector<DownloadItem>{at("2-2", 43.0), done}));
}

// Only a step of progress may be held back on its way to the page and
// replaced by a newer one; a change of status never is.
TEST_F(RecordUpdates, OnlyProgressStepsAreSentAsStepsOfTheirEntry) {
  *downloads.lock() = {running("2-2"), running("1-1")};
  just_written(downloads);
  update_download_progress(downloads, data_dir, events, at("1-1", 10.0));
  auto done = at("1-1", 100.0);
  done.status = DownloadStatus::complete;
  update_download_record(downloads, data_dir, events, done);
  update_download_progress(downloads, data_dir, events, at("2-2", 3.0));
  auto failed = running("2-2");
  failed.status = DownloadStatus::failed;
  update_download_record(downloads, data_dir, events, failed);
  auto sent = events.events();
  ASSERT_EQ(sent.size(), 4u);
  const std::string steps_of[] = {"1-1", "", "2-2", ""};
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(sent[i].payload);
    EXPECT_EQ(sent[i].name, "download-updated");
    EXPECT_EQ(sent[i].progress_of, steps_of[i]);
  }
}

TEST_F(RecordUpdates, ProgressOfARemovedEntryChangesNothing) {
  *downloads.lock() = {running("2-2")};
  written_long_ago(downloads);
  update_download_progress(downloads, data_dir, events, at("9-9", 5.0));
  EXPECT_FALSE(std::filesystem::exists(data_dir / "downloads.json"));
  EXPECT_FALSE(downloads.pacing.pending);
  // Its card has left the page and must not come back.
  EXPECT_EQ(events.events().size(), 0u);
}

// The history is read on a thread of its own at start; whoever takes the
// list before that read is done waits for it rather than seeing it empty.
TEST(DownloadListReading, ALockWaitsForTheBackgroundRead) {
  std::promise<void> opened;
  auto gate = opened.get_future().share();
  DownloadList list;
  list.read_in_background([gate] {
    gate.wait();
    return std::vector<DownloadItem>(3);
  });
  // Until the read is in, a look that must not wait says so.
  EXPECT_FALSE(list.ready());
  // The gate opens just before the lock is asked for: the read is then still
  // under way, and the lock must wait for it, not hand out the empty list.
  std::size_t seen = 0;
  std::thread holder([&] {
    opened.set_value();
    seen = list.lock()->size();
  });
  holder.join();
  EXPECT_EQ(seen, 3u);
  EXPECT_TRUE(list.ready());
}

}  // namespace
}  // namespace pellora
