// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/partial_files.hpp"

#include <gtest/gtest.h>

#include <set>

#include "support/temp_dir.hpp"

namespace pellora {
namespace {

using downloads::delete_partial_files;
using downloads::is_partial_name;

TEST(PartialFiles, NamesOfTheEntrysUnfinishedFiles) {
  const std::string stem = "Clip [x1]";
  struct Case {
    std::string name;
    bool partial;
  };
  const Case cases[] = {
      {"Clip [x1].mp4.part", true},
      {"Clip [x1].mp4.ytdl", true},
      {"Clip [x1].f137.mp4.part", true},
      {"Clip [x1].f137.mp4.ytdl", true},
      {"Clip [x1].f137.mp4", true},  // a stream not yet merged
      {"Clip [x1].f251-drc.webm", true},
      {"Clip [x1].temp.mp4", true},  // the merge under way
      {"Clip [x1].mp4.part-Frag12", true},
      {"Clip [x1].mp4.part-Frag12.part", true},
      {"Clip [x1].mp4", false},  // the finished file
      {"Clip [x1].mp3", false},
      {"Clip [x1].webm", false},
      {"Clip [x1].f.mp4", false},
      {"Clip [x1]", false},
      {"Clip [x1].", false},
      {"Clip [x12].mp4.part", false},  // another video's
      {"Clip [x1]2.mp4.part", false},
      {"Other [x1].mp4.part", false},
      {"clip [x1].mp4.part", false},
      {"Clip [x1].mp4.part.txt", false},
      // Look-alikes of the user's own beside the video.
      {"Clip [x1].final.pdf", false},
      {"Clip [x1].final.pdf.part", false},
      {"Clip [x1].temp", false},
      {"Clip [x1].fr.vtt", false},
      {"Clip [x1].f137", false},
      {"Clip [x1].mp4.part-Fragment", false},
      {"Clip [x1].mp4.part-Frag", false},
      {"Clip [x1].notes.ytdl.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_partial_name(c.name, stem), c.partial);
  }
  EXPECT_FALSE(is_partial_name(".mp4.part", ""));
}

TEST(PartialFiles, OnlyTheEntrysRegularFilesInItsFolderGo) {
  testing::TempDir dir;
  const auto videos = dir.path() / "videos";
  const auto outside = dir.path() / "outside";
  std::filesystem::create_directories(videos / "Clip [x1].f1.mp4");  // a folder by that name
  std::filesystem::create_directories(outside);
  for (const auto* name : {"Clip [x1].mp4.part", "Clip [x1].f137.mp4", "Clip [x1].mp4.ytdl",
                           "Clip [x1].mp4", "Other [x2].mp4.part"})
    testing::write_text_file(videos / name, "data");
  testing::write_text_file(outside / "precious.mp4.part", "keep");
  std::filesystem::create_symlink(outside / "precious.mp4.part", videos / "Clip [x1].f2.mp4.part");
  std::filesystem::create_directories(videos / "sub");
  testing::write_text_file(videos / "sub" / "Clip [x1].mp4.part", "deeper");

  // A record whose path is not in its own download folder deletes nothing.
  EXPECT_EQ(delete_partial_files(outside, videos / "Clip [x1].mp4"), 0u);
  EXPECT_EQ(
      delete_partial_files(videos, videos / "sub" / ".." / ".." / "videos2" / "Clip [x1].mp4"), 0u);
  EXPECT_EQ(delete_partial_files(videos, videos / "Clip [x1].mp4"), 3u);

  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(videos))
    left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"Clip [x1].f1.mp4", "Clip [x1].f2.mp4.part",
                                         "Clip [x1].mp4", "Other [x2].mp4.part", "sub"}));
  EXPECT_EQ(testing::read_text_file(outside / "precious.mp4.part"), "keep");
  EXPECT_TRUE(std::filesystem::exists(videos / "sub" / "Clip [x1].mp4.part"));
}

TEST(PartialFiles, AFolderThatIsGoneDeletesNothing) {
  testing::TempDir dir;
  EXPECT_EQ(delete_partial_files(dir.path() / "gone", dir.path() / "gone" / "Clip [x1].mp4"), 0u);
  EXPECT_EQ(delete_partial_files("", "Clip [x1].mp4"), 0u);
}

}  // namespace
}  // namespace pellora
