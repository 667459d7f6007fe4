// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "core/process.hpp"
#include "support/app_harness.hpp"

namespace pellora {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text_file;

// Starts the built pellora-host as a process of its own for each call, so the tests cover its
// reading of lines, its output and its exit status.
class HostTest : public ::testing::Test, protected testing::PrivateHome {
 protected:
  // Feeds the lines to pellora-host and returns its output lines.
  std::vector<std::string> run_host(const std::string& input) {
    write_text_file(root / "input", input);
    // The shell is there only to redirect the input. The two paths arrive as $0 and $1 and need no
    // escaping in the script, and exec puts the host in the shell's place, so the status checked
    // below is the host's own.
    auto run = run_captured(
        "/bin/sh",
        {"-c", "exec \"$0\" < \"$1\"", PELLORA_BIN_DIR "/pellora-host", (root / "input").string()});
    EXPECT_TRUE(run.has_value());
    EXPECT_TRUE(run->status.success()) << run->err;
    std::vector<std::string> lines;
    std::string_view out = run->out;
    // Splits without losing a last line that has no newline: "a\nb" gives "a" and then "b", where
    // find returns npos and the loop ends. Empty lines between others are kept as empty strings.
    while (!out.empty()) {
      auto end = out.find('\n');
      lines.emplace_back(out.substr(0, end));
      if (end == std::string_view::npos) break;
      out.remove_prefix(end + 1);
    }
    return lines;
  }
};

// Background commands answer when they are done, so answers are matched by
// the id each carries back, whatever JSON it is.
TEST_F(HostTest, AnswersEachLineWithTheSameId) {
  auto lines = run_host(
      R"({"id":"two","cmd":"save_settings","args":{"settings":{"alwaysCheckUpdates":false,"saveDirectory":"/v"}}})"
      "\n"
      R"({"id":{"n":[3]},"cmd":"get_app_state","args":{}})"
      "\n"
      R"({"id":4,"cmd":"nope"})"
      "\n");
  // Only two settings were sent, so the answer to get_app_state also pins the default of every
  // other one. A new setting or a changed default has to be entered here.
  std::vector<std::string> expected = {
      R"({"id":"two","ok":null})",
      R"({"id":{"n":[3]},"ok":{"settings":{"alwaysCheckUpdates":false,"saveDirectory":"/v","useBrowserCookies":false,"cookieBrowser":"chrome","maxConcurrentDownloads":3,"speedLimitKiB":0,"subtitleLanguages":"","embedMetadata":true,"embedThumbnail":true,"embedChapters":true,"fileNameTemplate":"%(title).180B [%(id)s].%(ext)s","language":"","ytDlpChannel":"stable","audioQuality":"best","sponsorBlock":"off","sponsorBlockCategories":["sponsor","selfpromo","interaction"],"squareAudioCover":true,"proxy":"","extraArguments":"","windowsFileNames":false,"downloadHours":null},"downloads":[],"ytDlpVersion":null,"desktopLanguage":"","watches":[]}})",
      R"({"id":4,"error":"Command nope not found"})",
  };
  // Both lists are sorted, since the order of the answers may change from run to run.
  std::ranges::sort(lines);
  std::ranges::sort(expected);
  EXPECT_EQ(lines, expected);
}

TEST_F(HostTest, BadLinesGetAnErrorAndTheHostGoesOn) {
  auto lines = run_host(
      "garbage\n"
      "[1,2]\n"
      R"({"id":7})"
      "\n"
      R"({"id":8,"cmd":5})"
      "\n"
      R"({"id":9,"cmd":"save_settings","args":{"settings":{"a":1,"a":2}}})"
      "\n"
      "\n"
      R"({"id":10,"cmd":"save_settings"})"
      "\n");
  // Seven lines go in and six answers come out: the blank line before id 10 gets none.
  ASSERT_EQ(lines.size(), 6u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    auto answer = Json::parse(lines[i]);
    EXPECT_TRUE(answer.contains("error"));
    EXPECT_FALSE(answer.contains("ok"));
  }
  // Neither "garbage" nor an array has an id to give back, so the answer carries null.
  EXPECT_EQ(Json::parse(lines[0])["id"], nullptr);
  EXPECT_EQ(Json::parse(lines[1])["id"], nullptr);
  EXPECT_EQ(Json::parse(lines[2])["id"], 7);
  EXPECT_EQ(Json::parse(lines[3])["id"], 8);
  // The repeated key sits inside the settings, two levels down, and is refused by name instead of
  // one value silently winning.
  EXPECT_NE(lines[4].find("duplicate field `a`"), std::string::npos);
  EXPECT_EQ(
      lines[5],
      R"({"id":10,"error":"invalid args `settings` for command `save_settings`: command save_settings missing required key settings"})");
}

TEST_F(HostTest, EmptyInputEndsAtOnce) { EXPECT_TRUE(run_host("").empty()); }

// G_MESSAGES_DEBUG=pellora shows each command line the host starts and each
// change of a record on standard error, in GLib's format; without it the
// error output stays empty.
TEST_F(HostTest, TheDebugSwitchShowsCommandLinesAndRecordChanges) {
  // This script ends at once without writing a file, so the download reaches its final state
  // quickly and without a network.
  write_text_file(data_dir / "yt-dlp",
                  "#!/bin/sh\n"
                  "[ \"$1\" = --version ] && echo 2025.01.01\n"
                  "exit 0\n",
                  true);
  const auto input = root / "input";
  // The URL has ? and & in it, which a shell would interpret, so the quoting in the printed
  // command line can be checked.
  write_text_file(input,
                  R"({"id":1,"cmd":"start_download","args":{"url":"https://example.com/v?a=1&b=2",)"
                  R"("options":{"quality":"best","format":"mp4"}}})"
                  "\n");
  // Returns what the host wrote to standard error. The variable is set only while the lambda runs,
  // and no value means a run without it.
  const auto run_with = [&](std::optional<std::string> domains) {
    ScopedEnv debug("G_MESSAGES_DEBUG", domains);
    auto run = run_captured(PELLORA_BIN_DIR "/pellora-host", {}, {.stdin_path = input});
    EXPECT_TRUE(run && run->status.success()) << (run ? run->err : run.error());
    return run ? run->err : "";
  };

  const std::string shown = run_with("GLib pellora");
  // MatchesRegex must fit the whole text, so a single line in another format fails the test. The +
  // asks for at least one line.
  EXPECT_THAT(shown, ::testing::MatchesRegex(
                         "(pellora-DEBUG: [0-9][0-9]:[0-9][0-9]:[0-9][0-9]\\.[0-9][0-9][0-9]: "
                         "[^\n]*\n)+"));
  EXPECT_THAT(shown, ::testing::HasSubstr("pellora-DEBUG: "));
  EXPECT_THAT(shown, ::testing::HasSubstr(": command start_download {"));
  EXPECT_THAT(shown, ::testing::HasSubstr(": run " + (data_dir / "yt-dlp").string() + " "));
  EXPECT_THAT(shown, ::testing::HasSubstr(" -- 'https://example.com/v?a=1&b=2'\n"));
  // Either end is accepted, as this test is about the log and not the result. [^\n]* keeps the
  // match within one line, so the status belongs to that same event.
  EXPECT_THAT(shown, ::testing::ContainsRegex(
                         ": download-updated [{][^\n]*\"status\":\"(complete|failed)\""));
  EXPECT_EQ(run_with(std::nullopt), "");
}

}  // namespace
}  // namespace pellora
