// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/ffmpeg.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/local_server.hpp"
#include "support/temp_dir.hpp"
#include "tools/tool_version.hpp"

namespace pellora {
namespace {

using testing::ScopedEnv;
using ::testing::StartsWith;
using testing::TempDir;
using testing::write_shell_script;
using testing::write_text_file;

// Tests how ffmpeg is looked up on PATH and how its version line is read. PATH is narrowed to
// chosen folders, often holding a shell script in ffmpeg's place, and the answers of
// ffmpeg_path(), ffmpeg_status() and command_version() are compared. A script counts as ffmpeg
// only if it runs, exits with 0 and prints something. The install guide is part of the status
// whether or not ffmpeg was found.
const std::string kGuide = "On Ubuntu or Debian, run:\nsudo apt install ffmpeg";

TEST(Ffmpeg, DebiansFfmpegIsFoundByAbsolutePath) {
  // The first entry does not exist, so the search has to step over it. The test needs a real
  // ffmpeg in /usr/bin.
  ScopedEnv path("PATH", "/nonexistent:/usr/bin");
  EXPECT_EQ(ffmpeg_path(), std::filesystem::path("/usr/bin/ffmpeg"));
  auto status = ffmpeg_status();
  EXPECT_TRUE(status.installed);
  ASSERT_TRUE(status.version);
  EXPECT_THAT(*status.version, StartsWith("ffmpeg version "));
  EXPECT_EQ(status.version->find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(status.install_guide, kGuide);
}

TEST(Ffmpeg, WithoutFfmpegOnThePathNothingIsFound) {
  TempDir dir;
  std::filesystem::create_directory(dir / "empty");
  ScopedEnv path("PATH", (dir / "empty").string());
  EXPECT_EQ(ffmpeg_path(), std::nullopt);
  EXPECT_EQ(ffmpeg_status(), (DependencyStatus{false, std::nullopt, kGuide}));
  // Pins the guide's exact text: 25 characters, a line feed and 23 more make 49.
  EXPECT_EQ(kGuide.size(), 49u);
}

// A carriage return is dropped only as part of CRLF: "v1\r\n" gives "v1", while "v1\r" with no
// line feed keeps it. The invalid byte \377 becomes U+FFFD, the bytes EF BF BD. An empty first
// line still counts as installed; no standard output at all does not.
TEST(Ffmpeg, StandInsCountByTheirFirstOutputLine) {
  struct Case {
    const char* what;
    std::string script;
    std::optional<std::string> version;  // nothing: not installed
  } cases[] = {
      {"answers", "echo 'ffmpeg version 9.9'; echo 'built with gcc'\n", "ffmpeg version 9.9"},
      {"CRLF", "printf 'v1\\r\\nv2\\r\\n'\n", "v1"},
      {"no line break", "printf 'v1\\r'\n", "v1\r"},
      {"untrimmed", "printf '  v1  \\n'\n", "  v1  "},
      {"empty first line", "printf '\\nsecond\\n'\n", ""},
      {"not UTF-8", "printf 'v\\377\\n'\n", "v\xEF\xBF\xBD"},
      {"only -version is passed", "[ \"$*\" = -version ] && echo ok\n", "ok"},
      {"fails", "echo 'ffmpeg version 9.9'; exit 1\n", std::nullopt},
      {"silent", "echo 'ffmpeg version 9.9' >&2; exit 0\n", std::nullopt},
      {"killed", "echo 'ffmpeg version 9.9'; kill -KILL $$\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_shell_script(dir / "bin" / "ffmpeg", c.script);
    ScopedEnv path("PATH", (dir / "bin").string() + ":/usr/bin");
    EXPECT_EQ(command_version(dir / "bin" / "ffmpeg"), c.version);
    // A stand-in that does not answer hides nothing: the search does not go
    // on to Debian's ffmpeg further along the path.
    EXPECT_EQ(ffmpeg_path(), c.version ? std::optional(dir / "bin" / "ffmpeg") : std::nullopt);
    EXPECT_EQ(ffmpeg_status(), (DependencyStatus{c.version.has_value(), c.version, kGuide}));
  }
}

TEST(Ffmpeg, TheSearchRunsAnUnchangedFfmpegOnce) {
  TempDir dir;
  const auto runs = dir / "runs";
  const auto script = "echo run >> '" + runs.string() + "'; echo 'ffmpeg version 1'\n";
  write_shell_script(dir / "bin" / "ffmpeg", script);
  ScopedEnv path("PATH", (dir / "bin").string());
  // Each run of the script appends "run" and a line feed, 4 bytes, so the size divided by 4 is the
  // number of runs.
  const auto count = [&] { return testing::read_text_file(runs).size() / 4; };
  EXPECT_EQ(ffmpeg_path(), dir / "bin" / "ffmpeg");
  EXPECT_EQ(ffmpeg_path(), dir / "bin" / "ffmpeg");
  EXPECT_EQ(count(), 1u);
  // An FFmpeg replaced in place is asked again; one that stops working is
  // no longer handed on.
  write_shell_script(dir / "bin" / "ffmpeg", "exit 1\n" + script);
  EXPECT_EQ(ffmpeg_path(), std::nullopt);
  write_shell_script(dir / "bin" / "ffmpeg", script + "\n");
  EXPECT_EQ(ffmpeg_path(), dir / "bin" / "ffmpeg");
  // The failing script exits before it writes its mark, so the two marks are the first run and the
  // one after the last replacement.
  EXPECT_EQ(count(), 2u);
}

TEST(Ffmpeg, ARelativePathEntryStillGivesAnAbsolutePath) {
  TempDir dir;
  write_shell_script(dir / "tools" / "ffmpeg", "echo 'ffmpeg version 1'\n");
  // A file of the right name that cannot be executed, in an earlier entry, must be passed over.
  write_text_file(dir / "first" / "ffmpeg", "not executable");
  auto previous = std::filesystem::current_path();
  // Relative PATH entries are resolved against the working directory, which belongs to the whole
  // process and is therefore put back at the end.
  std::filesystem::current_path(dir.path());
  {
    ScopedEnv path("PATH", "first:tools");
    auto found = ffmpeg_path();
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->is_absolute());
    EXPECT_EQ(*found, dir / "tools" / "ffmpeg");
  }
  std::filesystem::current_path(previous);
}

TEST(Ffmpeg, TheStatusRunsFfmpegOnce) {
  TempDir dir;
  // Answers once, then fails: one run gives both the finding and the version.
  write_shell_script(dir / "bin" / "ffmpeg",
                     "[ -e \"$0.ran\" ] && exit 1; : > \"$0.ran\"; echo 'ffmpeg version 1'\n");
  ScopedEnv path("PATH", (dir / "bin").string());
  // A second run would exit with 1 and turn this into "not installed".
  EXPECT_EQ(ffmpeg_status(), (DependencyStatus{true, "ffmpeg version 1", kGuide}));
}

TEST(Ffmpeg, AMissingProgramHasNoVersion) {
  EXPECT_EQ(command_version("/nonexistent/ffmpeg"), std::nullopt);
}

}  // namespace
}  // namespace pellora
