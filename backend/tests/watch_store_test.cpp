// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/watch_store.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/app_harness.hpp"

namespace pellora {
namespace {

using testing::read_text_file;
using testing::write_text_file;

// Every test here goes through real files in data_dir: it writes or damages the watch file, calls
// read_watches or write_watches, then compares the result or the bytes left on disk.
class WatchStore : public ::testing::Test, protected testing::PrivateHome {
 protected:
  // A watch that leaves last_error, the new count and several options unset, so the layout test
  // also shows how defaults are written. The two seen entries cover both kinds of key, a plain id
  // and an address.
  static Watch watch() {
    Watch w;
    w.id = "100-1";
    w.url = "https://example.org/feed";
    w.title = "Harbour feed";
    w.folder = "Harbour feed";
    w.options = {"best", "mp4"};
    w.every_hours = 12;
    w.last_checked_at = 1700000000;
    w.seen = {"abc", "https://example.org/b.mp4"};
    return w;
  }

  // Sorted, because a directory iterator promises no order and the callers pick names by position.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(data_dir))
      names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
  }
};

TEST_F(WatchStore, PrettyLayoutIsByteExactAndKeepsKeysItDoesNotKnow) {
  Watch w = watch();
  // A key that is no field of Watch goes through other_keys and is written after the known ones,
  // so it follows "seen" in the text below.
  w.other_keys = {{"laterKey", {{"n", 1}}}};
  ASSERT_TRUE(write_watches(data_dir, {w}));
  // The comparison covers key order, two-space indentation and the lack of a final line break, so
  // reordering the written keys fails here.
  EXPECT_EQ(read_text_file(data_dir / kWatchesFile),
            "[\n"
            "  {\n"
            "    \"id\": \"100-1\",\n"
            "    \"url\": \"https://example.org/feed\",\n"
            "    \"title\": \"Harbour feed\",\n"
            "    \"folder\": \"Harbour feed\",\n"
            "    \"quality\": \"best\",\n"
            "    \"format\": \"mp4\",\n"
            "    \"fileNameTemplate\": \"%(title).180B [%(id)s].%(ext)s\",\n"
            "    \"subtitleLanguages\": \"\",\n"
            "    \"embedMetadata\": false,\n"
            "    \"embedThumbnail\": false,\n"
            "    \"embedChapters\": false,\n"
            "    \"everyHours\": 12,\n"
            "    \"lastCheckedAt\": 1700000000,\n"
            "    \"lastError\": null,\n"
            "    \"newCount\": 0,\n"
            "    \"seen\": [\n"
            "      \"abc\",\n"
            "      \"https://example.org/b.mp4\"\n"
            "    ],\n"
            "    \"laterKey\": {\n"
            "      \"n\": 1\n"
            "    }\n"
            "  }\n"
            "]");
  EXPECT_EQ(read_watches(data_dir), std::vector<Watch>{w});
}

TEST_F(WatchStore, AbsentKeysReadAsTheirDefaults) {
  // Only id, url, quality and format are given. These cannot be left out the same way: an entry
  // without format makes the whole file unreadable in the next test.
  write_text_file(
      data_dir / kWatchesFile,
      R"([{"id":"1-2","url":"https://example.org/f","quality":"best","format":"mp3"}])");
  auto watches = read_watches(data_dir);
  ASSERT_EQ(watches.size(), 1u);
  EXPECT_EQ(watches[0].every_hours, 6u);
  EXPECT_EQ(watches[0].last_checked_at, std::nullopt);
  EXPECT_EQ(watches[0].last_error, std::nullopt);
  EXPECT_TRUE(watches[0].seen.empty());
  EXPECT_EQ(watches[0].file_name_template, default_file_name_template());
}

TEST_F(WatchStore, AnUnreadableFileIsSetAsideByTheNextWriteNeverLost) {
  // Text cut off in the middle, an object where a list belongs, an entry without its format, and a
  // seen list holding a number. One bad entry is enough to reject the file.
  const std::vector<std::string> damaged = {
      "[{\"id\":", R"({"not":"a list"})", R"([{"id":"1","url":"u","quality":"best"}])",
      R"([{"id":"1","url":"u","quality":"best","format":"mp4","seen":[1]}])"};
  for (const auto& text : damaged) {
    SCOPED_TRACE(text);
    // Starts from an empty folder, or the copy set aside in the previous round would break the
    // count of two files.
    std::filesystem::remove_all(data_dir);
    write_text_file(data_dir / kWatchesFile, text);
    EXPECT_TRUE(read_watches(data_dir).empty());
    // Reading leaves the damaged file untouched; only the write below moves it.
    EXPECT_EQ(read_text_file(data_dir / kWatchesFile), text);
    ASSERT_TRUE(write_watches(data_dir, {watch()}));
    auto names = files();
    ASSERT_EQ(names.size(), 2u);
    // The plain name is a prefix of the set-aside name, so it sorts first.
    EXPECT_EQ(names[0], kWatchesFile);
    EXPECT_TRUE(names[1].starts_with("watches.json.unreadable-")) << names[1];
    EXPECT_EQ(read_text_file(data_dir / names[1]), text);
    EXPECT_EQ(read_watches(data_dir), std::vector<Watch>{watch()});
  }
}

TEST_F(WatchStore, NoFileReadsAsNoWatches) { EXPECT_TRUE(read_watches(data_dir).empty()); }

}  // namespace
}  // namespace pellora
