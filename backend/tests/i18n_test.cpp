// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/i18n.hpp"

#include <gtest/gtest.h>
#include <libintl.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/process.hpp"
#include "support/app_harness.hpp"
#include "support/expect_outcome.hpp"

namespace pellora {
namespace {

using testing::ScopedEnv;
using testing::write_text_file;

// Tests which language the program's texts appear in: how it is worked out from the locale
// variables, how it changes while the program runs, and how a saved setting overrides the
// desktop's choice. resolve_desktop_language() is tested on plain values, the rest through
// start_translations() and use_language(), then through commands and the real host. The later
// tests provoke the error for a number of downloads outside 1 to 10, since its wording shows the
// language in force. That language is shared by the whole process, so the fixture resets it after
// each test.
constexpr const char* kChoose = "Choose from 1 to 10 downloads at once";
constexpr const char* kChooseDe = "Wählen Sie 1 bis 10 gleichzeitige Downloads";
constexpr const char* kChooseFr = "Choisissez de 1 à 10 téléchargements simultanés";

TEST(DesktopLanguage, ResolvesInGettextsOrder) {
  // A territory is dropped when only the bare language is listed, so de_AT finds "de". It is never
  // swapped for another: pt_PT does not find "pt_BR".
  static constexpr std::string_view kLanguages[] = {"de", "fr", "pt_BR", "pl", "zh_CN"};
  struct Case {
    LocaleVariables variables;  // LANGUAGE, LC_ALL, LC_MESSAGES, LANG
    std::string expected;
  };
  const Case cases[] = {
      {{"", "", "", "de_DE.UTF-8"}, "de"},
      {{"", "", "", "de_DE.UTF-8@euro"}, "de"},
      {{"", "", "", "de_AT@euro"}, "de"},
      {{"", "", "", "de"}, "de"},
      {{"", "", "", "pt_BR.UTF-8"}, "pt_BR"},
      {{"", "", "", "pt_PT.UTF-8"}, ""},  // no Portuguese but Brazil's
      {{"", "", "", "zh_CN.GB18030"}, "zh_CN"},
      {{"", "", "", "zh_TW.UTF-8"}, ""},
      {{"", "", "", "en_US.UTF-8"}, ""},
      {{"", "", "", "eo.UTF-8"}, ""},
      {{"", "", "", "C"}, ""},
      {{"", "", "", "POSIX"}, ""},
      {{"", "", "", "C.UTF-8"}, ""},
      {{"", "", "", ""}, ""},
      // The first of LC_ALL, LC_MESSAGES and LANG that is set decides.
      {{"", "fr_FR.UTF-8", "de_DE.UTF-8", "pl_PL.UTF-8"}, "fr"},
      {{"", "", "de_DE.UTF-8", "pl_PL.UTF-8"}, "de"},
      {{"", "", "eo", "pl_PL.UTF-8"}, ""},
      // LANGUAGE comes first: its first entry we have.
      {{"pl:de", "", "", "fr_FR.UTF-8"}, "pl"},
      {{"eo:de_AT:pl", "", "", "fr_FR.UTF-8"}, "de"},
      {{"pt:pt_BR", "", "", "fr_FR.UTF-8"}, "pt_BR"},
      {{"::zh_CN", "", "", "fr_FR.UTF-8"}, "zh_CN"},
      {{"en_GB:de", "", "", "de_DE.UTF-8"}, ""},  // English before German
      {{"eo", "", "", "fr_FR.UTF-8"}, "fr"},
      {{"", "", "", "pl_PL.UTF-8"}, "pl"},  // an empty LANGUAGE is ignored
      // As gettext does, LANGUAGE is ignored in the C locale.
      {{"de", "", "", "C"}, ""},
      {{"de", "POSIX", "", "fr_FR.UTF-8"}, ""},
      {{"de", "", "", ""}, ""},
      {{"de", "C.UTF-8", "", ""}, "de"},
  };
  for (const auto& c : cases) {
    const auto& v = c.variables;
    SCOPED_TRACE("LANGUAGE=" + v.language + " LC_ALL=" + v.lc_all +
                 " LC_MESSAGES=" + v.lc_messages + " LANG=" + v.lang);
    // An empty result stands for the untranslated English texts, whether English was asked for or
    // nothing matched.
    EXPECT_EQ(resolve_desktop_language(v, kLanguages), c.expected);
  }
}

TEST(TranslationLanguages, AreTheCodesOfLinguas) {
  std::vector<std::string> listed;
  std::istringstream linguas(testing::read_text_file(PELLORA_SOURCE_DIR "/po/LINGUAS"));
  for (std::string line; std::getline(linguas, line);)
    if (!line.empty() && line[0] != '#') listed.push_back(line);
  std::vector<std::string> known(translation_languages().begin(), translation_languages().end());
  // Compares vectors, so the order must match that of LINGUAS as well as the codes.
  EXPECT_EQ(known, listed);
  EXPECT_TRUE(is_translation_language("pt_BR"));
  EXPECT_FALSE(is_translation_language(""));
  // English is the language of the source texts and has no catalogue, so it is not a translation
  // language.
  EXPECT_FALSE(is_translation_language("en"));
}

// The tests' own catalogues (German and French) stand in for po/'s.
class Translations : public ::testing::Test, protected testing::PrivateHome {
 protected:
  void start(const std::optional<std::string>& lc_all) {
    // LC_ALL is set only while this function runs, so the desktop's language has to be taken from
    // it during the start.
    ScopedEnv all("LC_ALL", lc_all);
    start_translations();
    // Has to come after start_translations(): for one text domain the last binding counts, and the
    // tests' catalogues must be the ones used.
    bindtextdomain(kTextDomain, PELLORA_TEST_LOCALE_DIR);
  }
  // Drops the language a test chose, which would otherwise carry over into the next test of this
  // process.
  ~Translations() override { use_language(""); }

  // An empty LANGUAGE is ignored and the next two are unset, so the value given to start() alone
  // decides the desktop's language.
  ScopedEnv language{"LANGUAGE", ""};
  ScopedEnv messages{"LC_MESSAGES", std::nullopt};
  ScopedEnv lang{"LANG", std::nullopt};
};

TEST_F(Translations, TheTextsFollowTheLanguageAtOnce) {
  start("C.UTF-8");
  EXPECT_EQ(desktop_language(), "");
  // English first, so that gettext has the text in its cache.
  EXPECT_STREQ(tr(kChoose), kChoose);
  // The same text is looked up again in each language; a translation kept from the earlier lookup
  // would show up here as the wrong string.
  use_language("de");
  EXPECT_STREQ(tr(kChoose), kChooseDe);
  use_language("fr");
  EXPECT_STREQ(tr(kChoose), kChooseFr);
  use_language("");
  EXPECT_STREQ(tr(kChoose), kChoose);
  use_language("xx");  // not a language of ours: the desktop's
  EXPECT_STREQ(tr(kChoose), kChoose);
}

// Other languages' locales are seldom installed (this machine may have none
// but C): the desktop's language comes through all the same.
TEST_F(Translations, TheDesktopsLanguageNeedsNoLocaleOfItsOwn) {
  start("de_DE.UTF-8");
  EXPECT_EQ(desktop_language(), "de");
  EXPECT_STREQ(tr(kChoose), kChooseDe);
  use_language("fr");
  EXPECT_STREQ(tr(kChoose), kChooseFr);
  // An empty choice means the desktop's language, here German, and not English.
  use_language("");
  EXPECT_STREQ(tr(kChoose), kChooseDe);
}

TEST_F(Translations, SavingTheLanguageSwitchesTheCommandsTexts) {
  start("C.UTF-8");
  testing::CommandHarness app;
  app.start_program();
  // With 11 downloads the save is refused and the error shows the language in force; with 3 it is
  // accepted and the language changes.
  auto save = [&](std::string language, unsigned at_once) {
    return app.call("save_settings", Json{{"settings",
                                           {{"alwaysCheckUpdates", false},
                                            {"saveDirectory", "/v"},
                                            {"maxConcurrentDownloads", at_once},
                                            {"language", language}}}});
  };
  testing::expect_outcome(save("", 11), kChoose);
  ASSERT_TRUE(save("de", 3));
  testing::expect_outcome(save("de", 11), kChooseDe);
  // The refusal is still in German: an unknown language is turned down without replacing the saved
  // one.
  testing::expect_outcome(save("xx", 3), "Unbekannte Sprache");
  ASSERT_TRUE(save("fr", 3));
  testing::expect_outcome(save("fr", 11), kChooseFr);
  ASSERT_TRUE(save("", 3));
  testing::expect_outcome(save("", 11), kChoose);
  auto state = app.call("get_app_state", Json::object());
  ASSERT_TRUE(state);
  EXPECT_EQ(Json::parse(*state)["desktopLanguage"], "");
}

// The errors of a lock whose holder failed are kept in constants, and
// reach the page in its language all the same.
TEST_F(Translations, TheUnavailableStatesSpeakTheLanguage) {
  start("C.UTF-8");
  testing::CommandHarness app;
  write_text_file(data_dir / "yt-dlp", "#!/bin/sh\n", true);
  app.start_program();
  auto state = app.shared_state();
  auto fail_while_holding = [](auto& guarded) {
    try {
      auto held = guarded.lock();
      throw std::runtime_error("a holder failed");
    } catch (const std::runtime_error&) {
    }
  };
  use_language("de");
  fail_while_holding(*state->paused_ids);
  testing::expect_outcome(app.call("resume_downloads", Json{{"ids", Json::array({"1-1"})}}),
                          "Die Download-Steuerung ist nicht verfügbar");
  fail_while_holding(*state->downloads);
  testing::expect_outcome(app.call("delete_download", Json{{"id", "1-1"}}),
                          "Der Download-Verlauf ist nicht verfügbar");
  use_language("");
  testing::expect_outcome(app.call("delete_download", Json{{"id", "1-1"}}),
                          "Download history is unavailable");
}

// The host as the desktop starts it: the saved language from the first
// answer on, and the desktop's in get_app_state. Its copy sits beside the
// tests' catalogues as the installed program sits beside its own.
TEST_F(Translations, TheHostStartsInTheSavedLanguage) {
  const auto bin = root / "prefix" / "bin";
  std::filesystem::create_directories(bin);
  std::filesystem::copy_file(PELLORA_BIN_DIR "/pellora-host", bin / "pellora-host");
  std::filesystem::create_directories(root / "prefix" / "share");
  std::filesystem::create_directory_symlink(PELLORA_TEST_LOCALE_DIR,
                                            root / "prefix" / "share" / "locale");
  auto run_host = [&](const std::string& input) {
    write_text_file(root / "input", input);
    auto run = run_captured(
        "/bin/sh",
        {"-c", "exec \"$0\" < \"$1\"", (bin / "pellora-host").string(), (root / "input").string()});
    EXPECT_TRUE(run && run->status.success());
    // Keyed by id, because answers need not come in the order of the requests.
    std::map<int, Json> answers;
    std::istringstream lines(run ? run->out : std::string());
    for (std::string line; std::getline(lines, line);) {
      auto answer = Json::parse(line);
      answers[answer["id"].get<int>()] = answer;
    }
    return answers;
  };
  // Zero downloads is out of range, so this line gets an error to read the language from and saves
  // nothing.
  const std::string ask =
      R"({"id":1,"cmd":"save_settings","args":{"settings":{"alwaysCheckUpdates":false,"saveDirectory":"/v","maxConcurrentDownloads":0}}})"
      "\n";
  // LC_ALL would win over the LANG set below, so it has to be unset.
  ScopedEnv all("LC_ALL", std::nullopt);
  {
    ScopedEnv desktop("LANG", "fr_FR.UTF-8");
    // Two rules at once: LANGUAGE wins over LANG's French, and its first entry, "eo", is skipped
    // for want of a catalogue, which leaves German.
    ScopedEnv listed("LANGUAGE", "eo:de");
    auto answers = run_host(ask + R"({"id":2,"cmd":"get_app_state"})"
                                  "\n");
    EXPECT_EQ(answers[1]["error"], std::string(kChooseDe));
    EXPECT_EQ(answers[2]["ok"]["desktopLanguage"], "de");
  }
  write_text_file(data_dir / "settings.json",
                  R"({"alwaysCheckUpdates":false,"saveDirectory":"/v","language":"fr"})");
  // The desktop now says German and the saved setting French, so the French error below can only
  // come from the setting.
  ScopedEnv desktop("LANG", "de_DE.UTF-8");
  EXPECT_EQ(run_host(ask)[1]["error"], std::string(kChooseFr));
}

}  // namespace
}  // namespace pellora
