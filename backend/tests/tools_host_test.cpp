// SPDX-License-Identifier: GPL-3.0-or-later
// The two tool commands answered through the headless host, as the page sees them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "core/process.hpp"
#include "core/sha256.hpp"
#include "core/utf8.hpp"
#include "support/host.hpp"
#include "support/local_server.hpp"
#include "support/temp_dir.hpp"
#include "tools/yt_dlp.hpp"

namespace pellora {
namespace {

using testing::answer_for;
using testing::LocalServer;
using testing::read_text_file;
using testing::Route;
using testing::run_host;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_shell_script;

// Sends JSON requests to the headless host and compares its output lines with complete expected
// answers. The fixture gives each test its own data and home folders and a local server that
// offers the system's yt-dlp with a matching checksum. run() points the host at that server, and
// what one run leaves for the next lies on disk under `managed` and beside it. Tests that place
// their own program there create its parent folder first, and the server's request log shows
// whether anything was fetched.
const std::string kBinaryPath = "/yt-dlp/yt-dlp/releases/latest/download/yt-dlp_linux";
const std::string kSumsPath = "/yt-dlp/yt-dlp/releases/latest/download/SHA2-256SUMS";

// The exit status is not looked at: a program that could not be run gives "", and output without a
// newline is returned whole, because find() then yields npos.
std::string first_stdout_line(const std::string& program, const std::string& arg) {
  auto run = run_captured(program, {arg});
  if (!run) return "";
  auto text = decode_utf8_lossy(run->out);
  return text.substr(0, text.find('\n'));
}

class ToolsThroughHost : public ::testing::Test {
 protected:
  ToolsThroughHost() : server(dir / "server") {
    const auto body = read_text_file("/usr/bin/yt-dlp");
    server.set_route(kBinaryPath, Route().with_body(body));
    // The digest is computed from the very bytes served, in the layout of sha256sum: digest, two
    // spaces, file name.
    server.set_route(kSumsPath, Route().with_body(sha256_hex(body) + "  yt-dlp_linux\n"));
  }

  std::vector<Json> run(const std::vector<std::string>& requests) {
    return run_host({"--release-host", server.origin(), "--ca-file", server.ca_file().string()},
                    requests, dir.path());
  }

  // Must stay the first member: the server and the paths below are built from it, and it is
  // destroyed last, after they are done with the folder.
  TempDir dir;
  LocalServer server;
  ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
  ScopedEnv home{"HOME", (dir / "home").string()};
  ScopedEnv path{"PATH", "/usr/bin:/bin"};
  std::filesystem::path managed = dir / "data" / "pellora" / "yt-dlp";
};

TEST_F(ToolsThroughHost, FirstStartFetchesYtDlpAndFindsFfmpeg) {
  auto lines = run({
      R"({"id":1,"cmd":"initialize_yt_dlp","args":{"checkForUpdate":false}})",
      R"({"id":2,"cmd":"get_ffmpeg_status"})",
      R"({"id":3,"cmd":"initialize_yt_dlp","args":{}})",
  });
  // Three answers; the fetch's progress arrives as events before the first.
  std::vector<Json> progress;
  // Only answers carry an "id"; a line without one is taken for an event.
  std::size_t answers = 0;
  for (const auto& line : lines) {
    if (line.contains("id")) {
      ++answers;
      // `lines` keeps the order of the output, so progress collected by now arrived before this
      // answer.
      if (line["id"] == 1) {
        EXPECT_FALSE(progress.empty()) << "the fetch's progress came late";
      }
    } else {
      ASSERT_EQ(line["event"], "tool-progress") << line.dump();
      EXPECT_EQ(line["payload"]["tool"], "yt-dlp");
      progress.push_back(line["payload"]["percent"]);
    }
  }
  EXPECT_EQ(answers, 3u);
  ASSERT_FALSE(progress.empty());
  // Sorted and without equal neighbours means strictly rising: 10, 50, 50, 100 passes the first
  // test and fails the second.
  EXPECT_TRUE(std::ranges::is_sorted(progress) &&
              std::ranges::adjacent_find(progress) == progress.end())
      << Json(progress).dump();
  EXPECT_EQ(progress.back(), 100);
  EXPECT_EQ(answer_for(lines, 1),
            (Json{{"id", 1}, {"ok", first_stdout_line("/usr/bin/yt-dlp", "--version")}}));
  Json status = {{"installed", true},
                 {"version", first_stdout_line("/usr/bin/ffmpeg", "-version")},
                 {"installGuide", "On Ubuntu or Debian, run:\nsudo apt install ffmpeg"}};
  EXPECT_EQ(answer_for(lines, 2), (Json{{"id", 2}, {"ok", status}}));
  // Request 3 sends args without checkForUpdate, so it is refused by name and not given a default.
  EXPECT_EQ(answer_for(lines, 3),
            (Json{{"id", 3},
                  {"error",
                   "invalid args `checkForUpdate` for command `initialize_yt_dlp`: command "
                   "initialize_yt_dlp missing required key checkForUpdate"}}));
  struct stat info {};
  ASSERT_EQ(::stat(managed.c_str(), &info), 0);
  // The mask keeps the setuid, setgid and sticky bits as well, so none of them may be set beside
  // 0755.
  EXPECT_EQ(info.st_mode & 07777, 0755);
  EXPECT_EQ(server.request_count(kBinaryPath), 1u);
}

// Puts three different things at the managed path in turn, a script, a real yt-dlp and a folder,
// and starts a new run for each.
TEST_F(ToolsThroughHost, APresentCopyIsUpdatedWithoutFetching) {
  std::filesystem::create_directories(managed.parent_path());
  // "-U" replaces the copy, so the version must be read afterwards.
  write_shell_script(
      managed,
      "if [ \"$1\" = -U ]; then printf '#!/bin/sh\\necho 2099.01.01\\n' > \"$0.new\"; "
      "chmod 755 \"$0.new\"; mv \"$0.new\" \"$0\"; exit 0; fi\necho 2000.01.01\n");
  auto lines = run({R"({"id":"a","cmd":"initialize_yt_dlp","args":{"checkForUpdate":true}})"});
  // The script reports 2000.01.01 until -U has replaced it, so that answer would mean the version
  // was read too early.
  EXPECT_EQ(answer_for(lines, "a"), (Json{{"id", "a"}, {"ok", "2099.01.01"}}));

  // copy_file() without options throws when the target exists, so the script has to go first.
  std::filesystem::remove(managed);
  std::filesystem::copy_file("/usr/bin/yt-dlp", managed);
  lines = run({R"({"id":"b","cmd":"initialize_yt_dlp","args":{"checkForUpdate":true}})"});
  // The failed update of this copy is answered as an error, unlike the failed name lookup in
  // AnUpdateCheckWithoutNetworkIsNoError, which still answers a version.
  EXPECT_EQ(answer_for(lines, "b"),
            (Json{{"id", "b"},
                  {"error",
                   "Unable to obtain version info; Please try again later or visit  "
                   "https://github.com/yt-dlp/yt-dlp/releases/latest"}}));

  std::filesystem::remove(managed);
  // A folder exists at the path but cannot be executed, which leaves no version to read.
  std::filesystem::create_directory(managed);
  lines = run({R"({"id":"c","cmd":"initialize_yt_dlp","args":{"checkForUpdate":false}})"});
  EXPECT_EQ(answer_for(lines, "c"),
            (Json{{"id", "c"}, {"error", "Could not read the yt-dlp version"}}));

  // Covers all three runs: whatever is present at the path, even a folder, keeps the host from
  // downloading a copy.
  EXPECT_TRUE(server.requests().empty());
}

// An update check that finds no network answers the version at hand and
// says it was offline: no error for the page to show.
TEST_F(ToolsThroughHost, AnUpdateCheckWithoutNetworkIsNoError) {
  std::filesystem::create_directories(managed.parent_path());
  // Today's yt-dlp's own words offline.
  write_shell_script(managed,
                     "if [ \"$1\" = -U ]; then echo 'ERROR: Unable to obtain version info ([Errno "
                     "-2] Name or service not known); Please try again later or visit  "
                     "https://github.com/yt-dlp/yt-dlp/releases/latest' >&2; exit 1; fi\n"
                     "echo 2026.08.19\n");
  auto lines = run({R"({"id":"a","cmd":"initialize_yt_dlp","args":{"checkForUpdate":true}})"});
  EXPECT_EQ(answer_for(lines, "a"), (Json{{"id", "a"}, {"ok", "2026.08.19"}}));
  const Json offline{{"event", "tool-offline"}, {"payload", {{"tool", "yt-dlp"}}}};
  // Whole lines are compared, so the event must have exactly this payload, and must come once.
  EXPECT_EQ(std::ranges::count(lines, offline), 1);
  EXPECT_TRUE(server.requests().empty());
}

// The version of an unchanged copy is remembered across starts, so a start
// runs no yt-dlp at all; a replaced copy is asked again.
TEST_F(ToolsThroughHost, AnUnchangedCopyIsNotRunAgainAtTheNextStart) {
  std::filesystem::create_directories(managed.parent_path());
  const auto runs = dir / "runs";
  // Writes the script beside the managed path and renames it over, so each call puts a new file
  // there in one step and never edits the old one.
  auto copy = [&](const std::string& version) {
    auto fresh = managed;
    fresh += ".new";
    // Each execution appends a line to `runs`, which makes that file a count of how often the copy
    // was started.
    write_shell_script(fresh, "echo run >> '" + runs.string() + "'\necho " + version + "\n");
    std::filesystem::rename(fresh, managed);
  };
  auto version_at_start = [&] {
    auto lines = run({R"({"id":1,"cmd":"get_app_state"})"});
    return answer_for(lines, 1)["ok"]["ytDlpVersion"];
  };
  copy("2030.01.01");
  EXPECT_EQ(version_at_start(), "2030.01.01");
  EXPECT_EQ(version_at_start(), "2030.01.01");
  // Two starts gave the version but only one ran the script; the second answer came from what was
  // remembered.
  EXPECT_EQ(read_text_file(runs), "run\n");
  EXPECT_TRUE(std::filesystem::exists(managed.parent_path() / "yt-dlp.version"));

  // The longer version text gives the new script another size too, not just other contents.
  copy("2030.02.02-longer");
  EXPECT_EQ(version_at_start(), "2030.02.02-longer");
  EXPECT_EQ(read_text_file(runs), "run\nrun\n");
}

TEST_F(ToolsThroughHost, WithoutFfmpegTheGuideIsShown) {
  // Overrides the fixture's PATH until the test body ends. The folder is never created, so no
  // ffmpeg can be found through it.
  ScopedEnv empty_path("PATH", (dir / "nothing").string());
  auto lines = run({R"({"id":1,"cmd":"get_ffmpeg_status","args":{}})"});
  Json status = {{"installed", false},
                 {"version", nullptr},
                 {"installGuide", "On Ubuntu or Debian, run:\nsudo apt install ffmpeg"}};
  EXPECT_EQ(answer_for(lines, 1), (Json{{"id", 1}, {"ok", status}}));
}

}  // namespace
}  // namespace pellora
