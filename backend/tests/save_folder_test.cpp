// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/save_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "downloads/download_engine.hpp"
#include "support/items.hpp"

namespace pellora {
namespace {

using namespace std::string_literals;

TEST(SafeFolderName, HostileTitlesStayOneFolderInsideTheSaveFolder) {
  struct Case {
    std::string title;
    std::string name;
  };
  // Twenty bytes over the limit; with one byte to a letter it is cut at exactly 180.
  const std::string long_ascii(200, 'a');
  // "ab" and 59 three-byte letters are 179 bytes; the 60th would end past 180.
  std::string long_utf8 = "ab";
  for (int i = 0; i < 70; ++i) long_utf8 += "€";
  // Slashes become underscores and leading dots and spaces go, so "../../etc" ends as "_.._etc". A
  // title with nothing left becomes "Playlist". The cut never splits a letter: after 179 bytes a
  // four-byte emoji is dropped whole, after 176 it just fits. A space left at the end by the cut
  // goes too. The s suffix keeps the nul inside its title, which would otherwise end there.
  const Case cases[] = {
      {"Best of 2024", "Best of 2024"},
      {"AC/DC live", "AC_DC live"},
      {"../../etc", "_.._etc"},
      {"..", "Playlist"},
      {".", "Playlist"},
      {"/", "_"},
      {".hidden", "hidden"},
      {"... . .x", "x"},
      {" .\u3000.dots", "dots"},
      {"a\0b"s, "a b"},
      {"line\nbreak\ttab", "line break tab"},
      {"", "Playlist"},
      {"   ", "Playlist"},
      {"\xff\xfe", "\uFFFD\uFFFD"},
      {"100% %(title)s", "100% %(title)s"},
      {"Ünïcödé 🎬 ", "Ünïcödé 🎬"},
      {long_ascii, std::string(180, 'a')},
      {long_utf8, long_utf8.substr(0, 179)},
      {std::string(179, 'a') + "🎬", std::string(179, 'a')},
      {std::string(176, 'a') + "🎬x", std::string(176, 'a') + "🎬"},
      {std::string(179, 'a') + "  " + "b", std::string(179, 'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const auto name = safe_folder_name(c.title);
    EXPECT_EQ(name, c.name);
    EXPECT_LE(name.size(), 180u);
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_EQ(name.find('\0'), std::string::npos);
    EXPECT_FALSE(name.starts_with('.'));
    EXPECT_EQ(safe_folder_name(name), name);  // a stored name reads back unchanged
  }
}

TEST(DownloadArguments, TheSubfolderIsYtDlpsWorkingFolderNeverAPathItExpands) {
  struct Case {
    std::optional<std::string> subfolder;
    std::string folder;
  };
  // No subfolder and an empty one both mean the save folder itself. Percent signs and $HOME stay
  // as literal text.
  const Case cases[] = {
      {std::nullopt, "/v"},
      {"", "/v"},
      {"Clips", "/v/Clips"},
      {"100% %(id)s", "/v/100% %(id)s"},
      {"Money $HOME ${USER} ~", "/v/Money $HOME ${USER} ~"},
      // A history file edited by hand cannot lead a resume out of the save folder.
      {"../x/..", "/v/_x_.."},
  };
  AppSettings settings{false, "/v", false, "chrome"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subfolder.value_or("(none)"));
    DownloadItem record = testing::download_item("7-1").url("https://a/1");
    record.subfolder = c.subfolder;
    EXPECT_EQ(download_folder(settings, c.subfolder), c.folder);
    // The folder is yt-dlp's working folder: the output names only the run's own.
    auto args = download_arguments(settings, {"best", "mp4"}, record, std::nullopt);
    // The option and its value are separate arguments, so the template is the element after this
    // one. The check against end() has to come before stepping to it.
    auto output = std::ranges::find(args, "--output");
    ASSERT_NE(output, args.end());
    // The same template is expected in every case: the subfolder's name never enters it, so a
    // "%(id)s" in that name is not expanded.
    EXPECT_EQ(*(output + 1), ".pellora-7-1/%(title).180B [%(id)s].%(ext)s");
  }
}

}  // namespace
}  // namespace pellora
