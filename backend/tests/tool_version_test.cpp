// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/tool_version.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "core/files.hpp"
#include "support/local_server.hpp"
#include "support/temp_dir.hpp"

namespace pellora {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_shell_script;
using testing::write_text_file;

// Checks how a tool's version is learned, remembered, parsed and compared. The memory tests hand
// remembered_version a query that counts its calls, so an unchanged count proves that the answer
// was already known. They replace, rewrite or hard-link the program file between calls to tell the
// memory of the process from the memo file. The other tests are tables of cases for the text
// helpers and for small scripts that are really run. A query points back to its CountingQuery,
// which must outlive it.
struct CountingQuery {
  int asked = 0;
  std::string answer = "1.0";
  VersionQuery query() {
    return [this](const fs::path&) -> std::optional<std::string> {
      ++asked;
      return answer;
    };
  }
};

// The temporary stream closes at the end of the statement, so the text is on disk before the next
// call. An existing file is truncated and keeps its inode, which the memo test relies on.
void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

TEST(ToolVersion, AskedOncePerFileIdentity) {
  testing::TempDir dir;
  const fs::path program = dir.path() / "tool";
  write(program, "first");
  CountingQuery ask;
  EXPECT_EQ(remembered_version(program, ask.query()), "1.0");
  EXPECT_EQ(remembered_version(program, ask.query()), "1.0");
  EXPECT_EQ(ask.asked, 1);

  // A replaced copy (new inode and size) is asked again.
  const fs::path replacement = dir.path() / "tool.new";
  // Fourteen bytes against the five of "first", so the identity differs even if both files get the
  // same time stamp.
  write(replacement, "second, longer");
  fs::rename(replacement, program);
  ask.answer = "2.0";
  EXPECT_EQ(remembered_version(program, ask.query()), "2.0");
  EXPECT_EQ(ask.asked, 2);

  // Nothing to ask about: no file.
  EXPECT_EQ(remembered_version(dir.path() / "missing", ask.query()), std::nullopt);
  // A missing file gives no version without the query being called, so the count stays at 2.
  EXPECT_EQ(ask.asked, 2);
}

TEST(ToolVersion, UnlearnedVersionIsAskedAgain) {
  testing::TempDir dir;
  const fs::path program = dir.path() / "tool";
  write(program, "x");
  int asked = 0;
  auto failing = [&](const fs::path&) -> std::optional<std::string> {
    ++asked;
    return std::nullopt;
  };
  // A failed query must not be remembered: both calls ask, which makes 2, and neither leaves a
  // memo that a later run could take for an answer.
  EXPECT_EQ(remembered_version(program, failing, dir.path() / "memo"), std::nullopt);
  EXPECT_EQ(remembered_version(program, failing, dir.path() / "memo"), std::nullopt);
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(path_exists(dir.path() / "memo"));
}

// A second path to the same file stands for a later run of the program: its
// memory is empty, but the memo file still knows the identity.
TEST(ToolVersion, MemoFileAnswersAcrossRunsUntilTheFileChanges) {
  testing::TempDir dir;
  const fs::path program = dir.path() / "tool";
  const fs::path memo = dir.path() / "tool.version";
  write(program, "first");
  CountingQuery ask;
  EXPECT_EQ(remembered_version(program, ask.query(), memo), "1.0");
  ASSERT_TRUE(path_exists(memo));

  const fs::path later_run = dir.path() / "same-tool";
  // The hard link is a new name for the same inode and leaves size and modification time alone.
  // Only the path is unknown to the process.
  ASSERT_EQ(::link(program.c_str(), later_run.c_str()), 0);
  // If the query ran after all, this text would come back in place of "1.0".
  ask.answer = "not asked";
  EXPECT_EQ(remembered_version(later_run, ask.query(), memo), "1.0");
  EXPECT_EQ(ask.asked, 1);

  // Rewritten in place: same inode, new size and time.
  write(program, "updated contents");
  const fs::path third_run = dir.path() / "third";
  // Another new path, so that nothing remembered for the earlier two can answer.
  ASSERT_EQ(::link(program.c_str(), third_run.c_str()), 0);
  ask.answer = "3.0";
  EXPECT_EQ(remembered_version(third_run, ask.query(), memo), "3.0");
  EXPECT_EQ(ask.asked, 2);

  // A damaged memo is only a miss.
  write(memo, "garbage");
  const fs::path fourth_run = dir.path() / "fourth";
  ASSERT_EQ(::link(program.c_str(), fourth_run.c_str()), 0);
  // The query would still say "3.0" here, so the version alone cannot show where the answer came
  // from. The count can: 1 for the first file, 2 after the rewrite, 3 after the damage.
  EXPECT_EQ(remembered_version(fourth_run, ask.query(), memo), "3.0");
  EXPECT_EQ(ask.asked, 3);
}

TEST(ToolVersion, TokenIsTheFirstWordThatStartsWithADigit) {
  // A "v" directly before a digit is dropped, so "v20.20.2" gives "20.20.2". In "version v" no
  // digit follows, so there is no token at all.
  struct Case {
    const char* line;
    std::optional<std::string> token;
  } cases[] = {
      {"deno 2.9.6 (stable, release, x86_64-unknown-linux-gnu)", "2.9.6"},
      {"v20.20.2", "20.20.2"},
      {"2025.11.12", "2025.11.12"},
      {"node  v22.1.0", "22.1.0"},
      {"version v", std::nullopt},
      {"nightly build", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(version_token(c.line), c.token);
  }
}

TEST(ToolVersion, ComparedNumberByNumber) {
  // The first differing number decides: for 2.2.12 against 2.3.0 that is 2 against 3, and the 12
  // no longer counts. Missing numbers count as zero, so "22" satisfies "22.0.0", and a further
  // number, as in 2025.11.12.232923, does no harm. Dashes separate like dots, and text without a
  // number is never enough.
  struct Case {
    const char* version;
    const char* minimum;
    bool enough;
  } cases[] = {
      {"2.9.6", "2.3.0", true},
      {"2.3.0", "2.3.0", true},
      {"2.2.12", "2.3.0", false},
      {"20.20.2", "22.0.0", false},
      {"22.1.0", "22.0.0", true},
      {"22", "22.0.0", true},
      {"2023-12-09", "2023-12-09", true},
      {"2023-11-30", "2023-12-09", false},
      {"2026.08.19", "2025.11.12", true},
      {"2025.11.12.232923", "2025.11.12", true},
      {"2025.11.11.235959", "2025.11.12", false},
      {"2023.03.04", "2025.11.12", false},
      {"", "2.3.0", false},
      {"nightly", "2.3.0", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(version_at_least(c.version, c.minimum), c.enough)
        << c.version << " against " << c.minimum;
}

TEST(ToolVersion, InstalledVersionIsTheTrimmedOutputOfASuccessfulRun) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  // Written without the executable flag, so this script exists but cannot be started.
  write_text_file(dir / "plain", "echo 1\n");
  // An empty version and no version differ: a successful run that prints nothing gives "", while a
  // failing run gives nothing even though it printed a date. The "argument" script succeeds only
  // when its whole argument list is "--version".
  struct Case {
    const char* what;
    std::optional<std::string> script;  // nothing: use the path as it is
    std::filesystem::path path;
    std::optional<std::string> version;
  } cases[] = {
      {"padded", "printf ' \\t2024.01.01 \\r\\n\\n'\n", dir / "a", "2024.01.01"},
      {"empty output", "exit 0\n", dir / "b", ""},
      {"failure", "echo 2024.01.01; exit 1\n", dir / "c", std::nullopt},
      {"argument", "[ \"$*\" = --version ] && echo ok\n", dir / "d", "ok"},
      {"missing", std::nullopt, dir / "missing", std::nullopt},
      {"folder", std::nullopt, dir / "folder", std::nullopt},
      {"not executable", std::nullopt, dir / "plain", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.script) write_shell_script(c.path, *c.script);
    EXPECT_EQ(installed_version(c.path), c.version);
  }
}

TEST(ToolVersion, WithoutRunningKnowsOnlyWhatWasLearned) {
  testing::TempDir dir;
  const fs::path program = dir.path() / "tool";
  const fs::path memo = dir.path() / "tool.version";
  // The file is there, but its version can only be learned by running it.
  const VersionAtHand needs_run{.needs_run = true, .version = std::nullopt};
  const VersionAtHand learned{.needs_run = false, .version = "1.0"};
  EXPECT_EQ(version_known_without_running(dir.path() / "missing", memo), VersionAtHand{});
  write(program, "x");
  EXPECT_EQ(version_known_without_running(program, memo), needs_run);
  EXPECT_EQ(version_known_without_running(program), needs_run);
  CountingQuery ask;
  // This one query fills both the memory and the memo file, so the checks below need no run.
  ASSERT_EQ(remembered_version(program, ask.query(), memo), "1.0");
  EXPECT_EQ(version_known_without_running(program, memo), learned);

  // A later run of the program: only the memo file knows.
  const fs::path later_run = dir.path() / "same-tool";
  ASSERT_EQ(::link(program.c_str(), later_run.c_str()), 0);
  EXPECT_EQ(version_known_without_running(later_run, memo), learned);
  EXPECT_EQ(ask.asked, 1);
}

}  // namespace
}  // namespace pellora
