// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/json_text.hpp"

#include <gtest/gtest.h>

namespace pellora {
namespace {

TEST(ParseJsonText, LoneSurrogateEscapesReadAsReplacementCharacter) {
  struct Case {
    std::string text;
    std::string expected;  // UTF-8
  };
  const Case cases[] = {
      {R"("a\ud800b")",
       "a\xEF\xBF\xBD"
       "b"},
      {R"("\udc00")", "\xEF\xBF\xBD"},
      {R"("\uD83D")", "\xEF\xBF\xBD"},
      // A high surrogate before a proper pair: only the first is broken.
      {R"("\ud800\ud83d\ude00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      // A proper pair followed by a stray low surrogate.
      {R"("\ud83d\ude00\ude00")", "\xF0\x9F\x98\x80\xEF\xBF\xBD"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      // An escaped backslash followed by text that only looks like an escape.
      {R"("\\ud800")", "\\ud800"},
      {R"("\\\ud800")", "\\\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_json_text(c.text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(*parsed, c.expected);
  }
}

TEST(ParseJsonText, InvalidUtf8ReadsAsReplacementCharacter) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"\"a\xFF\"", "a\xEF\xBF\xBD"},
      {"\"\xE2\x82\"", "\xEF\xBF\xBD"},                 // a cut-off sequence is one character
      {"\"\xC3\xA9\"", "\xC3\xA9"},                     // valid text is untouched
      {"\"\xFF\\ud800\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // both faults at once
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_json_text(c.text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(*parsed, c.expected);
  }
}

TEST(ParseJsonText, MendsInsideNestedValues) {
  const auto parsed = parse_json_text(R"( {"title": "x\udfff", "formats": [{"ext": "\ud801"}]} )");
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ((*parsed)["title"], "x\xEF\xBF\xBD");
  EXPECT_EQ((*parsed)["formats"][0]["ext"], "\xEF\xBF\xBD");
}

TEST(ParseJsonText, AnythingButOneValueFailsWithTheReadersDescription) {
  const std::string texts[] = {
      "", "   ", "null x", "{} {}", "{\"a\":", "nul", "\"\\ud800\" x", "\"\xFF\" x", "\xFF"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const auto parsed = parse_json_text(text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_TRUE(parsed.error().starts_with("parse error at line 1, column ")) << parsed.error();
    EXPECT_EQ(parsed.error().find('\n'), std::string::npos);
  }
}

// yt-dlp prints Python integers of any size; one past a double's range is
// the reader's out-of-range error, which must come back as a failure too.
TEST(ParseJsonText, NumbersPastADoublesRangeFailWithoutThrowing) {
  for (const std::string& text :
       std::vector<std::string>{"1e400", R"({"view_count": -1e999})", std::string(400, '9')}) {
    SCOPED_TRACE(text);
    const auto parsed = parse_json_text(text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().find('\n'), std::string::npos);
  }
  // The same inside text that needs mending takes the second read.
  EXPECT_FALSE(parse_json_text("[\"\xFF\", 1e400]").has_value());
}

TEST(ParseJsonText, WhitespaceAroundTheValueIsAllowed) {
  const auto parsed = parse_json_text(" \n\t null \r\n");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_TRUE(parsed->is_null());
}

TEST(ParseJsonText, AShapeKeepsOnlyTheMembersItNames) {
  static constexpr JsonShape kUrl[] = {{"url"}};
  static constexpr JsonShape kItem[] = {{"url"}, {"pictures", kUrl}};
  static constexpr JsonShape kKeep[] = {{"title"}, {"items", kItem}, {"extra"}};
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"title": "T", "other": {"title": "no"}, "more": [1, {"a": []}]})", R"({"title": "T"})"},
      // A member named without members is kept whole, whatever it holds.
      {R"({"extra": {"deep": [{"x": 1}]}, "title": ["a", {"b": null}]})",
       R"({"extra": {"deep": [{"x": 1}]}, "title": ["a", {"b": null}]})"},
      // Inside lists, at any depth, each object keeps what the shape names.
      {R"({"items": [{"url": "u", "size": 3, "pictures": [{"url": "p", "w": 9}, 7, [{"url": "q",
           "h": 1}]]}, [{"url": "v", "title": "no"}], null, "s"]})",
       R"({"items": [{"url": "u", "pictures": [{"url": "p"}, 7, [{"url": "q"}]]}, [{"url": "v"}],
           null, "s"]})"},
      {R"({"items": {"url": "u", "title": "no"}})", R"({"items": {"url": "u"}})"},
      {R"({"items": "plain"})", R"({"items": "plain"})"},
      // A key given twice keeps its last value.
      {R"({"title": {"a": 1}, "title": "last", "items": [1], "items": {"x": 2}})",
       R"({"title": "last", "items": {}})"},
      {R"({})", R"({})"},
      {R"([{"title": "T", "other": 1}, {"url": "no"}, 2])", R"([{"title": "T"}, {}, 2])"},
      {R"("text")", R"("text")"},
      {R"({"title": "x\udfff", "other": "\ud800"})", "{\"title\": \"x\xEF\xBF\xBD\"}"},
      {"{\"title\": \"\xFF\", \"other\": \"\xFE\"}", "{\"title\": \"\xEF\xBF\xBD\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_json_text(c.text, kKeep);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(*parsed, Json::parse(c.expected));
  }
}

TEST(ParseJsonText, AShapeFailsAsTheWholeReadingFails) {
  static constexpr JsonShape kKeep[] = {{"title"}};
  // Faults inside members left out count as well.
  const std::string texts[] = {"",
                               R"({"other": [1, 2})",
                               R"({"other": nul, "title": "T"})",
                               R"({"title": "T"} x)",
                               R"({"other": 1e400})",
                               "{\"other\": \"\xFF\", \"title\": 1e400}"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const auto parsed = parse_json_text(text, kKeep);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), parse_json_text(text).error());
  }
}

}  // namespace
}  // namespace pellora
