// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/records.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "core/json.hpp"
#include "support/items.hpp"

namespace pellora {
namespace {

// Runs the two reading stages in order: the strict parse, which refuses malformed text and
// repeated keys, then from_json, which builds the record. The error of either stage comes back as
// the same string type, so one table of cases can expect "duplicate field" from the first stage
// and "missing field" from the second.
template <class T>
std::expected<T, std::string> read(std::string_view text) {
  auto json = parse_json_strict(text);
  if (!json) return std::unexpected(json.error());
  return from_json<T>(*json);
}

// One item that takes the writer through both escaped and raw text: its title holds a line break,
// quotes, accented letters and an emoji. The subfolder, the clip and the embed settings stay
// unset, so a test that writes it also sees what empty optionals look like.
DownloadItem sample_item() {
  return testing::download_item("1700000000-42")
      .url("https://example.com/watch?v=1")
      .title("Line\nbreak \"quoted\" Ünïcödé 🎬")
      .file_path("/home/u/Videos/a/b.mp4")
      .status(DownloadStatus::complete)
      .downloaded_at(1700000123)
      .thumbnail_url("https://i.example.com/t.jpg")
      .options("720", "mp4")
      .progress(100.0);
}

TEST(RecordWriting, DownloadItemCompactIsByteExact) {
  EXPECT_EQ(
      to_json(sample_item()),
      R"({"id":"1700000000-42","url":"https://example.com/watch?v=1",)"
      R"("title":"Line\nbreak \"quoted\" Ünïcödé 🎬","filePath":"/home/u/Videos/a/b.mp4",)"
      R"("status":"complete","error":null,"downloadedAt":1700000123,)"
      R"("thumbnailUrl":"https://i.example.com/t.jpg","quality":"720","format":"mp4",)"
      R"("progress":100.0,"subfolder":null,"fileNameTemplate":null,"subtitleLanguages":null,)"
      R"("embedMetadata":null,"embedThumbnail":null,"embedChapters":null,"errorKind":null,"clip":null})");
}

TEST(RecordWriting, PrettyLayoutOfFilesIsByteExact) {
  // With so little set, the text also pins what the rest starts as: the status is downloading,
  // quality and format are empty strings, and the other fields are null.
  std::vector<DownloadItem> list{
      testing::download_item("1-2").url("u").title("t").downloaded_at(7)};
  EXPECT_EQ(to_json(list, Layout::pretty),
            "[\n"
            "  {\n"
            "    \"id\": \"1-2\",\n"
            "    \"url\": \"u\",\n"
            "    \"title\": \"t\",\n"
            "    \"filePath\": null,\n"
            "    \"status\": \"downloading\",\n"
            "    \"error\": null,\n"
            "    \"downloadedAt\": 7,\n"
            "    \"thumbnailUrl\": null,\n"
            "    \"quality\": \"\",\n"
            "    \"format\": \"\",\n"
            "    \"progress\": null,\n"
            "    \"subfolder\": null,\n"
            "    \"fileNameTemplate\": null,\n"
            "    \"subtitleLanguages\": null,\n"
            "    \"embedMetadata\": null,\n"
            "    \"embedThumbnail\": null,\n"
            "    \"embedChapters\": null,\n"
            "    \"errorKind\": null,\n"
            "    \"clip\": null\n"
            "  }\n"
            "]");
  // An empty array keeps both brackets on one line, with no break or indent between them. The
  // empty downloads and watches in the state below follow the same rule.
  EXPECT_EQ(to_json(std::vector<DownloadItem>{}, Layout::pretty), "[]");

  // Only the save folder is set, so the expected text pins the default of every other setting. A
  // changed default, a new key or a moved key fails here.
  InitialAppState state;
  state.settings.save_directory = "/d";
  EXPECT_EQ(to_json(state, Layout::pretty),
            "{\n"
            "  \"settings\": {\n"
            "    \"alwaysCheckUpdates\": true,\n"
            "    \"saveDirectory\": \"/d\",\n"
            "    \"useBrowserCookies\": false,\n"
            "    \"cookieBrowser\": \"chrome\",\n"
            "    \"maxConcurrentDownloads\": 3,\n"
            "    \"speedLimitKiB\": 0,\n"
            "    \"subtitleLanguages\": \"\",\n"
            "    \"embedMetadata\": true,\n"
            "    \"embedThumbnail\": true,\n"
            "    \"embedChapters\": true,\n"
            "    \"fileNameTemplate\": \"%(title).180B [%(id)s].%(ext)s\",\n"
            "    \"language\": \"\",\n"
            "    \"ytDlpChannel\": \"stable\",\n"
            "    \"audioQuality\": \"best\",\n"
            "    \"sponsorBlock\": \"off\",\n"
            "    \"sponsorBlockCategories\": [\n"
            "      \"sponsor\",\n"
            "      \"selfpromo\",\n"
            "      \"interaction\"\n"
            "    ],\n"
            "    \"squareAudioCover\": true,\n"
            "    \"proxy\": \"\",\n"
            "    \"extraArguments\": \"\",\n"
            "    \"windowsFileNames\": false,\n"
            "    \"downloadHours\": null\n"
            "  },\n"
            "  \"downloads\": [],\n"
            "  \"ytDlpVersion\": null,\n"
            "  \"desktopLanguage\": \"\",\n"
            "  \"watches\": []\n"
            "}");
}

TEST(RecordWriting, OtherRecordsKeepTableOrder) {
  // The positional values are title, thumbnail, duration, qualities and formats. The members after
  // them keep their defaults and must come out as null, whereas the empty list of formats is
  // written as [].
  VideoPreview preview{"T", std::nullopt, 61, {"best", "1080"}, {}};
  EXPECT_EQ(to_json(preview),
            R"({"title":"T","thumbnailUrl":null,"duration":61,)"
            R"("supportedQualities":["best","1080"],"supportedFormats":[],)"
            R"("playlist":null,"videoId":null,"channel":null,"uploadDate":null,"chapters":null})");
  DependencyStatus status{false, std::nullopt, "guide\n"};
  EXPECT_EQ(to_json(status), R"({"installed":false,"version":null,"installGuide":"guide\n"})");
  EXPECT_EQ(to_json(DownloadOptions{"best", "mp3"}),
            R"({"quality":"best","format":"mp3","clip":null})");
}

TEST(RecordWriting, StringEscapes) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f\x0b", 4), R"("\u0000\u0001\u001f\u000b")"},
      {"/slash/", R"("/slash/")"},
      {"\x7f", "\"\x7f\""},
      {"日本語 ✓", "\"日本語 ✓\""},
      {"\u2028", "\"\u2028\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    std::string out;
    append_json_string(out, c.input);
    EXPECT_EQ(out, c.expected);
    // What we write reads back as the same text.
    EXPECT_EQ(Json::parse(out).get<std::string>(), c.input);
  }
}

// Plain text is scanned several bytes at a time: every byte value, at every
// position of a block and next to bytes that are nearly special, must still
// come out exactly as a byte-by-byte escaper writes it.
TEST(RecordWriting, StringEscapesAnywhereInLongText) {
  auto reference = [](std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\r':
          out += "\\r";
          break;
        default:
          if (c < 0x20)
            out += fmt::format("\\u{:04x}", c);
          else
            out += static_cast<char>(c);
      }
    }
    return out + "\"";
  };
  // Neighbours chosen to provoke a wrong borrow or a wrong high bit.
  const std::string fillers[] = {"abcdefghijklmnopqrstu", std::string(21, '\xff'),
                                 std::string(21, '\x80'), std::string(21, '!'),
                                 std::string(21, ' '),    std::string(21, ']'),
                                 "ü日本語ü日本語"};
  // Every length too: shorter than a word, whole words, and a last word
  // that overlaps the one before it.
  for (const auto& filler : fillers) {
    // Six of the fillers are 21 bytes long and the last is 22. Neither is a multiple of 8 or 16,
    // so the longest texts end in a partly filled block for either block size.
    for (std::size_t length = 1; length <= filler.size(); ++length) {
      for (int byte = 0; byte < 256; ++byte) {
        for (std::size_t at = 0; at < length; ++at) {
          // The cut may fall inside a multi-byte letter, and the replaced byte may break one, so
          // many of these texts are not valid UTF-8. The writer has to copy such bytes unchanged
          // instead of refusing or repairing them.
          std::string text = filler.substr(0, length);
          text[at] = static_cast<char>(byte);
          // Starting with a bracket shows that the string is added behind what the buffer already
          // holds.
          std::string out = "[";
          append_json_string(out, text);
          // The loops make 419,584 checks: 231 pairs of length and position for each 21-byte
          // filler, 253 for the 22-byte one, times 256 byte values. ASSERT ends the test at the
          // first mismatch, where EXPECT could flood the output.
          ASSERT_EQ(out, "[" + reference(text))
              << "byte " << byte << " at " << at << " of " << length;
        }
      }
    }
  }
}

// An answer may be cut from the history's text: without its layout it is
// byte for byte what the compact writer gives, whatever the strings hold.
TEST(RecordWriting, PrettyTextWithoutItsLayoutIsTheCompactText) {
  // Each awkward title holds something that could be mistaken for structure or layout: a quote
  // followed by a colon and a space, backslashes in front of a quote, brackets, or indentation.
  // Spaces inside a string must stay while those between tokens go. The length 10 counts the nul
  // in the middle of its text and the 0x1f at its end; without it the title would be just "nul".
  const std::string titles[] = {"plain",
                                "a\": \"b",
                                ": starts as a key ends",
                                "",
                                "ends in a backslash\\",
                                "\\\"\\\\\"",
                                "  spaces\n\tand breaks \r\n  ",
                                "{\"looks\": [\"like\", \"json\"]}",
                                std::string("nul\x00 and \x1f", 10),
                                "Ünïcödé 🎬 , : [ ] { }"};
  std::vector<DownloadItem> list;
  for (const auto& title : titles) {
    DownloadItem item = sample_item();
    item.title = title;
    // The same text goes into a second field, so each title is tried at two places in the record,
    // with different keys around it.
    item.error = title;
    list.push_back(item);
  }
  // None, one and all ten: the bare [], a record without a comma after it, and records that follow
  // one another, each with its own layout to remove.
  for (std::size_t count : {std::size_t{0}, std::size_t{1}, list.size()}) {
    SCOPED_TRACE(count);
    const std::vector<DownloadItem> some(list.begin(), list.begin() + count);
    // Text already in the buffer must survive, since append_compact_json adds to it. Only what is
    // appended loses its layout.
    std::string compact = "prefix";
    append_compact_json(compact, to_json(some, Layout::pretty));
    EXPECT_EQ(compact, "prefix" + to_json(some));
  }
}

TEST(RecordWriting, ProgressShortestRoundTripWithWholeNumbersKeepingDecimal) {
  struct Case {
    std::optional<double> value;
    std::string expected;
  };
  // A whole number keeps its .0, but one written with an exponent gets none: 1e21 is "1e+21".
  // Negative zero keeps its sign. JSON has no way to write NaN or an infinity, so these become
  // null, just like a missing value, and cannot be told apart from it afterwards.
  const Case cases[] = {
      {100.0, "100.0"},
      {42.0, "42.0"},
      {42.5, "42.5"},
      {0.1, "0.1"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {33.3, "33.3"},
      {-5.0, "-5.0"},
      {1e21, "1e+21"},
      {1.5e-7, "1.5e-07"},
      {std::nullopt, "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    JsonWriter out;
    out.number(c.value);
    EXPECT_EQ(out.text(), c.expected);
    // Values written as null cannot be read back as a number, so only finite ones make the return
    // trip. Since -0.0 == 0.0 holds for doubles, the sign of zero is pinned by the text comparison
    // above, not by this one.
    if (c.value && std::isfinite(*c.value)) {
      EXPECT_EQ(Json::parse(out.text()).get<double>(), *c.value);
    }
  }
}

TEST(RecordReading, DownloadItemDefaultsAndRefusals) {
  // The braces and downloadedAt are left out so that each case can add its own ending.
  const std::string base = R"("id":"1-1","url":"u","title":"t","status":"paused")";
  struct Case {
    std::string json;
    std::string error;  // empty: reads fine
  };
  // The accepted range of downloadedAt ends at 18446744073709551615, which is 2^64 - 1; one more
  // is refused. So is 5.0, because the decimal point makes it a non-integer even though its value
  // is whole. Quality may be absent, as the first case shows, but not null: a missing key and a
  // null are different things for it.
  const Case cases[] = {
      {"{" + base + R"(,"downloadedAt":5})", ""},
      {"{" + base + R"(,"downloadedAt":18446744073709551615})", ""},
      {"{" + base + "}", "missing field `downloadedAt`"},
      {"{" + base + R"(,"downloadedAt":5.5})", "at field `downloadedAt`"},
      {"{" + base + R"(,"downloadedAt":5.0})", "at field `downloadedAt`"},
      {"{" + base + R"(,"downloadedAt":-1})", "at field `downloadedAt`"},
      {"{" + base + R"(,"downloadedAt":18446744073709551616})", "at field `downloadedAt`"},
      {"{" + base + R"(,"downloadedAt":"5"})", "at field `downloadedAt`"},
      {R"({"url":"u","title":"t","status":"s","downloadedAt":1})", "missing field `id`"},
      {"{" + base + R"(,"downloadedAt":1,"progress":"1"})", "at field `progress`"},
      {"{" + base + R"(,"downloadedAt":1,"quality":null})", "at field `quality`"},
      {"{" + base + R"(,"downloadedAt":1,"title":"again"})", "duplicate field `title`"},
      {"{" + base + R"(,"downloadedAt":1,"error":7})", "at field `error`"},
      {"[]", "expected struct DownloadItem"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto item = read<DownloadItem>(c.json);
    if (c.error.empty()) {
      // The streamed error() is evaluated only when the check fails, which is just when there is
      // an error to read. On a successful result the call would be undefined behaviour.
      EXPECT_TRUE(item.has_value()) << item.error();
    } else {
      ASSERT_FALSE(item.has_value());
      // Searches for a part rather than comparing the whole, because a field's message may carry
      // the reason in front of "at field".
      EXPECT_NE(item.error().find(c.error), std::string::npos) << item.error();
    }
  }
}

TEST(RecordReading, AbsentOptionalKeysReadAsNoneAndWriteBackPresent) {
  // The unknown key "extra" is skipped on reading and is gone from the text written back, whereas
  // the unknown status survives. Absent quality and format turn into empty strings; the other
  // absent fields hold no value and are written as null.
  auto item = read<DownloadItem>(
      R"({"id":"9-9","url":"u","title":"t","status":"odd-status","downloadedAt":3,"extra":{"x":1}})");
  ASSERT_TRUE(item.has_value()) << item.error();
  EXPECT_EQ(item->quality, "");
  EXPECT_EQ(item->format, "");
  EXPECT_FALSE(item->progress);
  EXPECT_FALSE(item->error);
  EXPECT_FALSE(item->file_path);
  EXPECT_FALSE(item->thumbnail_url);
  EXPECT_EQ(
      to_json(*item),
      R"({"id":"9-9","url":"u","title":"t","filePath":null,"status":"odd-status",)"
      R"("error":null,"downloadedAt":3,"thumbnailUrl":null,"quality":"","format":"",)"
      R"("progress":null,"subfolder":null,"fileNameTemplate":null,"subtitleLanguages":null,)"
      R"("embedMetadata":null,"embedThumbnail":null,"embedChapters":null,"errorKind":null,"clip":null})");
}

// The four statuses read as themselves; any other text (another version's,
// or a case that differs) is no known status but is written back unchanged.
TEST(RecordReading, StatusTextsMapToTheirStatusAndOthersSurvive) {
  const std::pair<std::string_view, std::optional<DownloadStatus::Known>> cases[] = {
      {"downloading", DownloadStatus::downloading},
      {"paused", DownloadStatus::paused},
      {"complete", DownloadStatus::complete},
      {"failed", DownloadStatus::failed},
      {"Complete", std::nullopt},
      {"queued", DownloadStatus::queued},
      {"Queued", std::nullopt},
      {"", std::nullopt},
  };
  for (auto [text, known] : cases) {
    SCOPED_TRACE(text);
    // In a fmt pattern a doubled brace stands for one literal brace, so only the single {} takes
    // the status.
    auto item = read<DownloadItem>(
        fmt::format(R"({{"id":"1","url":"u","title":"t","status":"{}","downloadedAt":1}})", text));
    ASSERT_TRUE(item.has_value()) << item.error();
    EXPECT_EQ(item->status.known(), known);
    EXPECT_EQ(item->status.text(), text);
    EXPECT_NE(to_json(*item).find(fmt::format(R"("status":"{}")", text)), std::string::npos);
  }
  // Two texts that are both unknown must still differ, so comparing statuses has to look at the
  // text and not only at known(), which is empty for both. A known text has to equal its constant,
  // however it was made.
  EXPECT_NE(DownloadStatus::from_text("waiting"), DownloadStatus::from_text("held"));
  EXPECT_EQ(DownloadStatus::from_text("paused"), DownloadStatus::paused);
}

// The one-pass reader of a history must read exactly what the strict parse
// and the full reader read, or decline and leave the text to them.
TEST(RecordReading, OnePassListReaderAgreesOrDeclines) {
  const std::string full =
      R"({"id":"1-2","url":"https://e.com/w?v=1","title":"Caf\u00e9 \"q\"\n","filePath":"/v/a.mp4",)"
      R"("status":"complete","error":null,"downloadedAt":1700000123,"thumbnailUrl":null,)"
      R"("quality":"1080","format":"mp4","progress":99.5,"fileNameTemplate":"%(id)s.%(ext)s",)"
      R"("subtitleLanguages":"en","embedMetadata":true,"embedThumbnail":false,)"
      R"("embedChapters":null})";
  const std::string minimal = R"({"id":"1","url":"u","title":"t","status":"odd","downloadedAt":0})";
  struct Case {
    std::string text;
    bool taken;  // read in one pass, rather than left to the full reader
  };
  // Declining does not mean the text is bad. An unknown key and a clip object are declined here
  // although the full reader accepts both, while a missing downloadedAt or a repeated id is
  // declined and then refused there too. Anything but white space after the closing bracket is
  // also declined, even a second list.
  const Case cases[] = {
      {"[]", true},
      {" [\n] ", true},
      {"[" + full + "]", true},
      {"[" + full + "," + minimal + "]", true},
      {R"([{"id":"1","url":"u","title":"t","status":"paused","downloadedAt":1,"progress":-3}])",
       true},
      {R"([{"id":"1","url":"u","title":"t","status":"paused","downloadedAt":1,"progress":7}])",
       true},
      // Out of a double's range: the parser declines, the full reader decides.
      {R"([{"id":"1","url":"u","title":"t","status":"paused","downloadedAt":1,"progress":1e400}])",
       false},
      {R"([{"id":"1","url":"u","title":"t","status":"paused","downloadedAt":1,"quality":null}])",
       false},
      {R"([{"id":"1","url":"u","title":"t","status":"paused","downloadedAt":-1}])", false},
      {R"([{"id":"1","url":"u","title":"t","status":"paused","downloadedAt":1,"embedMetadata":1}])",
       false},
      {R"([{"id":"1","url":"u","title":"t","status":"paused","downloadedAt":1,"embedChapters":"y"}])",
       false},
      {R"([{"id":"1","url":"u","title":"t","status":"paused","downloadedAt":1.5}])", false},
      {R"([{"id":"1","url":"u","title":"t","status":"paused","downloadedAt":1,"clip":null}])",
       true},
      // A clip is an object: left to the full reader, which reads it.
      {R"([{"id":"1","url":"u","title":"t","status":"paused","downloadedAt":1,)"
       R"("clip":{"start":1,"end":2.5}}])",
       false},
      {R"([{"id":"1","url":"u","title":"t","status":"paused"}])", false},
      {R"([{"id":"1","url":"u","title":"t","status":"paused","downloadedAt":1,"extra":{"a":[1]}}])",
       false},
      {R"([{"id":"1","id":"2","url":"u","title":"t","status":"paused","downloadedAt":1}])", false},
      {R"([{"id":1,"url":"u","title":"t","status":"paused","downloadedAt":1}])", false},
      {R"({"id":"1"})", false},
      {"[[]]", false},
      {"[" + minimal + "] x", false},
      {"[" + minimal + "][]", false},
      {"[" + minimal, false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto quick = read_download_list(c.text);
    EXPECT_EQ(quick.has_value(), c.taken);
    // A declined text has no list to compare, so the case ends once the decision itself has been
    // checked.
    if (!quick) continue;
    // Takes the slow route by hand for a text that was read in one pass. The slow route must
    // accept it as well and give equal items, so a one-pass reader that is more lenient than the
    // full one fails here, not just one that reads a wrong value.
    auto json = parse_json_strict(c.text);
    ASSERT_TRUE(json.has_value()) << json.error();
    auto list = from_json<std::vector<DownloadItem>>(*json);
    ASSERT_TRUE(list.has_value()) << list.error();
    EXPECT_EQ(*quick, *list);
  }
}

TEST(RecordReading, ProgressAcceptsAnyNumber) {
  // Whole, negative, fractional and exponent forms all end up as a double: 1e2 reads as 100.0.
  // This is looser than downloadedAt, which takes no fraction and no sign.
  for (std::string_view number : {"42", "-3", "42.25", "1e2"}) {
    SCOPED_TRACE(number);
    auto item = read<DownloadItem>(
        std::string(
            R"({"id":"1","url":"u","title":"t","status":"s","downloadedAt":1,"progress":)") +
        std::string(number) + "}");
    ASSERT_TRUE(item.has_value()) << item.error();
    EXPECT_EQ(*item->progress, Json::parse(number).get<double>());
  }
}

TEST(RecordReading, Settings) {
  struct Case {
    std::string json;
    std::optional<AppSettings> expected;
    std::string error;
  };
  // Only alwaysCheckUpdates and saveDirectory have to be present. The first case leaves out both
  // cookie keys and gets false and "chrome", yet a null for either key is refused rather than read
  // as its default. The values in AppSettings are positional, so they depend on the order of its
  // members.
  const Case cases[] = {
      {R"({"alwaysCheckUpdates":false,"saveDirectory":"/v"})",
       AppSettings{false, "/v", false, "chrome"}, ""},
      {R"({"alwaysCheckUpdates":true,"saveDirectory":"/v","useBrowserCookies":true,"cookieBrowser":"firefox"})",
       AppSettings{true, "/v", true, "firefox"}, ""},
      {R"({"alwaysCheckUpdates":true,"saveDirectory":"/v","cookieBrowser":null})", std::nullopt,
       "at field `cookieBrowser`"},
      {R"({"alwaysCheckUpdates":true,"saveDirectory":"/v","useBrowserCookies":null})", std::nullopt,
       "at field `useBrowserCookies`"},
      {R"({})", std::nullopt, "missing field `alwaysCheckUpdates`"},
      {R"({"alwaysCheckUpdates":true})", std::nullopt, "missing field `saveDirectory`"},
      {R"({"alwaysCheckUpdates":"yes","saveDirectory":"/v"})", std::nullopt,
       "at field `alwaysCheckUpdates`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto settings = read<AppSettings>(c.json);
    // A case without an expected value is a refusal, and its error holds the part of the message
    // to look for.
    if (c.expected) {
      ASSERT_TRUE(settings.has_value()) << settings.error();
      EXPECT_EQ(*settings, *c.expected);
    } else {
      ASSERT_FALSE(settings.has_value());
      EXPECT_NE(settings.error().find(c.error), std::string::npos) << settings.error();
    }
  }
}

TEST(RecordReading, Preview) {
  // A null duration here and an absent one below both read as no value.
  auto none = read<VideoPreview>(
      R"({"title":"T","duration":null,"supportedQualities":[],"supportedFormats":["mp4"]})");
  ASSERT_TRUE(none.has_value()) << none.error();
  EXPECT_FALSE(none->duration);
  EXPECT_FALSE(none->thumbnail_url);
  auto absent =
      read<VideoPreview>(R"({"title":"T","supportedQualities":[],"supportedFormats":[]})");
  ASSERT_TRUE(absent.has_value());
  EXPECT_FALSE(absent->duration);
  // A list has to be there even when it would be empty: it has no default to fall back on, unlike
  // duration or the thumbnail.
  auto missing = read<VideoPreview>(R"({"title":"T","supportedQualities":[]})");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "missing field `supportedFormats`");
  // One number among the qualities refuses the whole preview; the bad element is not skipped.
  auto bad_list =
      read<VideoPreview>(R"({"title":"T","supportedQualities":[1],"supportedFormats":[]})");
  EXPECT_FALSE(bad_list.has_value());
}

TEST(RecordReading, PreviewOfAPlaylist) {
  auto one = read<VideoPreview>(R"({"title":"T","supportedQualities":[],"supportedFormats":[]})");
  ASSERT_TRUE(one.has_value()) << one.error();
  EXPECT_FALSE(one->playlist);
  // The three entries give all fields, a null title, and a url alone. Null and absent read as the
  // same thing, so the text written further down has null for both and is longer than the text
  // read.
  auto many = read<VideoPreview>(
      R"({"title":"T","supportedQualities":[],"supportedFormats":[],"playlist":{"entries":[)"
      R"({"url":"https://a/1","title":"One","duration":5,"thumbnailUrl":"https://a/1.jpg"},)"
      R"({"url":"https://a/2","title":null},{"url":"https://a/3"}]}})");
  ASSERT_TRUE(many.has_value()) << many.error();
  ASSERT_TRUE(many->playlist);
  // The extra parentheses are needed because braces do not shield commas from the preprocessor,
  // which would split the list into several macro arguments.
  EXPECT_EQ(
      many->playlist->entries,
      (std::vector<PlaylistEntry>{{"https://a/1", "One", 5, "https://a/1.jpg"},
                                  {"https://a/2", std::nullopt, std::nullopt, std::nullopt},
                                  {"https://a/3", std::nullopt, std::nullopt, std::nullopt}}));
  EXPECT_EQ(to_json(*many),
            R"({"title":"T","thumbnailUrl":null,"duration":null,"supportedQualities":[],)"
            R"("supportedFormats":[],"playlist":{"entries":[)"
            R"({"url":"https://a/1","title":"One","duration":5,"thumbnailUrl":"https://a/1.jpg"},)"
            R"({"url":"https://a/2","title":null,"duration":null,"thumbnailUrl":null},)"
            R"({"url":"https://a/3","title":null,"duration":null,"thumbnailUrl":null}]},)"
            R"("videoId":null,"channel":null,"uploadDate":null,"chapters":null})");
  // The path in the message runs from the inside out: the missing field first, then each field
  // that encloses it. It does not say which entry of the list was at fault.
  EXPECT_EQ(read<VideoPreview>(R"({"title":"T","supportedQualities":[],"supportedFormats":[],)"
                               R"("playlist":{"entries":[{"title":"x"}]}})")
                .error(),
            "missing field `url` at field `entries` at field `playlist`");
}

TEST(RecordReading, StrictParserRefusesDuplicatesAtAnyDepthButAllowsRepeatsAcrossObjects) {
  EXPECT_EQ(parse_json_strict(R"({"a":1,"a":2})").error(), "duplicate field `a`");
  // The outer b comes again after an inner object with its own b has closed. Keys therefore have
  // to be remembered per object: the inner b is no repeat of the outer one, and closing the inner
  // object must not forget the outer keys.
  EXPECT_EQ(parse_json_strict(R"([{"x":{"b":1,"c":{"b":2},"b":3}}])").error(),
            "duplicate field `b`");
  // The same key in sibling objects, or in an object nested further in, is not a duplicate.
  EXPECT_TRUE(parse_json_strict(R"([{"a":1},{"a":2},{"b":{"a":3}}])").has_value());
  // Text after a complete value is refused rather than ignored, and empty text is an error rather
  // than null.
  EXPECT_FALSE(parse_json_strict(R"({"a":1} x)").has_value());
  EXPECT_FALSE(parse_json_strict("").has_value());
}

TEST(RecordReading, HistoryFailsWholeOnOneBadEntry) {
  auto good = read<std::vector<DownloadItem>>(
      R"([{"id":"1","url":"u","title":"t","status":"s","downloadedAt":1},)"
      R"({"id":"2","url":"u","title":"t","status":"s","downloadedAt":2}])");
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(good->size(), 2u);
  EXPECT_EQ((*good)[1].id, "2");
  // The first record is well formed, yet nothing of the list is returned. The caller gets an error
  // instead of a shorter history from which an entry has silently gone.
  auto bad = read<std::vector<DownloadItem>>(
      R"([{"id":"1","url":"u","title":"t","status":"s","downloadedAt":1},)"
      R"({"id":"2","url":"u","title":"t","status":"s"}])");
  EXPECT_FALSE(bad.has_value());
}

TEST(RecordRoundTrip, WriteThenReadGivesTheSameItem) {
  auto item = sample_item();
  item.progress = 12.3;
  item.error = "boom \x01";
  for (auto subfolder : {std::optional<std::string>(), std::optional<std::string>("Clips ✂")}) {
    item.subfolder = subfolder;
    for (auto layout : {Layout::compact, Layout::pretty}) {
      auto back = read<DownloadItem>(to_json(item, layout));
      ASSERT_TRUE(back.has_value()) << back.error();
      EXPECT_EQ(*back, item);
      // The one-pass reader has to take what the writer produces for this item in both layouts,
      // not decline it. That works because the item has no clip: a clip object would be left to
      // the full reader.
      auto list = read_download_list(to_json(std::vector{item}, layout));
      ASSERT_TRUE(list);
      EXPECT_EQ(*list, std::vector{item});
    }
  }
  // A history written before subfolders reads as files in the save folder.
  auto old = read<DownloadItem>(R"({"id":"1","url":"u","title":"t","status":"paused",)"
                                R"("downloadedAt":1,"progress":4.5})");
  ASSERT_TRUE(old.has_value());
  EXPECT_FALSE(old->subfolder);
  // The keys the old record lacks are added as null the next time it is written.
  EXPECT_TRUE(to_json(*old).ends_with(
      R"("progress":4.5,"subfolder":null,"fileNameTemplate":null,"subtitleLanguages":null,)"
      R"("embedMetadata":null,"embedThumbnail":null,"embedChapters":null,"errorKind":null,"clip":null})"));
}

// The clip a download holds and the chapters a preview lists: numbers of
// seconds, null for none, and an older record or preview reads as none.
TEST(RecordReading, ClipsAndChaptersRoundTrip) {
  DownloadItem item;
  item.id = "1-1";
  item.clip = Clip{62, 123.5};
  const auto text = to_json(item);
  EXPECT_TRUE(
      text.ends_with(R"("embedChapters":null,"errorKind":null,"clip":{"start":62.0,"end":123.5}})"))
      << text;
  // Comparing the result itself with the item holds only if reading succeeded and the items are
  // equal, so no separate check for an error is needed.
  EXPECT_EQ(read<DownloadItem>(text), item);
  // The history file, through its one-pass reader's fallback.
  auto list = from_json<std::vector<DownloadItem>>(Json::parse("[" + text + "]"));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->at(0).clip, (Clip{62, 123.5}));

  // A start of 0 is an ordinary time and must not be taken for a missing one. An absent clip and a
  // null clip, in contrast, both read as none.
  auto options =
      read<DownloadOptions>(R"({"quality":"best","format":"mp4","clip":{"start":0,"end":5}})");
  ASSERT_TRUE(options);
  EXPECT_EQ(options->clip, (Clip{0, 5}));
  EXPECT_EQ(read<DownloadOptions>(R"({"quality":"best","format":"mp4"})")->clip, std::nullopt);
  EXPECT_EQ(read<DownloadOptions>(R"({"quality":"best","format":"mp4","clip":null})")->clip,
            std::nullopt);
  struct Bad {
    const char* text;
    std::string error;
  };
  // These messages are compared whole: the reason first, then the path from the inner field
  // outward. Seconds must be numbers, not clock text such as "0:05". Both ends are required, and
  // an array of two numbers does not pass for a clip.
  const Bad bad[] = {
      {R"({"quality":"best","format":"mp4","clip":{"start":"0:05","end":9}})",
       "invalid type: a string, expected a number at field `start` at field `clip`"},
      {R"({"quality":"best","format":"mp4","clip":{"start":1}})",
       "missing field `end` at field `clip`"},
      {R"({"quality":"best","format":"mp4","clip":[1,2]})",
       "invalid type: an array, expected struct Clip at field `clip`"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.text);
    auto read_back = read<DownloadOptions>(c.text);
    ASSERT_FALSE(read_back);
    EXPECT_EQ(read_back.error(), c.error);
  }

  VideoPreview preview{"T", std::nullopt, 30, {"best"}, {"mp4"}};
  // An empty chapter title stays an empty string and does not become null. The chapter times are
  // decimals, so 0 and 30 are written as 0.0 and 30.0, unlike a preview's duration, which has no
  // decimal part.
  preview.chapters = std::vector<Chapter>{{"Opening", 0, 7.5}, {"", 7.5, 30}};
  const auto preview_text = to_json(preview);
  EXPECT_TRUE(preview_text.ends_with(
      R"("chapters":[{"title":"Opening","start":0.0,"end":7.5},{"title":"","start":7.5,"end":30.0}]})"))
      << preview_text;
  EXPECT_EQ(read<VideoPreview>(preview_text), preview);
}

}  // namespace
}  // namespace pellora
