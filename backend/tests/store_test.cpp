// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "downloads/app_state.hpp"
#include "store/data_folder_claim.hpp"
#include "support/app_harness.hpp"
#include "support/expect_outcome.hpp"
#include "support/items.hpp"

namespace pellora {
namespace {

using testing::read_text_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text_file;

// Each test gets a fresh fixture. The root and data_dir paths come from the PrivateHome base, and
// since the inheritance is protected, the classes that TEST_F derives from Store can use them
// directly.
class Store : public ::testing::Test, protected testing::PrivateHome {
 protected:
  // The download time is fixed, so two entries built from the same id compare equal. The history
  // tests count on this when they build their expected lists anew instead of keeping the ones they
  // wrote.
  static DownloadItem item(std::string id) {
    return testing::download_item(std::move(id)).downloaded_at(100);
  }

  // The names are sorted because a directory iterator gives them in no set order. Sorting also
  // puts "downloads.json" ahead of "downloads.json.unreadable-…", since a prefix sorts before the
  // longer name. The folder has to exist, or the iterator throws.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(data_dir))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(Store, DataFolderFollowsXdgThenHome) {
  EXPECT_EQ(data_folder(), root / "data" / "pellora");
  {
    // The XDG base directory rules accept absolute paths alone, so a relative value counts as
    // unset and the folder under HOME is taken. The inner block limits the override to this one
    // check.
    ScopedEnv relative{"XDG_DATA_HOME", "relative/path"};
    EXPECT_EQ(data_folder(), root / "home" / ".local/share" / "pellora");
  }
  {
    ScopedEnv unset{"XDG_DATA_HOME", std::nullopt};
    EXPECT_EQ(data_folder(), root / "home" / ".local/share" / "pellora");
  }
}

// Without a home the data folder is the user's runtime folder when nobody
// else can reach it, and otherwise none at all: never a shared folder.
TEST_F(Store, DataFolderWithoutAHomeIsPrivateOrNone) {
  const auto runtime = root / "run" / "user";
  std::filesystem::create_directories(runtime);
  // Sets the permission bits at the moment it is called and hands back the folder, so a case can
  // state its mode in the same expression that builds its UserFolders.
  const auto mode = [&](unsigned bits) {
    ::chmod(runtime.c_str(), bits);
    return std::optional(runtime);
  };
  struct Case {
    const char* what;
    // A function and not a finished value, because the cases share one runtime folder. Built while
    // the table is filled in, they would all meet the mode set last, 0701, and the private case
    // with 0700 would find no folder.
    std::function<UserFolders()> folders;
    std::filesystem::path expected;
  } cases[] = {
      {"data home first",
       [&] {
         return UserFolders{root / "d", root / "h", mode(0700)};
       },
       root / "d" / "pellora"},
      {"then home",
       [&] {
         return UserFolders{std::nullopt, root / "h", mode(0700)};
       },
       root / "h" / ".local/share" / "pellora"},
      {"private runtime folder",
       [&] {
         return UserFolders{std::nullopt, std::nullopt, mode(0700)};
       },
       runtime / "pellora"},
      {"group may enter",
       [&] {
         // 0750 gives nothing to others, yet the group's read and enter bits are enough to rule
         // the folder out. The next case does the same with a single enter bit for others, 0701.
         return UserFolders{std::nullopt, std::nullopt, mode(0750)};
       },
       {}},
      {"others may enter",
       [&] {
         return UserFolders{std::nullopt, std::nullopt, mode(0701)};
       },
       {}},
      {"missing runtime folder",
       [&] {
         return UserFolders{std::nullopt, std::nullopt, root / "missing"};
       },
       {}},
      {"a file as runtime folder",
       [&] {
         // Mode 0600 has no bits for group or others, so a look at the permissions alone would let
         // this path through. It has to be refused for not being a folder.
         write_text_file(root / "file", "");
         ::chmod((root / "file").c_str(), 0600);
         return UserFolders{std::nullopt, std::nullopt, root / "file"};
       },
       {}},
      {"nothing at all", [] { return UserFolders{}; }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(data_folder(c.folders()), c.expected);
  }
  {
    ScopedEnv unset{"XDG_DATA_HOME", std::nullopt};
    ScopedEnv runtime_dir{"XDG_RUNTIME_DIR", runtime.string()};
    // This covers the step the table leaves out: the cases build UserFolders by hand, while here
    // the runtime folder has to arrive from the environment.
    EXPECT_EQ(user_folders().runtime_dir, runtime);
  }
  // An empty path is what data_folder gives when there is no private place, as the last five cases
  // expect. The claim has to turn it into a message for the user and not try to use it as a path.
  auto claim = claim_data_folder({});
  ASSERT_FALSE(claim);
  EXPECT_EQ(claim.error(),
            "Pellora has no folder for its data: set HOME or XDG_DATA_HOME to a folder of yours");
}

TEST_F(Store, TheDataFolderAndItsMissingParentsAreTheUsersAlone) {
  struct Case {
    const char* what;
    std::function<std::expected<void, std::string>()> write;
  } cases[] = {
      {"settings",
       [&] {
         // The positional values are, in order, always_check_updates, save_directory,
         // use_browser_cookies and cookie_browser. The fields after them keep their defaults, here
         // and in the other tests that write settings this way.
         return save_settings(data_dir, {true, "/v", false, "chrome"});
       }},
      {"history", [&] { return persist_downloads(data_dir, {item("1")}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing the parent as well makes the write under test create both levels. Otherwise the
    // second case would find the folders left by the first and prove nothing about history.
    std::filesystem::remove_all(root / "data");
    ASSERT_TRUE(c.write());
    for (const auto& folder : {root / "data", data_dir}) {
      struct stat info {};
      ASSERT_EQ(::stat(folder.c_str(), &info), 0);
      // The mask 07777 keeps the set-id and sticky bits in the comparison too, so the mode must be
      // exactly 0700 and not merely lack access for others.
      EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
    }
  }
}

TEST_F(Store, DefaultsWithoutFilesCreateNothing) {
  auto settings = load_settings(data_dir);
  EXPECT_TRUE(settings.always_check_updates);
  EXPECT_FALSE(settings.use_browser_cookies);
  EXPECT_EQ(settings.cookie_browser, "chrome");
  EXPECT_EQ(settings.save_directory, (root / "home").string());
  EXPECT_TRUE(read_history(data_dir).empty());
  // The parent of data_dir is checked, because reading must create neither level. Both
  // load_settings and read_history have run by now.
  EXPECT_FALSE(std::filesystem::exists(root / "data"));
}

TEST_F(Store, DefaultSaveFolderComesFromUserDirs) {
  // $HOME inside the value has to be expanded: with HOME at root/home the result is
  // root/home/Téléchargements. The comment line and the desktop entry before it must be passed
  // over.
  write_text_file(
      root / "config" / "user-dirs.dirs",
      "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n");
  EXPECT_EQ(load_settings(data_dir).save_directory, (root / "home" / "Téléchargements").string());
  // An absolute path is taken as it stands. Since the file changes between two loads in one
  // process, this also shows that the folder is looked up again on each load.
  write_text_file(root / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/srv/dl\"\n");
  EXPECT_EQ(load_settings(data_dir).save_directory, "/srv/dl");
}

TEST_F(Store, DefaultSaveFolderReplacesInvalidUtf8) {
  // The literal is split because a hex escape takes in every hex digit that follows: written as
  // one, \xffd would be a single escape and not the byte ff followed by the letter d.
  ScopedEnv odd_home{"HOME",
                     "/home/b\xff"
                     "d"};
  // The one invalid byte becomes U+FFFD, whose UTF-8 form is EF BF BD, and the letters around it
  // stay. The result is valid UTF-8 and can be stored as JSON text.
  EXPECT_EQ(load_settings(data_dir).save_directory,
            "/home/b\xEF\xBF\xBD"
            "d");
}

TEST_F(Store, UnreadableSettingsGiveDefaultsAndStayUntouched) {
  // alwaysCheckUpdates and saveDirectory are both required, so the first two cases fail for a
  // missing key. The last two are complete but name a key twice or hold a byte that is not UTF-8;
  // either refuses the whole file, so the false in them must not show up in the result.
  const std::string cases[] = {
      "{}",
      "{\"alwaysCheckUpdates\":false}",
      "not json",
      "",
      "{\"alwaysCheckUpdates\":false,\"saveDirectory\":\"/x\",\"saveDirectory\":\"/y\"}",
      "{\"alwaysCheckUpdates\":false,\"saveDirectory\":\"/x\xff\"}",
  };
  for (const auto& contents : cases) {
    SCOPED_TRACE(contents);
    write_text_file(data_dir / "settings.json", contents);
    EXPECT_EQ(load_settings(data_dir), default_settings());
    // Loading must not rewrite a file it could not read, so that whatever the user had in it can
    // still be recovered.
    EXPECT_EQ(read_text_file(data_dir / "settings.json"), contents);
  }
}

TEST_F(Store, PartialSettingsTakeDefaultsForOptionalKeys) {
  write_text_file(data_dir / "settings.json",
                  R"({"alwaysCheckUpdates":false,"saveDirectory":"/v"})");
  // Neither value in the file is the default, so the comparison shows that the file was really
  // read and that the missing keys were filled in around it.
  EXPECT_EQ(load_settings(data_dir), (AppSettings{false, "/v", false, "chrome"}));
}

TEST_F(Store, SaveSettingsWritesPrettyFileAndReplacesIt) {
  ASSERT_TRUE(save_settings(data_dir, {false, "/videos", true, "firefox"}));
  // The whole text is compared, which pins the key order, the two-space indent and the missing
  // newline at the end. A new setting or a changed default has to be entered here as well.
  EXPECT_EQ(
      read_text_file(data_dir / "settings.json"),
      "{\n  \"alwaysCheckUpdates\": false,\n  \"saveDirectory\": \"/videos\",\n"
      "  \"useBrowserCookies\": true,\n  \"cookieBrowser\": \"firefox\",\n"
      "  \"maxConcurrentDownloads\": 3,\n  \"speedLimitKiB\": 0,\n"
      "  \"subtitleLanguages\": \"\",\n  \"embedMetadata\": true,\n"
      "  \"embedThumbnail\": true,\n  \"embedChapters\": true,\n"
      "  \"fileNameTemplate\": \"%(title).180B [%(id)s].%(ext)s\",\n"
      "  \"language\": \"\",\n  \"ytDlpChannel\": \"stable\",\n  \"audioQuality\": \"best\",\n"
      "  \"sponsorBlock\": \"off\",\n  \"sponsorBlockCategories\": [\n"
      "    \"sponsor\",\n    \"selfpromo\",\n    \"interaction\"\n  ],\n"
      "  \"squareAudioCover\": true,\n  \"proxy\": \"\",\n  \"extraArguments\": \"\",\n"
      "  \"windowsFileNames\": false,\n"
      "  \"downloadHours\": null\n}");
  ASSERT_TRUE(save_settings(data_dir, {true, "/v2", false, "brave"}));
  EXPECT_EQ(load_settings(data_dir), (AppSettings{true, "/v2", false, "brave"}));
  EXPECT_EQ(files(), std::vector<std::string>{"settings.json"});  // no temporary left
}

TEST_F(Store, SaveSettingsRefusesUnknownBrowsersWhateverTheSwitch) {
  ASSERT_TRUE(save_settings(data_dir, {true, "/v", false, "chrome"}));
  const std::string before = read_text_file(data_dir / "settings.json");
  for (const char* browser : {"Chrome", "netscape", "", "chrome "}) {
    // The browser is checked even with cookies switched off. Otherwise a bad name could be stored
    // now and take effect once the switch is turned on.
    for (bool use : {true, false}) {
      SCOPED_TRACE(browser);
      // The folder and the update switch differ from the saved ones, so a write that slipped
      // through before the refusal would show in the comparison with the earlier file.
      auto saved = save_settings(data_dir, {false, "/other", use, browser});
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error(), "Unsupported cookie browser");
    }
  }
  EXPECT_EQ(read_text_file(data_dir / "settings.json"), before);
  for (const char* browser :
       {"brave", "chrome", "chromium", "edge", "firefox", "opera", "safari", "vivaldi"})
    EXPECT_TRUE(save_settings(data_dir, {true, "/v", true, browser})) << browser;
}

TEST_F(Store, TheReleaseChannelIsStableOrNightly) {
  AppSettings settings{true, "/v", false, "chrome"};
  for (const char* channel : {"stable", "nightly"}) {
    settings.yt_dlp_channel = channel;
    ASSERT_TRUE(save_settings(data_dir, settings)) << channel;
    EXPECT_EQ(load_settings(data_dir).yt_dlp_channel, channel);
  }
  const std::string before = read_text_file(data_dir / "settings.json");
  // The match is exact: another case, a trailing space and an empty text are refused just like an
  // unknown name or a value shaped like an option.
  for (const char* channel : {"", "Nightly", "master", "--update-to", "stable "}) {
    SCOPED_TRACE(channel);
    settings.yt_dlp_channel = channel;
    auto saved = save_settings(data_dir, settings);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Choose stable or nightly");
  }
  EXPECT_EQ(read_text_file(data_dir / "settings.json"), before);
  // Older files read as stable; one edited by hand to anything else, too.
  write_text_file(data_dir / "settings.json",
                  R"({"alwaysCheckUpdates":true,"saveDirectory":"/v"})");
  EXPECT_EQ(load_settings(data_dir).yt_dlp_channel, "stable");
  write_text_file(data_dir / "settings.json",
                  R"({"alwaysCheckUpdates":true,"saveDirectory":"/v","ytDlpChannel":"beta"})");
  EXPECT_EQ(load_settings(data_dir).yt_dlp_channel, "stable");
}

TEST_F(Store, OutputChoicesAreReadWithTheirDefaultsAndInOrder) {
  write_text_file(data_dir / "settings.json",
                  R"({"alwaysCheckUpdates":false,"saveDirectory":"/v","embedThumbnail":false,)"
                  R"("fileNameTemplate":"%(title)s.%(ext)s","speedLimitKiB":5})");
  AppSettings expected{false, "/v", false, "chrome"};
  expected.speed_limit_kib = 5;
  expected.embed_thumbnail = false;
  expected.file_name_template = "%(title)s.%(ext)s";
  EXPECT_EQ(load_settings(data_dir), expected);
  // A wrong type fails the whole file, as for every other key.
  write_text_file(data_dir / "settings.json",
                  R"({"alwaysCheckUpdates":false,"saveDirectory":"/v","embedChapters":"yes"})");
  // The file names /v, so getting the default folder back shows that the well-formed keys were
  // dropped too. A value of the right type that is not an offered one is treated differently: it
  // alone falls back.
  EXPECT_EQ(load_settings(data_dir).save_directory, default_settings().save_directory);
}

TEST_F(Store, DownloadHoursAreTwoDifferentTimesOfDayOrNone) {
  const std::string refused = "Enter the hours as 01:00 to 07:00";
  struct Case {
    const char* hours;  // the JSON value as the page sends it
    std::string error;  // empty when saved
  };
  // A time has two digits on each side of the colon and runs from 00:00 to 23:59. The end may lie
  // before the start, as in 22:30 to 02:00, which passes midnight, but equal times are refused.
  const Case cases[] = {
      {"null", ""},
      {R"({"from":"01:00","to":"07:00"})", ""},
      {R"({"from":"22:30","to":"02:00"})", ""},
      {R"({"from":"00:00","to":"23:59"})", ""},
      {R"({"from":"1:00","to":"07:00"})", refused},
      {R"({"from":"24:00","to":"07:00"})", refused},
      {R"({"from":"01:60","to":"07:00"})", refused},
      {R"({"from":"01:00","to":"01:00"})", refused},
      {R"({"from":"01:00 ","to":"07:00"})", refused},
      {R"({"from":"01.00","to":"07:00"})", refused},
      {R"({"from":"01:00"})", refused},
      {R"({"from":1,"to":7})", refused},
      {R"({})", refused},
      {R"("01:00 to 07:00")", refused},
      {"5", refused},
      {"[]", refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hours);
    // The value is pasted in as raw JSON, so 5, [] and null arrive as a number, a list and a null
    // and not as text.
    auto json = Json::parse(std::string(R"({"alwaysCheckUpdates":true,"saveDirectory":"/v",)") +
                            R"("downloadHours":)" + c.hours + "}");
    auto settings = from_json<AppSettings>(json);
    // Parsing must succeed even for the refused shapes: 5 gets through from_json, and it is
    // save_settings that turns it down with a message the user can act on.
    ASSERT_TRUE(settings) << settings.error();
    auto saved = save_settings(data_dir, *settings);
    testing::expect_outcome(saved, c.error);
    if (saved) {
      EXPECT_EQ(load_settings(data_dir), *settings);
    }
    // One written by hand is read as any time.
    write_text_file(data_dir / "settings.json", json.dump());
    // The file now holds this JSON whether or not the save went through, so the reading side is
    // checked for itself. For 24:00 to 07:00 the result is no hours at all, while an accepted pair
    // comes back unchanged.
    EXPECT_EQ(load_settings(data_dir).download_hours,
              c.error.empty() ? settings->download_hours : std::nullopt);
  }
}

TEST_F(Store, SaveSettingsChecksSubtitleLanguagesAndTheFileName) {
  const std::string languages = "Enter language codes separated by commas, or all";
  const std::string name = "The file name must end with .%(ext)s and stay inside the save folder";
  struct Case {
    std::string subtitles;
    std::string file_name;
    std::string error;  // empty when saved
  };
  // In a language list .* may follow a code once, so de.* passes, while .* alone and en.*.* do
  // not. In a file name, two dots are refused as a whole path part, as in ../x, but may begin a
  // longer name such as ..name. The name also has to end in .%(ext)s itself, so a slash after it
  // is refused.
  const Case cases[] = {
      {"", "%(title).180B [%(id)s].%(ext)s", ""},
      {"all", "%(title)s/%(id)s.%(ext)s", ""},
      {"en", "%(uploader)s/%(upload_date>%Y)s/%(title)s.%(ext)s", ""},
      {"de.*,en,pt-BR,zh_Hans,-live_chat", "..name.%(ext)s", ""},
      {"all,-live_chat", "x.%(ext)s", ""},
      {"en,", "x.%(ext)s", languages},
      {",en", "x.%(ext)s", languages},
      {"en, de", "x.%(ext)s", languages},
      {".*", "x.%(ext)s", languages},
      {"en.*.*", "x.%(ext)s", languages},
      {"en;de", "x.%(ext)s", languages},
      {"é", "x.%(ext)s", languages},
      {"en", "", name},
      {"en", "/tmp/%(title)s.%(ext)s", name},
      {"en", "../%(title)s.%(ext)s", name},
      {"en", "a/../../%(title)s.%(ext)s", name},
      {"en", "a/..", name},
      {"en", "%(title)s", name},
      {"en", "%(title)s.mp4", name},
      {"en", "%(title)s.%(ext)s/", name},
      {"en", "-x.%(ext)s", "The file name must not begin with -"},
      // The languages are checked first.
      {"en de", "", languages},
  };
  ASSERT_TRUE(save_settings(data_dir, {true, "/v", false, "chrome"}));
  const std::string before = read_text_file(data_dir / "settings.json");
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.subtitles + "' '" + c.file_name + "'");
    AppSettings settings{true, "/v", false, "chrome"};
    settings.subtitle_languages = c.subtitles;
    settings.file_name_template = c.file_name;
    auto saved = save_settings(data_dir, settings);
    testing::expect_outcome(saved, c.error);
    if (saved) {
      EXPECT_EQ(load_settings(data_dir), settings);
      // An accepted case has changed the file, so the starting settings are written back. The
      // comparison below then holds for accepted and refused cases alike.
      ASSERT_TRUE(save_settings(data_dir, {true, "/v", false, "chrome"}));
    }
    EXPECT_EQ(read_text_file(data_dir / "settings.json"), before);
  }
}

// settings.json and downloads.json can be edited by anyone who can write
// them, and these values reach yt-dlp's command line: they are checked as
// the page's are, and one that fails is read as its default.
TEST_F(Store, OptionShapedValuesAreRefusedAndReadAsTheirDefaults) {
  const std::string languages = "Enter language codes separated by commas, or all";
  const std::string name = "The file name must not begin with -";
  const std::string browser = "Unsupported cookie browser";
  struct Case {
    const char* key;  // in settings.json
    std::string value;
    std::string error;
  };
  // A minus is allowed in front of a later language, as in en,-live_chat, but not at the very
  // start, where the whole value would look like an option. It also needs a code after it, so en,-
  // and en,-.* fail.
  const Case cases[] = {
      {"subtitleLanguages", "--exec", languages},
      {"subtitleLanguages", "--exec=touch /tmp/x", languages},
      {"subtitleLanguages", "-en", languages},
      {"subtitleLanguages", "-", languages},
      {"subtitleLanguages", "en,--exec", languages},
      {"subtitleLanguages", "en,-", languages},
      {"subtitleLanguages", "en,-.*", languages},
      {"subtitleLanguages", "en\n--exec", languages},
      {"subtitleLanguages", "_en", languages},
      {"fileNameTemplate", "--exec=x.%(ext)s", name},
      {"fileNameTemplate", "-o.%(ext)s", name},
      {"fileNameTemplate", "/tmp/x.%(ext)s",
       "The file name must end with .%(ext)s and stay inside the save folder"},
      {"cookieBrowser", "--exec", browser},
      {"cookieBrowser", "-chrome", browser},
      {"cookieBrowser", "firefox:--exec", browser},
      {"cookieBrowser", "chrome+gnomekeyring:/home/u/.config/x", browser},
      {"proxy", "--exec", "Enter a proxy address such as socks5://127.0.0.1:1080"},
      {"proxy", "http://127.0.0.1:8080 --exec x",
       "Enter a proxy address such as socks5://127.0.0.1:1080"},
      {"extraArguments", "--exec 'touch x'", "Pellora sets this option itself: --exec"},
      {"extraArguments", "-o /tmp/x", "Pellora sets this option itself: -o"},
      {"extraArguments", "--retries '3", "Check the quotes in the extra options"},
  };
  // The folder /v and the cookie switch turned on differ from the built-in defaults. A load that
  // equals these settings therefore shows that the one bad value was replaced and the rest of the
  // file kept.
  const AppSettings defaults{true, "/v", true, "chrome"};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " '" + c.value + "'");
    Json json = Json::parse(to_json(defaults));
    // Setting the value by its JSON key lets one table cover different fields. It also takes the
    // route of a file or a page message: from_json accepts the text, and the checks come on saving
    // and on loading.
    json[c.key] = c.value;
    auto settings = from_json<AppSettings>(json);
    ASSERT_TRUE(settings);
    testing::expect_outcome(save_settings(data_dir, *settings), c.error);
    write_text_file(data_dir / "settings.json", json.dump());
    EXPECT_EQ(load_settings(data_dir), defaults);
  }

  // An entry keeps the choices it started with, unless they fail the same checks.
  auto hostile = item("1-1");
  hostile.subtitle_languages = "--exec";
  hostile.file_name_template = "-o.%(ext)s";
  auto kept = item("1-2");
  kept.subtitle_languages = "en,-live_chat";
  kept.file_name_template = "%(id)s.%(ext)s";
  auto old = item("1-3");
  write_text_file(data_dir / "downloads.json", to_json(std::vector{hostile, kept, old}));
  // Just the two failing fields are reset. The entry itself stays in the list at its place, so a
  // bad option does not cost the user a record of a download.
  auto checked = hostile;
  checked.subtitle_languages = "";
  checked.file_name_template = default_file_name_template();
  EXPECT_EQ(read_history(data_dir), (std::vector{checked, kept, old}));
  // The full reader, which takes a key the quick one does not know, checks the same.
  Json list = Json::parse(to_json(std::vector{hostile, kept, old}));
  // The unknown key makes the quick reader give way to the full one. The expected list is the same
  // as before, so the key is ignored and does not make the history unreadable.
  list[0]["keyOfALaterVersion"] = true;
  write_text_file(data_dir / "downloads.json", list.dump());
  EXPECT_EQ(read_history(data_dir), (std::vector{checked, kept, old}));
}

// Each value reaches yt-dlp's command line: only the offered ones are
// saved, and one edited into the file is read as its default.
TEST_F(Store, AudioQualityAndSponsorBlockTakeTheirVocabularyOnly) {
  const std::string quality = "Unsupported audio quality";
  const std::string mode = "Unsupported SponsorBlock choice";
  struct Case {
    const char* key;
    // A JSON value and not a string, because the categories are a list while the other two keys
    // hold text.
    Json value;
    std::string error;  // "" when saved
  };
  // The texts must match exactly: 320 is offered but 320K is not. An empty category list is a
  // valid choice and must not be replaced by the default three. Names joined in one element, as in
  // "sponsor,intro", count as one unknown category, and the message names the element that failed.
  const Case cases[] = {
      {"audioQuality", "best", ""},
      {"audioQuality", "320", ""},
      {"audioQuality", "256", ""},
      {"audioQuality", "192", ""},
      {"audioQuality", "128", ""},
      {"audioQuality", "64", quality},
      {"audioQuality", "320K", quality},
      {"audioQuality", "--exec", quality},
      {"audioQuality", "", quality},
      {"sponsorBlock", "off", ""},
      {"sponsorBlock", "mark", ""},
      {"sponsorBlock", "remove", ""},
      {"sponsorBlock", "Remove", mode},
      {"sponsorBlock", "--exec", mode},
      {"sponsorBlockCategories", Json::array(), ""},
      {"sponsorBlockCategories",
       Json::array({"sponsor", "intro", "outro", "selfpromo", "preview", "filler", "interaction",
                    "music_offtopic"}),
       ""},
      {"sponsorBlockCategories", Json::array({"sponsor", "poi_highlight"}),
       "Unknown SponsorBlock category: poi_highlight"},
      {"sponsorBlockCategories", Json::array({"Sponsor"}),
       "Unknown SponsorBlock category: Sponsor"},
      {"sponsorBlockCategories", Json::array({"sponsor,intro"}),
       "Unknown SponsorBlock category: sponsor,intro"},
      {"sponsorBlockCategories", Json::array({"--exec"}), "Unknown SponsorBlock category: --exec"},
  };
  const AppSettings defaults{true, "/v", false, "chrome"};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.value.dump());
    Json json = Json::parse(to_json(defaults));
    json[c.key] = c.value;
    auto settings = from_json<AppSettings>(json);
    ASSERT_TRUE(settings);
    testing::expect_outcome(save_settings(data_dir, *settings), c.error);
    write_text_file(data_dir / "settings.json", json.dump());
    // An accepted value has to survive a load from the file written by hand; a refused one gives
    // the settings the case started from, with /v still in place.
    EXPECT_EQ(load_settings(data_dir), c.error.empty() ? *settings : defaults);
  }
  // Older files read with the defaults.
  write_text_file(data_dir / "settings.json",
                  R"({"alwaysCheckUpdates":false,"saveDirectory":"/v"})");
  const auto read = load_settings(data_dir);
  EXPECT_EQ(read.audio_quality, "best");
  EXPECT_EQ(read.sponsor_block, "off");
  EXPECT_EQ(read.sponsor_block_categories,
            (std::vector<std::string>{"sponsor", "selfpromo", "interaction"}));
  EXPECT_TRUE(read.square_audio_cover);
}

TEST_F(Store, TheLanguageIsACodeOfLinguasOrTheDesktops) {
  // Files from before the language could be chosen follow the desktop.
  write_text_file(
      data_dir / "settings.json",
      R"({"alwaysCheckUpdates":false,"saveDirectory":"/v","fileNameTemplate":"%(id)s.%(ext)s"})");
  EXPECT_EQ(load_settings(data_dir).language, "");
  write_text_file(data_dir / "settings.json",
                  R"({"alwaysCheckUpdates":false,"saveDirectory":"/v","language":"pt_BR"})");
  EXPECT_EQ(load_settings(data_dir).language, "pt_BR");

  ASSERT_TRUE(save_settings(data_dir, {true, "/v", false, "chrome"}));
  const std::string before = read_text_file(data_dir / "settings.json");
  // Near misses are refused, not mapped to a known code: pt-BR has a hyphen, pt_br the wrong case,
  // and pt lacks its region. Even en is not in the list.
  for (const char* refused : {"en", "pt", "pt-BR", "pt_br", "de_DE", "zh", "de ", "C", "xx"}) {
    SCOPED_TRACE(refused);
    AppSettings settings{true, "/v", false, "chrome"};
    settings.language = refused;
    testing::expect_outcome(save_settings(data_dir, settings), "Unknown language");
    EXPECT_EQ(read_text_file(data_dir / "settings.json"), before);
  }
  // Each code has to come back exactly as saved, the empty one included, since it is a choice of
  // its own and not a missing value.
  for (const char* code :
       {"", "de", "fr", "es", "it", "pt_BR", "pl", "ru", "uk", "tr", "ja", "zh_CN", "ar"}) {
    SCOPED_TRACE(code);
    AppSettings settings{true, "/v", false, "chrome"};
    settings.language = code;
    ASSERT_TRUE(save_settings(data_dir, settings));
    EXPECT_EQ(load_settings(data_dir), settings);
  }
}

TEST_F(Store, WriteFailuresGiveSystemErrorTexts) {
  // The two branches provoke different errors, so the expected text differs: ENOTDIR is 20 and
  // EACCES is 13 on Linux.
  if (::geteuid() == 0) {
    // Root ignores folder permissions; a file in the way of the folder fails for everyone.
    write_text_file(root / "blocker", "");
    // The parent of the wanted folder is a plain file, so creating the folder fails before any
    // file is written. Settings and history must report it in the same words.
    auto saved = save_settings(root / "blocker" / "pellora", {true, "/v", false, "chrome"});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Not a directory (os error 20)");
    auto persisted = persist_downloads(root / "blocker" / "pellora", {item("1")});
    ASSERT_FALSE(persisted);
    EXPECT_EQ(persisted.error(), "Not a directory (os error 20)");
    return;
  }
  // The folder has to exist before its write permission is taken away. With mode 0555 it can still
  // be read and entered, so the failure comes from creating a file in it.
  std::filesystem::create_directories(data_dir);
  ::chmod(data_dir.c_str(), 0555);
  auto saved = save_settings(data_dir, {true, "/v", false, "chrome"});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Permission denied (os error 13)");
}

TEST_F(Store, HistoryRoundTripAndEmptyList) {
  std::vector<DownloadItem> list{item("2-1"), item("1-1")};
  list[1].status = DownloadStatus::complete;
  // The fraction checks that progress is not rounded to a whole number on its way through the
  // file. The ids stand in falling order, so the comparison would also notice a list sorted on
  // reading.
  list[1].progress = 50.5;
  ASSERT_TRUE(persist_downloads(data_dir, list));
  EXPECT_EQ(read_history(data_dir), list);
  // An empty history is written as an empty list and the file is kept, so entries removed by the
  // user do not come back on the next start.
  ASSERT_TRUE(persist_downloads(data_dir, {}, Durability::relaxed));
  EXPECT_EQ(read_text_file(data_dir / "downloads.json"), "[]");
}

// No process runs for a record stored "downloading" (the program ended under
// it): it is held as paused, and the file is left as it is until the next write.
TEST_F(Store, DownloadingEntriesArePausedAfterRestart) {
  ASSERT_TRUE(persist_downloads(data_dir, {item("5-5")}));
  const std::string file = read_text_file(data_dir / "downloads.json");
  // No folder is passed in, so create_state has to find the same data folder through the
  // environment that the fixture has set up.
  auto state = create_state();
  auto downloads = state->downloads->lock();
  ASSERT_EQ(downloads->size(), 1u);
  EXPECT_EQ((*downloads)[0].status, DownloadStatus::paused);
  EXPECT_TRUE(state->active_processes->lock()->empty());
  EXPECT_EQ(read_text_file(data_dir / "downloads.json"), file);
}

TEST_F(Store, UnreadableHistoryStartsEmptyAndIsSetAsideOnNextWrite) {
  ASSERT_TRUE(persist_downloads(data_dir, {item("1-1"), item("2-2")}));
  // A valid text is written first, so that half of it can serve as the file cut off in the middle
  // of a write.
  std::string full = read_text_file(data_dir / "downloads.json");
  const std::string damaged[] = {
      full.substr(0, full.size() / 2),                                    // cut off
      "[{\"id\":\"1\",\"url\":\"u\",\"title\":\"t\",\"status\":\"s\"}]",  // one bad entry
      "\xff\xfe[]",                                                       // not UTF-8
  };
  for (const auto& contents : damaged) {
    SCOPED_TRACE(contents);
    // Each round starts with the damaged file alone in the folder. A file set aside in the round
    // before would otherwise raise the count below above two.
    std::filesystem::remove_all(data_dir);
    write_text_file(data_dir / "downloads.json", contents);
    EXPECT_TRUE(read_history(data_dir).empty());
    EXPECT_EQ(read_text_file(data_dir / "downloads.json"), contents);  // untouched at start

    ASSERT_TRUE(persist_downloads(data_dir, {item("3-3")}));
    auto names = files();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "downloads.json");
    EXPECT_TRUE(names[1].starts_with("downloads.json.unreadable-")) << names[1];
    // The old bytes are kept unchanged under the new name, so what could not be parsed is still
    // there to be repaired by hand.
    EXPECT_EQ(read_text_file(data_dir / names[1]), contents);
    // Only the first write sets the file aside.
    ASSERT_TRUE(persist_downloads(data_dir, {item("4-4")}));
    // The file is readable again after the first write, so the second simply replaces it and the
    // count stays at two.
    EXPECT_EQ(files().size(), 2u);
  }
}

TEST_F(Store, MissingHistoryIsNotSetAside) {
  EXPECT_TRUE(read_history(data_dir).empty());
  ASSERT_TRUE(persist_downloads(data_dir, {item("1-1")}));
  // A missing file and an unreadable one both read as an empty list, but the first leaves nothing
  // to keep, so the write must add no second file.
  EXPECT_EQ(files(), std::vector<std::string>{"downloads.json"});
}

TEST_F(Store, AnOlderSnapshotNeverReplacesALaterWrite) {
  // The snapshot's place in the order is fixed when it is taken and not when it is written. Here
  // it is taken first and written last, as can happen when the writing is done later than the
  // change.
  auto older = snapshot_history(data_dir, {item("1-1")});
  ASSERT_TRUE(persist_downloads(data_dir, {item("2-2"), item("1-1")}));
  // Being overtaken is no failure: the call reports success and leaves the two-entry list of the
  // later write in place.
  ASSERT_TRUE(write_history(older, Durability::relaxed));
  EXPECT_EQ(read_history(data_dir), (std::vector<DownloadItem>{item("2-2"), item("1-1")}));
  // This one is taken after the last write, so it does replace the file. Without this check, a
  // write_history that never wrote anything would pass.
  auto newer = snapshot_history(data_dir, {item("3-3")});
  ASSERT_TRUE(write_history(newer, Durability::relaxed));
  EXPECT_EQ(read_history(data_dir), std::vector<DownloadItem>{item("3-3")});
}

TEST_F(Store, ReplacementIsAtomicForReaders) {
  // A reader racing many rewrites only ever sees one whole list or the other.
  std::vector<DownloadItem> small{item("1-1")};
  // The lists differ greatly in size, 500 entries against one, so a mix of the two would either
  // fail to parse or have some other count.
  std::vector<DownloadItem> large;
  for (int i = 0; i < 500; ++i) large.push_back(item("big-" + std::to_string(i)));
  // The file has to exist before the reader starts, since the loop treats a missing file as a
  // failure at any moment.
  ASSERT_TRUE(persist_downloads(data_dir, small));
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    // Even rounds write the large list and odd ones the small, so each write changes the content.
    // They use the relaxed durability, which may weaken what survives a crash but not what a
    // reader sees.
    for (int i = 0; i < 200; ++i)
      ASSERT_TRUE(persist_downloads(data_dir, i % 2 ? small : large, Durability::relaxed));
    stop = true;
  });
  int reads = 0;
  while (!stop) {
    auto text = read_file(data_dir / "downloads.json");
    // The file must be there on each read, which rules out replacing it by deleting the old one
    // and then creating the new.
    ASSERT_TRUE(text.has_value());
    auto parsed = parse_json_strict(*text);
    ASSERT_TRUE(parsed.has_value()) << "torn read";
    EXPECT_TRUE(parsed->size() == 1 || parsed->size() == 500);
    ++reads;
  }
  writer.join();
  // If the writer had finished before the first read, the loop would not have run and the checks
  // in it would have proved nothing.
  EXPECT_GT(reads, 0);
}

}  // namespace
}  // namespace pellora
