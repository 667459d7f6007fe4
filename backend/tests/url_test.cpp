// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/url.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/json_text.hpp"

namespace pellora {
namespace {

// The URL parsing cases of the web-platform-tests project.
const nlohmann::json& wpt_cases() {
  // Parsed at the first call and then shared by the tests, which get a reference to it.
  static const nlohmann::json cases = [] {
    std::ifstream file(PELLORA_TEST_DATA_DIR "/wpt/urltestdata.json");
    std::stringstream text;
    text << file.rdbuf();
    // The file holds lone surrogates, which a browser reads as U+FFFD.
    auto parsed = parse_json_text(text.str());
    // An unreadable file gives a null value, over which loops run zero times; the tests on type
    // and counts catch that.
    return parsed ? *parsed : nlohmann::json();
  }();
  return cases;
}

// A missing part and an empty one both give "", as the expected search and hash do: "a=1" becomes
// "?a=1", but a bare "?" leaves nothing.
std::string prefixed(char prefix, const std::optional<std::string>& part) {
  return part && !part->empty() ? prefix + *part : "";
}

struct Tally {
  int cases = 0;
  int passed = 0;
};

// Counts the cases and those that gave exactly the expected parts.
Tally check_cases(bool absolute_only) {
  Tally tally;
  for (const auto& entry : wpt_cases()) {
    if (!entry.is_object()) continue;  // comments between the cases
    const auto& base_text = entry["base"];
    // A base of "about:blank" counts as absolute here, but it is still parsed and passed on below.
    const bool absolute = base_text.is_null() || base_text == "about:blank";
    if (absolute_only != absolute) continue;
    ++tally.cases;
    const std::string input = entry["input"];
    SCOPED_TRACE("input: " + input + " base: " + base_text.dump());

    std::optional<Url> base;
    if (!base_text.is_null()) {
      base = parse_url(base_text.get<std::string>());
      EXPECT_TRUE(base.has_value());
      if (!base) continue;
    }
    const auto url = parse_url(input, base ? &*base : nullptr);
    if (entry.value("failure", false)) {
      // For these cases a refusal is the pass, and there are no parts to compare.
      EXPECT_FALSE(url.has_value()) << url->href();
      tally.passed += !url;
      continue;
    }
    EXPECT_TRUE(url.has_value());
    if (!url) continue;
    const std::string port = url->port ? std::to_string(*url->port) : "";
    const std::string hostname = url->host.value_or("");
    // The port is joined only when present: "a.test" with 8080 gives "a.test:8080".
    const std::string host = hostname + (port.empty() ? "" : ":" + port);
    const nlohmann::json actual = {
        {"href", url->href()},
        {"protocol", url->scheme + ":"},
        {"username", url->username},
        {"password", url->password},
        {"host", host},
        {"hostname", hostname},
        {"port", port},
        {"pathname", url->pathname()},
        {"search", prefixed('?', url->query)},
        {"hash", prefixed('#', url->fragment)},
    };
    bool same = true;
    for (const auto& [key, value] : actual.items()) {
      EXPECT_EQ(value, entry[key]) << key;
      // The loop goes on after a mismatch, so each wrong part is reported while the case still
      // counts once.
      same = same && value == entry[key];
    }
    tally.passed += same;
  }
  return tally;
}

TEST(UrlWpt, DataFileIsPresent) {
  ASSERT_TRUE(wpt_cases().is_array());
  EXPECT_GT(wpt_cases().size(), 600u);
}

TEST(UrlWpt, AbsoluteCasesGiveTheExpectedParts) {
  const auto tally = check_cases(true);
  RecordProperty("passed", tally.passed);
  // The exact number matters, as with no cases at all the next check would hold as 0 == 0.
  EXPECT_EQ(tally.cases, 373);
  EXPECT_EQ(tally.passed, tally.cases);
}

TEST(UrlWpt, CasesWithABaseGiveTheExpectedParts) {
  const auto tally = check_cases(false);
  RecordProperty("passed", tally.passed);
  EXPECT_GT(tally.cases, 200);
  EXPECT_EQ(tally.passed, tally.cases);
}

}  // namespace
}  // namespace pellora
