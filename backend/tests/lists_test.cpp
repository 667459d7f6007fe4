// SPDX-License-Identifier: GPL-3.0-or-later
// Lists in and out: a text file of addresses read as the page takes a paste,
// and the history written as JSON or as CSV that a spreadsheet reads (and
// Python's csv module reads back), through the commands the page calls.
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "core/process.hpp"
#include "inspection/address_list.hpp"
#include "store/history_export.hpp"
#include "store/store.hpp"
#include "support/app_harness.hpp"
#include "support/expect_outcome.hpp"
#include "support/items.hpp"
#include "support/temp_dir.hpp"

namespace pellora {
namespace {

namespace fs = std::filesystem;
using testing::download_item;
using testing::read_text_file;
using testing::write_text_file;

// Addresses survive with surrounding blanks and the carriage return of a CRLF ending removed, and
// with their case as written. Blank lines and lines starting with # vanish silently; the skipped
// count covers the other rejected lines, here five: the plain words, the ftp and javascript
// schemes, the address with a space inside, and the bytes that are not UTF-8.
TEST(AddressList, OneAddressPerLineAndTheRestSkipped) {
  auto list = read_address_list(
      "# my list\n"
      "https://videos.test/a\r\n"
      "\n"
      "   \t\n"
      "  http://videos.test/b?x=1&y=2  \n"
      "#https://videos.test/commented\n"
      "not an address\n"
      "ftp://videos.test/c\n"
      "https://videos.test/a b\n"
      "javascript:alert(1)\n"
      "\xff\xfe\n"
      "HTTPS://Videos.test/d");
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(list->addresses,
            (std::vector<std::string>{"https://videos.test/a", "http://videos.test/b?x=1&y=2",
                                      "HTTPS://Videos.test/d"}));
  EXPECT_EQ(list->skipped, 5u);
}

// Pins both sides of the limit: 10,000 lines, the last ended by a line break, are read in full,
// and the next line turns the whole list into an error instead of a shortened result.
TEST(AddressList, TenThousandLinesAndNoMore) {
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "https://videos.test/v" + std::to_string(i) + "\n";
  auto list = read_address_list(text);
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(list->addresses.size(), 10000u);
  EXPECT_EQ(list->addresses.back(), "https://videos.test/v9999");
  // The final line break ends the last line; one more line is one too many.
  testing::expect_outcome(read_address_list(text + "https://videos.test/more"),
                          "A list may hold at most 10,000 lines");
  // The extra line is empty and would yield no address, yet it still counts, because the limit is
  // on lines and not on addresses.
  testing::expect_outcome(read_address_list(text + "\n"), "A list may hold at most 10,000 lines");
}

TEST(HistoryCsv, QuotedAsRfc4180AndNoCellRunsAsAFormula) {
  std::vector<DownloadItem> items = {
      download_item("1")
          .title("Plain")
          .url("https://videos.test/1")
          .status(DownloadStatus::complete)
          .file_path("/v/Plain.mp4")
          .downloaded_at(1700000000)
          .options("720", "mp4"),
      download_item("2")
          .title("Say \"hi\", then\nleave")
          .url("https://videos.test/2?a=1,b=2")
          .status(DownloadStatus::failed)
          .downloaded_at(0)
          .options("best", "mp3"),
      download_item("3")
          .title("=HYPERLINK(\"https://evil.test\")")
          .url("https://videos.test/3")
          .status(DownloadStatus::paused)
          .downloaded_at(86399)
          .options("best", "webm"),
      download_item("4").title("+1").url("https://videos.test/4").options("best", "mp4"),
      download_item("5").title("-2").url("https://videos.test/5").options("best", "mp4"),
      download_item("6").title("@SUM(A1)").url("https://videos.test/6").options("best", "mp4"),
  };
  // The apostrophe is put before the title ahead of quoting, so in the third record it sits inside
  // the quotes, while '+1 needs no quotes at all. A line break inside a title stays a bare \n
  // although records end in \r\n. A record without a file gives an empty cell. The last three
  // items set neither status nor time, so their rows show the builder's defaults: downloading, and
  // ten seconds past the epoch.
  EXPECT_EQ(history_csv(items),
            "Title,Address,Status,File,Date,Quality,Format\r\n"
            "Plain,https://videos.test/1,complete,/v/Plain.mp4,2023-11-14T22:13:20Z,720,mp4\r\n"
            "\"Say \"\"hi\"\", then\nleave\",\"https://videos.test/2?a=1,b=2\",failed,,"
            "1970-01-01T00:00:00Z,best,mp3\r\n"
            "\"'=HYPERLINK(\"\"https://evil.test\"\")\",https://videos.test/3,paused,,"
            "1970-01-01T23:59:59Z,best,webm\r\n"
            "'+1,https://videos.test/4,downloading,,1970-01-01T00:00:10Z,best,mp4\r\n"
            "'-2,https://videos.test/5,downloading,,1970-01-01T00:00:10Z,best,mp4\r\n"
            "'@SUM(A1),https://videos.test/6,downloading,,1970-01-01T00:00:10Z,best,mp4\r\n");
}

// Fixture for the tests that go through the commands. A test calls either seed(), which also
// starts the program, or start_program() itself when it needs no history.
class Lists : public ::testing::Test,
              protected testing::PrivateHome,
              protected testing::CommandHarness {
 protected:
  // A history of `count` records, every fourth with a hostile title.
  std::vector<DownloadItem> seed(std::size_t count) {
    std::vector<DownloadItem> items;
    for (std::size_t i = 0; i < count; ++i) {
      const auto n = std::to_string(i);
      // The remainder of i by 4 picks the title: 0 stays plain, 1 holds quotes, commas and a CRLF,
      // 2 starts with = and 3 starts with @ and also needs quoting. Item 5, for example, is titled
      // Quotes "5", commas, and so on.
      std::string title = "Video " + n;
      if (i % 4 == 1) title = "Quotes \"" + n + "\", commas, and\r\nline breaks";
      if (i % 4 == 2) title = "=cmd|' /C calc'!A" + n;
      if (i % 4 == 3) title = "@" + n + ",\"-\"";
      items.push_back(download_item("1700000000-" + n)
                          .title(title)
                          .url("https://videos.test/watch?v=" + n)
                          .status(DownloadStatus::complete)
                          .file_path("/v/" + n + ".mp4")
                          .downloaded_at(1700000000 + i)
                          .options("best", "mp4"));
    }
    fs::create_directories(data_dir);
    // The history has to be on disk before the program starts, so that the commands work on these
    // records. The returned copy is what the tests compare exports with.
    write_text_file(data_dir / "downloads.json", to_json(items, Layout::pretty));
    start_program();
    return items;
  }

  // Only a path: a test that exports here creates the folder first.
  fs::path exports = root / "exports";
};

TEST_F(Lists, ImportReadsTheFileTheChooserGave) {
  start_program();
  // This comment line and the 9,999 addresses make exactly 10,000 lines, the most a list may hold.
  // The comment uses up a line but is not reported as skipped.
  std::string text = "# list\n";
  for (int i = 0; i < 9999; ++i) text += "https://videos.test/v" + std::to_string(i) + "\n";
  write_text_file(root / "list.txt", text);
  auto answer = call("import_addresses", {{"path", (root / "list.txt").string()}});
  ASSERT_TRUE(answer) << answer.error();
  const auto json = Json::parse(*answer);
  EXPECT_EQ(json["addresses"].size(), 9999u);
  EXPECT_EQ(json["addresses"][0], "https://videos.test/v0");
  EXPECT_EQ(json["skipped"], 0);

  write_text_file(root / "short.txt", "https://videos.test/a\nnot one\n");
  EXPECT_EQ(call("import_addresses", {{"path", (root / "short.txt").string()}}),
            R"({"addresses":["https://videos.test/a"],"skipped":1})");
  testing::expect_outcome(call("import_addresses", {{"path", (root / "missing.txt").string()}}),
                          "Could not read the list of addresses");
}

TEST_F(Lists, JsonExportReadsBackAsTheHistory) {
  const auto items = seed(10000);
  fs::create_directories(exports);
  const auto file = exports / "history.json";
  // An existing file at the chosen path must be replaced completely; leftovers of the old text
  // would break the parse below.
  write_text_file(file, "an older export");
  ASSERT_EQ(call("export_history", {{"path", file.string()}, {"format", "json"}}), "null");
  auto read = from_json<std::vector<DownloadItem>>(Json::parse(read_text_file(file)));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, items);
  // Written beside and renamed: nothing else is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(exports), fs::directory_iterator()), 1);
}

TEST_F(Lists, CsvExportReadsBackInASpreadsheetsReader) {
  const auto items = seed(10000);
  fs::create_directories(exports);
  const auto file = exports / "history.csv";
  // The command answers the JSON text null on success, since the result is the file itself.
  ASSERT_EQ(call("export_history", {{"path", file.string()}, {"format", "csv"}}), "null");
  // Python's csv module, as strict as a spreadsheet about RFC 4180.
  auto run = run_captured("python3", {"-c",
                                      "import csv, json, sys\n"
                                      "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                      "    print(json.dumps(list(csv.reader(f, strict=True))))\n",
                                      file.string()});
  // Two failures are told apart here: python3 could not be run, or it ran and exited with an
  // error, as it does when the strict reader rejects the file.
  ASSERT_TRUE(run && run->status.success()) << (run ? run->err : run.error());
  const auto rows = Json::parse(run->out);
  // One row per record plus the header, so 10,001. A line break in a title that was not quoted
  // properly would split its row and change this count.
  ASSERT_EQ(rows.size(), items.size() + 1);
  EXPECT_EQ(rows[0],
            Json::parse(R"(["Title","Address","Status","File","Date","Quality","Format"])"));
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    const auto& row = rows[i + 1];
    SCOPED_TRACE(item.title);
    // Seeded titles start a formula only with = or @; the + and - cases are covered by the
    // HistoryCsv test. Item 2 must read back as its title with one apostrophe in front, and every
    // other title unchanged, CRLF included.
    const bool formula = item.title.starts_with('=') || item.title.starts_with('@');
    EXPECT_EQ(row[0], (formula ? "'" : "") + item.title);
    EXPECT_EQ(row[1], item.url);
    EXPECT_EQ(row[2], "complete");
    EXPECT_EQ(row[3], *item.file_path);
    EXPECT_EQ(row[4], iso_8601_utc(item.downloaded_at));
    EXPECT_EQ(row[5], "best");
    EXPECT_EQ(row[6], "mp4");
  }
}

TEST_F(Lists, ExportRefusesAnUnknownFormatAndAFolderItCannotWrite) {
  seed(3);
  testing::expect_outcome(
      call("export_history", {{"path", (root / "h.xml").string()}, {"format", "xml"}}),
      "Choose json or csv as the export format");
  // The parent folders do not exist, and the export reports that instead of creating them. Only
  // the start of the message is compared, leaving the reason after it open.
  auto missing = call("export_history",
                      {{"path", (root / "no" / "such" / "h.csv").string()}, {"format", "csv"}});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Could not export the history: ")) << missing.error();
  // Without a chooser (the host), choosing answers none.
  EXPECT_EQ(call("choose_export_file", {{"format", "csv"}}), "null");
  EXPECT_EQ(call("choose_import_file", Json::object()), "null");
  // The format is checked even when there is no chooser, so an unknown one is an error and not the
  // null of a choice that was not made.
  testing::expect_outcome(call("choose_export_file", {{"format", "xml"}}),
                          "Choose json or csv as the export format");
}

}  // namespace
}  // namespace pellora
