// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/run_folder.hpp"

#include <gtest/gtest.h>

#include <set>

#include "support/temp_dir.hpp"

namespace pellora {
namespace {

using downloads::delete_run_folder;
using downloads::move_out_finished;
using downloads::run_folder_name;

std::set<std::string> names(const std::filesystem::path& folder) {
  std::set<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    out.insert(entry.path().filename().string());
  return out;
}

TEST(RunFolder, ItsNameIsHiddenAndHoldsNoPathOrVariable) {
  EXPECT_EQ(run_folder_name("1700000000-42"), ".pellora-1700000000-42");
  EXPECT_EQ(run_folder_name("../$HOME/~x y"), ".pellora-____HOME__x_y");
}

// The finished file comes out beside the user's files under its own name,
// or a numbered one: never over a file that is already there.
TEST(RunFolder, TheFinishedFileComesOutAndNeverReplacesAFile) {
  testing::TempDir dir;
  const auto videos = dir.path() / "Money $HOME ~";
  const auto run = videos / run_folder_name("7-1");
  std::filesystem::create_directories(run / "Uploader");
  testing::write_text_file(videos / "Clip.mp4", "the user's own");
  testing::write_text_file(videos / "Clip (2).mp4", "an earlier copy");
  for (const auto* name : {"Clip.mp4", "Clip.f137.mp4.part", "Uploader/Talk.mkv"})
    testing::write_text_file(run / name, name);

  auto moved = move_out_finished(videos, "7-1", run / "Clip.mp4");
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(*moved, videos / "Clip (3).mp4");
  EXPECT_EQ(testing::read_text_file(videos / "Clip.mp4"), "the user's own");
  EXPECT_EQ(testing::read_text_file(*moved), "Clip.mp4");
  // What else the run left goes with its folder.
  EXPECT_EQ(names(videos), (std::set<std::string>{"Clip.mp4", "Clip (2).mp4", "Clip (3).mp4"}));

  // A template's own folders come out with the file.
  std::filesystem::create_directories(run / "Uploader");
  testing::write_text_file(run / "Uploader" / "Talk.mkv", "talk");
  moved = move_out_finished(videos, "7-1", run / "Uploader" / "Talk.mkv");
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(*moved, videos / "Uploader" / "Talk.mkv");
  EXPECT_FALSE(std::filesystem::exists(run));

  // A file outside the run's folder is left where it is.
  EXPECT_EQ(move_out_finished(videos, "7-1", videos / "Clip.mp4"), videos / "Clip.mp4");
  EXPECT_EQ(move_out_finished(videos, "7-1", run / ".." / "Clip.mp4"), run / ".." / "Clip.mp4");
}

TEST(RunFolder, DeletingItTakesItAllAndNeverFollowsALink) {
  testing::TempDir dir;
  const auto videos = dir.path() / "videos";
  const auto outside = dir.path() / "outside";
  const auto run = videos / run_folder_name("8-2");
  std::filesystem::create_directories(run / "deeper");
  std::filesystem::create_directories(outside);
  testing::write_text_file(outside / "precious.mp4", "keep");
  testing::write_text_file(videos / "Clip.mp4.part", "another download's");
  for (const auto* name : {"Clip.mp4.part", "Clip.f137.mp4", "deeper/Clip.en.vtt"})
    testing::write_text_file(run / name, "partial");
  std::filesystem::create_symlink(outside, run / "link-to-folder");
  std::filesystem::create_symlink(outside / "precious.mp4", run / "link-to-file");

  EXPECT_EQ(delete_run_folder(videos, "8-2"), 5u);
  EXPECT_FALSE(std::filesystem::exists(run));
  EXPECT_EQ(testing::read_text_file(outside / "precious.mp4"), "keep");
  EXPECT_EQ(names(videos), std::set<std::string>{"Clip.mp4.part"});
  EXPECT_EQ(delete_run_folder(videos, "8-2"), 0u);

  // The run folder's name as a link is not followed either.
  std::filesystem::create_symlink(outside, videos / run_folder_name("9-3"));
  EXPECT_EQ(delete_run_folder(videos, "9-3"), 0u);
  EXPECT_EQ(testing::read_text_file(outside / "precious.mp4"), "keep");
}

}  // namespace
}  // namespace pellora
