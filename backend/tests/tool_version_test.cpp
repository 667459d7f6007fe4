#include "tools/tool_version.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "core/files.hpp"
#include "support/temp_dir.hpp"

namespace pellora {
namespace {

namespace fs = std::filesystem;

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
  write(replacement, "second, longer");
  fs::rename(replacement, program);
  ask.answer = "2.0";
  EXPECT_EQ(remembered_version(program, ask.query()), "2.0");
  EXPECT_EQ(ask.asked, 2);

  // Nothing to ask about: no file.
  EXPECT_EQ(remembered_version(dir.path() / "missing", ask.query()), std::nullopt);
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
  ASSERT_EQ(::link(program.c_str(), later_run.c_str()), 0);
  ask.answer = "not asked";
  EXPECT_EQ(remembered_version(later_run, ask.query(), memo), "1.0");
  EXPECT_EQ(ask.asked, 1);

  // Rewritten in place: same inode, new size and time.
  write(program, "updated contents");
  const fs::path third_run = dir.path() / "third";
  ASSERT_EQ(::link(program.c_str(), third_run.c_str()), 0);
  ask.answer = "3.0";
  EXPECT_EQ(remembered_version(third_run, ask.query(), memo), "3.0");
  EXPECT_EQ(ask.asked, 2);

  // A damaged memo is only a miss.
  write(memo, "garbage");
  const fs::path fourth_run = dir.path() / "fourth";
  ASSERT_EQ(::link(program.c_str(), fourth_run.c_str()), 0);
  EXPECT_EQ(remembered_version(fourth_run, ask.query(), memo), "3.0");
  EXPECT_EQ(ask.asked, 3);
}

}  // namespace
}  // namespace pellora
