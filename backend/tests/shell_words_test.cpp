// SPDX-License-Identifier: GPL-3.0-or-later
// Words split as GLib's g_shell_parse_argv splits them: each case is run
// through both, and through the expected words.
#include "core/shell_words.hpp"

#include <glib.h>
#include <gtest/gtest.h>

namespace pellora {
namespace {

// GLib's words, or none where it refuses the text; blank text is no words.
std::optional<std::vector<std::string>> glib_words(const std::string& text) {
  int count = 0;
  char** argv = nullptr;
  GError* error = nullptr;
  if (!g_shell_parse_argv(text.c_str(), &count, &argv, &error)) {
    // The error is matched before it is freed, because g_error_matches reads its domain and code.
    const bool empty = g_error_matches(error, G_SHELL_ERROR, G_SHELL_ERROR_EMPTY_STRING);
    g_error_free(error);
    // GLib reports text without a word, such as "" or "# only a comment", as an error of its own
    // kind. Turned into an empty list it stays apart from none, which stands for text that cannot
    // be split, such as 'a with its quote left open.
    if (empty) return std::vector<std::string>{};
    return std::nullopt;
  }
  // The words are copied out of argv first, since g_strfreev frees the strings along with the
  // array.
  std::vector<std::string> words(argv, argv + count);
  g_strfreev(argv);
  return words;
}

using Words = std::optional<std::vector<std::string>>;

TEST(ShellWords, SplitAsGLibSplits) {
  struct Case {
    std::string text;
    Words words;
  };
  // A backslash before a newline joins the lines outside quotes, giving "ab", while within double
  // quotes the newline stays, giving "a\nb". A # starts a comment at the beginning of a word but
  // is plain text inside one, as in a#b.
  const Case cases[] = {
      {"", Words(std::vector<std::string>{})},
      {" \t\n ", Words(std::vector<std::string>{})},
      {"a", Words{{"a"}}},
      {"  a   b\tc\nd  ", Words{{"a", "b", "c", "d"}}},
      {"'a b'", Words{{"a b"}}},
      {"'a \\ b'", Words{{"a \\ b"}}},
      {"\"a b\"", Words{{"a b"}}},
      {R"("a \"b\" \\ \$ \` \x")", Words{{R"(a "b" \ $ ` \x)"}}},
      {"a\\ b", Words{{"a b"}}},
      {"a\\\\b", Words{{"a\\b"}}},
      {"a\\'b", Words{{"a'b"}}},
      {"x'a'\"b\"c", Words{{"xabc"}}},
      {"''", Words{{""}}},
      {"\"\" ''", Words{{"", ""}}},
      {"a '' b", Words{{"a", "", "b"}}},
      {"$HOME ~ `id` $(id) *", Words{{"$HOME", "~", "`id`", "$(id)", "*"}}},
      {"a # a comment\nb", Words{{"a", "b"}}},
      {"# only a comment", Words(std::vector<std::string>{})},
      {"a#b", Words{{"a#b"}}},
      {"'#a' \"#b\"", Words{{"#a", "#b"}}},
      {"a\\\nb", Words{{"ab"}}},
      {"\"a\\\nb\"", Words{{"a\nb"}}},
      {"'a\nb'", Words{{"a\nb"}}},
      {"--user-agent=\"A B\"", Words{{"--user-agent=A B"}}},
      {"é 'ü ß'", Words{{"é", "ü ß"}}},
      {"'a", std::nullopt},
      {"\"a", std::nullopt},
      {"\"a\\\"", std::nullopt},
      {"a'b", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    EXPECT_EQ(split_shell_words(c.text), c.words);
    // Holding GLib to the same expected words checks the table itself: a wrong expectation fails
    // here even if split_shell_words agrees with it.
    EXPECT_EQ(glib_words(c.text), c.words);
  }
}

}  // namespace
}  // namespace pellora
