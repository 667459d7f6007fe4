// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/debug_log.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace pellora {
namespace {

using testing::ScopedEnv;

TEST(DebugLog, GMessagesDebugNamesTheDomainOrAll) {
  struct Case {
    std::optional<std::string> value;
    bool enabled;
  };
  const Case cases[] = {
      {std::nullopt, false}, {"", false},           {"pellora", true},
      {"all", true},         {"Gtk,pellora", true}, {"GLib pellora:x", true},
      {"Pellora", false},    {"pellora-x", false},  {"GLib-GIO", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    ScopedEnv domains("G_MESSAGES_DEBUG", c.value);
    EXPECT_EQ(debug_enabled(), c.enabled);
  }
}

TEST(DebugLog, LinesGoToTheWriterOnlyWhenAskedFor) {
  std::vector<std::string> lines;
  set_debug_writer([&](std::string_view line) { lines.emplace_back(line); });
  {
    ScopedEnv domains("G_MESSAGES_DEBUG", std::nullopt);
    log_debug("unseen");
  }
  {
    ScopedEnv domains("G_MESSAGES_DEBUG", "pellora");
    log_debug("seen");
  }
  set_debug_writer({});
  EXPECT_EQ(lines, std::vector<std::string>{"seen"});
}

// Secrets never reach the log; whatever follows "--" is an address, never an option.
TEST(DebugLog, CommandLinesHideSecretsAndQuoteWhatAShellWouldRead) {
  struct Case {
    std::vector<std::string> args;
    std::string text;
  };
  const Case cases[] = {
      {{"--newline", "-f", "best", "--", "https://example.com/v?a=1&b=2"},
       "/d/yt-dlp --newline -f best -- 'https://example.com/v?a=1&b=2'"},
      {{"--cookies", "/home/u/cookies.txt", "--", "https://e.com/v"},
       "/d/yt-dlp --cookies <hidden> -- https://e.com/v"},
      {{"--cookies=/home/u/cookies.txt", "--password", "p w", "--video-password", "x"},
       "/d/yt-dlp --cookies=<hidden> --password <hidden> --video-password <hidden>"},
      {{"--proxy", "http://user:secret@proxy:8080", "--add-header", "Cookie: a=b"},
       "/d/yt-dlp --proxy <hidden> --add-header <hidden>"},
      {{"-u", "me", "-p", "secret", "-2", "123456", "--twofactor=123456"},
       "/d/yt-dlp -u me -p <hidden> -2 <hidden> --twofactor=<hidden>"},
      {{"--cookies-from-browser", "firefox", "-o", "%(title)s [%(id)s].%(ext)s"},
       "/d/yt-dlp --cookies-from-browser firefox -o '%(title)s [%(id)s].%(ext)s'"},
      {{"--", "--cookies", "it's"}, "/d/yt-dlp -- --cookies 'it'\\''s'"},
      {{"--", "line\nbreak", ""}, "/d/yt-dlp -- $'line\\x0abreak' ''"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(command_line_text("/d/yt-dlp", c.args), c.text);
  }
}

}  // namespace
}  // namespace pellora
