// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspection/download_options.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>

#include "support/expect_outcome.hpp"
#include "support/items.hpp"

namespace pellora {
namespace {

using Strings = std::vector<std::string>;

// Checks how a user's choices become yt-dlp arguments, and which choices are offered for a video
// in the first place. Info JSON gives the qualities and formats on offer, a chosen pair is
// validated, and a stored entry is turned back into usable options. From those options and the
// settings come separate argument lists for format, output, audio, SponsorBlock, clip and cookies.
// The tests are largely tables whose rows are independent of each other, and a trace on each row
// tells which one failed. Lists are compared as whole vectors, so order and repeats matter.
struct CatalogueCase {
  const char* name;
  const char* info;  // yt-dlp's info JSON
  Strings qualities;
  Strings formats;
};

// The qualities start with best, followed by the heights from high to low. The formats keep one
// fixed order whatever the order of the streams. A known audio codec adds mp3, m4a, opus and flac;
// video adds mkv and the containers seen. If neither mp4 nor webm video is found, mp4 and mkv are
// offered, unless the streams are audio alone.
TEST(SupportedDownloadOptions, OffersWhatTheFormatsHold) {
  const CatalogueCase cases[] = {
      {"heights sorted, repeats dropped, audio without height",
       R"({"formats": [
            {"vcodec": "avc1", "acodec": "none", "ext": "mp4", "height": 1080},
            {"vcodec": "vp9", "acodec": "none", "ext": "webm", "height": 720},
            {"vcodec": "avc1", "acodec": "none", "ext": "mp4", "height": 1080},
            {"vcodec": "avc1", "acodec": "none", "ext": "mp4", "height": 360},
            {"vcodec": "none", "acodec": "mp4a", "ext": "m4a"},
            {"vcodec": "none", "acodec": "opus", "ext": "webm"}]})",
       {"best", "1080", "720", "360"},
       {"mp4", "webm", "mkv", "mp3", "m4a", "opus", "flac"}},
      {"no formats key", R"({"title": "x"})", {"best"}, {"mp4", "mkv"}},
      {"formats not an array", R"({"formats": {"height": 720}})", {"best"}, {"mp4", "mkv"}},
      {"empty formats", R"({"formats": []})", {"best"}, {"mp4", "mkv"}},
      {"top level null", "null", {"best"}, {"mp4", "mkv"}},
      {"top level array",
       R"([{"formats": [{"vcodec": "avc1", "height": 720}]}])",
       {"best"},
       {"mp4", "mkv"}},
      {"only webm video and audio",
       R"({"formats": [{"vcodec": "vp9", "acodec": "none", "ext": "webm", "height": 480},
                       {"vcodec": "none", "acodec": "opus", "ext": "webm"}]})",
       {"best", "480"},
       {"webm", "mkv", "mp3", "m4a", "opus", "flac"}},
      {"mp4 and webm video, no audio codec anywhere",
       R"({"formats": [{"vcodec": "avc1", "acodec": "none", "ext": "mp4"},
                       {"vcodec": "vp9", "ext": "webm"},
                       {"vcodec": "vp9", "acodec": null, "ext": "webm"},
                       {"vcodec": "vp9", "acodec": 3, "ext": "webm"}]})",
       {"best"},
       {"mp4", "webm", "mkv"}},
      // The check refuses them, so offering them would be a dead choice.
      {"heights outside 144 to 8640 are not offered",
       R"({"formats": [{"vcodec": "avc1", "ext": "mp4", "height": 90},
                       {"vcodec": "avc1", "ext": "mp4", "height": 0},
                       {"vcodec": "avc1", "ext": "mp4", "height": 143},
                       {"vcodec": "avc1", "ext": "mp4", "height": 8641},
                       {"vcodec": "avc1", "ext": "mp4", "height": 8640},
                       {"vcodec": "avc1", "ext": "mp4", "height": 144}]})",
       {"best", "8640", "144"},
       {"mp4", "mkv"}},
      {"fractional, negative, string and null heights are skipped",
       R"({"formats": [{"vcodec": "avc1", "height": 720.0}, {"vcodec": "avc1", "height": -480},
                       {"vcodec": "avc1", "height": "1080"}, {"vcodec": "avc1", "height": null},
                       {"vcodec": "avc1", "height": 240}]})",
       {"best", "240"},
       {"mp4", "mkv"}},
      {"a stream whose video codec is \"none\" is audio whatever its height",
       R"({"formats": [{"vcodec": "none", "acodec": "mp4a", "ext": "mp4", "height": 1080},
                       {"vcodec": "none", "ext": "webm", "height": 720}]})",
       {"best"},
       {"mp3", "m4a", "opus", "flac"}},
      // As yt-dlp reports a page's <source type="video/mp4; codecs=..." res="720">.
      {"an unknown video codec with a height may be video",
       R"({"formats": [{"vcodec": null, "acodec": "mp4a.40.2", "ext": "mp4", "height": 720},
                       {"acodec": "opus", "ext": "webm", "height": 360}]})",
       {"best", "720", "360"},
       {"mp4", "webm", "mkv", "mp3", "m4a", "opus", "flac"}},
      {"a video codec that is not text counts as unknown",
       R"({"formats": [{"vcodec": 1, "acodec": "mp4a", "ext": "mp4", "height": 480}]})",
       {"best", "480"},
       {"mp4", "mkv", "mp3", "m4a", "opus", "flac"}},
      {"both codecs unknown may be video, without a height too",
       R"({"formats": [{"vcodec": null, "acodec": null, "ext": "webm"},
                       {"ext": "mp4", "height": 240}]})",
       {"best", "240"},
       {"mp4", "webm", "mkv"}},
      {"an unknown video codec beside a known audio one and no height is audio",
       R"({"formats": [{"acodec": "opus", "ext": "webm"},
                       {"vcodec": null, "acodec": "mp4a", "ext": "mp4"}]})",
       {"best"},
       {"mp3", "m4a", "opus", "flac"}},
      {"an empty codec string counts as present",
       R"({"formats": [{"vcodec": "", "acodec": "", "ext": "webm", "height": 144}]})",
       {"best", "144"},
       {"webm", "mkv", "mp3", "m4a", "opus", "flac"}},
      {"a height is offered whatever the ext; other exts give no format",
       R"({"formats": [{"vcodec": "avc1", "ext": "flv", "height": 2160},
                       {"vcodec": "avc1", "ext": "MP4", "height": 1440}]})",
       {"best", "2160", "1440"},
       {"mp4", "mkv"}},
      {"elements that are not objects are skipped",
       R"({"formats": [null, 7, "mp4", [], {"vcodec": "vp9", "ext": "webm", "height": 1080}]})",
       {"best", "1080"},
       {"webm", "mkv"}},
      {"a height above 32 bits",
       R"({"formats": [{"vcodec": "x", "height": 5000000000}]})",
       {"best"},
       {"mp4", "mkv"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The input goes through the parser as text, so whole positive heights arrive as unsigned
    // numbers, 720.0 as a floating-point one and "1080" as a string. The rows on odd heights rely
    // on that difference.
    const auto offered = supported_download_options(Json::parse(c.info));
    EXPECT_EQ(offered.qualities, c.qualities);
    EXPECT_EQ(offered.formats, c.formats);
  }
}

TEST(SupportedDownloadOptions, SignedPositiveHeightsCount) {
  // Values built in code hold signed integers, unlike parsed text.
  const Json info = {{"formats", Json::array({{{"vcodec", "avc1"}, {"height", 720}},
                                              {{"vcodec", "avc1"}, {"height", -1}}})}};
  // The literal 720 is an int and is stored as signed. A check that took unsigned numbers alone
  // would drop it, while the -1 beside it shows that the sign still has to be looked at.
  EXPECT_EQ(supported_download_options(info).qualities, (Strings{"best", "720"}));
}

// A quality is either best in lower case or digits with at most one plus in front, whose value
// lies from 144 to 8640. Leading zeros do not change the value, so 00720 passes as 720. Spaces,
// units, a decimal point or a hex prefix make it fail.
TEST(ValidateDownloadOptions, AcceptsTheVocabularyOnly) {
  struct Case {
    std::string quality;
    std::string format;
    std::string error;  // empty when accepted
  };
  const std::string bad_quality = "Unsupported video quality";
  const std::string bad_format = "Unsupported download format";
  // The large numbers guard against overflow. 65536720 is 1000 times 65536 plus 720, so cut down
  // to 16 bits it would look like a valid 720. 99999999999999999999 does not fit in 64 bits and
  // must be refused too, not wrapped or clamped into the range.
  const Case cases[] = {
      {"best", "mp4", ""},
      {"best", "webm", ""},
      {"best", "mp3", ""},
      {"best", "mkv", ""},
      {"720", "m4a", ""},
      {"best", "opus", ""},
      {"best", "flac", ""},
      {"144", "mp4", ""},
      {"8640", "webm", ""},
      {"1080", "mp3", ""},
      {"00720", "mp4", ""},
      {"+720", "mp4", ""},
      {"+000144", "mp4", ""},
      {"143", "mp4", bad_quality},
      {"8641", "mp4", bad_quality},
      {"0", "mp4", bad_quality},
      {"90", "mp4", bad_quality},
      {"100", "mp3", bad_quality},
      {"", "mp4", bad_quality},
      {"BEST", "mp4", bad_quality},
      {"Best", "mp4", bad_quality},
      {"+", "mp4", bad_quality},
      {"++720", "mp4", bad_quality},
      {"-720", "mp4", bad_quality},
      {" 720", "mp4", bad_quality},
      {"720 ", "mp4", bad_quality},
      {"720p", "mp4", bad_quality},
      {"72.0", "mp4", bad_quality},
      {"0x2d0", "mp4", bad_quality},
      {"65536", "mp4", bad_quality},
      {"65536720", "mp4", bad_quality},
      {"99999999999999999999", "mp4", bad_quality},
      {"best", "MP4", bad_format},
      {"best", "MKV", bad_format},
      {"best", "Opus", bad_format},
      {"best", "", bad_format},
      {"best", "mp4 ", bad_format},
      {"720", "aac", bad_format},
      {"720", "ogg", bad_format},
      {"720", "wav", bad_format},
      // The quality is checked first.
      {"1", "mkv", bad_quality},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("quality '" + c.quality + "' format '" + c.format + "'");
    testing::expect_outcome(validate_download_options({c.quality, c.format}), c.error);
  }
}

// This path repairs where validation refuses: it returns no error but puts best in place of an
// unusable quality and mp4 in place of an unknown format. Each half is judged by itself, so an
// empty quality with mkv gives best and mkv.
TEST(DownloadOptions, RebuildsUsableOptionsFromAStoredEntry) {
  struct Case {
    std::string quality, format;
    DownloadOptions expected;
  };
  const Case cases[] = {
      {"", "avi", {"best", "mp4"}},
      {"", "", {"best", "mp4"}},
      {"", "mkv", {"best", "mkv"}},
      {"720", "flac", {"720", "flac"}},
      {"best", "m4a", {"best", "m4a"}},
      {"best", "opus", {"best", "opus"}},
      {"480", "webm", {"480", "webm"}},
      {"best", "mp3", {"best", "mp3"}},
      // No range check: a height that was stored is kept.
      {"90", "mp4", {"90", "mp4"}},
      {"+0720", "mp4", {"+0720", "mp4"}},
      // Anything else would become part of the format selector.
      {"abc", "WEBM", {"best", "mp4"}},
      {"720]+bestaudio[", "mp4", {"best", "mp4"}},
      {"--exec", "mp4", {"best", "mp4"}},
      {"+", "mp4", {"best", "mp4"}},
      {"-720", "mp4", {"best", "mp4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("quality '" + c.quality + "' format '" + c.format + "'");
    // The quality text is kept as stored, so +0720 comes back with its plus and zero. Turning it
    // into plain digits is left to format_arguments.
    EXPECT_EQ(download_options(testing::download_item("1").options(c.quality, c.format)),
              c.expected);
  }
}

// In a yt-dlp selector a slash separates alternatives tried from left to right, a plus joins two
// streams, and brackets filter. For 1080 and mp4 it tries mp4 video with m4a audio, then a single
// mp4 file, then any single file. The height filter stands in every alternative; if the last
// lacked it, a fallback could fetch more than 1080.
TEST(FormatArguments, SelectorsForVideoFormats) {
  struct Case {
    std::string quality, format, selector;
  };
  const Case cases[] = {
      {"best", "mp4", "bestvideo[ext=mp4]+bestaudio[ext=m4a]/best[ext=mp4]/best"},
      {"1080", "mp4",
       "bestvideo[ext=mp4][height<=1080]+bestaudio[ext=m4a]/best[ext=mp4][height<=1080]/"
       "best[height<=1080]"},
      {"best", "webm", "bestvideo[ext=webm]+bestaudio[ext=webm]/best[ext=webm]/best"},
      {"720", "webm",
       "bestvideo[ext=webm][height<=720]+bestaudio[ext=webm]/best[ext=webm][height<=720]/"
       "best[height<=720]"},
      // yt-dlp refuses a sign or leading zeros: it gets plain digits.
      {"+0480", "mp4",
       "bestvideo[ext=mp4][height<=480]+bestaudio[ext=m4a]/best[ext=mp4][height<=480]/"
       "best[height<=480]"},
      {"+720", "webm",
       "bestvideo[ext=webm][height<=720]+bestaudio[ext=webm]/best[ext=webm][height<=720]/"
       "best[height<=720]"},
      {"0144", "mp4",
       "bestvideo[ext=mp4][height<=144]+bestaudio[ext=m4a]/best[ext=mp4][height<=144]/"
       "best[height<=144]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quality + " " + c.format);
    // The container is named again for the merge, since the selector only picks streams and does
    // not say what the two are joined into.
    EXPECT_EQ(format_arguments({c.quality, c.format}),
              (Strings{"--format", c.selector, "--merge-output-format", c.format}));
  }
}

TEST(FormatArguments, MatroskaTakesAnyCodecAndRemuxesASingleFile) {
  // There is no ext filter because Matroska can hold whatever codecs the best streams use. The
  // merge option acts only when two streams are joined; if the selector falls back to one complete
  // file, the remux option is what puts it into mkv.
  EXPECT_EQ(format_arguments({"best", "mkv"}),
            (Strings{"--format", "bestvideo+bestaudio/best", "--merge-output-format", "mkv",
                     "--remux-video", "mkv"}));
  EXPECT_EQ(format_arguments({"+0720", "mkv"}),
            (Strings{"--format", "bestvideo[height<=720]+bestaudio/best[height<=720]",
                     "--merge-output-format", "mkv", "--remux-video", "mkv"}));
}

// A height has no meaning for sound, so best, 360 and 8640 must give identical arguments. The
// selector ends in best for sites that have no separate audio stream: the whole file is fetched
// and its audio extracted.
TEST(FormatArguments, AudioIgnoresTheQuality) {
  struct Case {
    std::string format, selector;
  };
  // Only m4a asks for its own kind of stream first, and it falls back to any audio if there is
  // none. The others take the best audio and leave the format to the conversion.
  const Case cases[] = {
      {"mp3", "bestaudio/best"},
      {"m4a", "bestaudio[ext=m4a]/bestaudio/best"},
      {"opus", "bestaudio/best"},
      {"flac", "bestaudio/best"},
  };
  for (const auto& c : cases) {
    for (const std::string quality : {"best", "360", "8640"}) {
      SCOPED_TRACE(c.format + " " + quality);
      EXPECT_EQ(format_arguments({quality, c.format}),
                (Strings{"--format", c.selector, "--extract-audio", "--audio-format", c.format}));
    }
  }
}

// Each setting where the format can hold it, and nothing without FFmpeg.
TEST(OutputArguments, FollowTheChoicesAndWhatTheFormatHolds) {
  // Everything is switched on here, so whatever is absent from an expected list was left out
  // because of the format or because FFmpeg is absent.
  const OutputChoices all{.subtitle_languages = "en,de.*",
                          .embed_metadata = true,
                          .embed_thumbnail = true,
                          .embed_chapters = true};
  const Strings subtitles = {"--sub-langs", "en,de.*", "--embed-subs"};
  const Strings embed_all = {"--embed-metadata", "--embed-thumbnail", "--embed-chapters"};
  // The first list is taken by value, so the shared subtitles list stays unchanged for the next
  // row.
  auto join = [](Strings a, const Strings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    std::string format;
    Strings expected;
  };
  // Audio formats get no subtitles, webm gets no thumbnail, and of the audio formats only m4a
  // keeps chapters. The order is fixed as well: subtitles, metadata, thumbnail, chapters.
  const Case cases[] = {
      {"mp4", join(subtitles, embed_all)},
      {"mkv", join(subtitles, embed_all)},
      {"webm", join(subtitles, {"--embed-metadata", "--embed-chapters"})},
      {"m4a", embed_all},
      {"mp3", {"--embed-metadata", "--embed-thumbnail"}},
      {"opus", {"--embed-metadata", "--embed-thumbnail"}},
      {"flac", {"--embed-metadata", "--embed-thumbnail"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(output_arguments(all, {"best", c.format}, true), c.expected);
    EXPECT_EQ(output_arguments(all, {"best", c.format}, false), Strings{});
  }
  // Default choices have every switch off and no languages, so nothing is added even with FFmpeg
  // there. The next check sets languages alone, and the metadata, thumbnail and chapter options
  // must stay away.
  EXPECT_EQ(output_arguments(OutputChoices{}, {"best", "mp4"}, true), Strings{});
  EXPECT_EQ(output_arguments({.subtitle_languages = "all"}, {"720", "webm"}, true),
            (Strings{"--sub-langs", "all", "--embed-subs"}));
}

// A record keeps what the settings were; one from before keeps today's output.
TEST(OutputChoices, ComeFromTheSettingsOnceAndFromTheRecordAfter) {
  AppSettings settings{false, "/v", false, "chrome"};
  // The settings left unnamed above take their defaults, which embed everything. In the file name,
  // .180B makes yt-dlp cut the title to 180 bytes, not characters, so a title in a multi-byte
  // script is cut sooner.
  EXPECT_EQ(output_choices(settings),
            (OutputChoices{.file_name_template = "%(title).180B [%(id)s].%(ext)s",
                           .subtitle_languages = "",
                           .embed_metadata = true,
                           .embed_thumbnail = true,
                           .embed_chapters = true}));
  settings.file_name_template = "%(title)s.%(ext)s";
  settings.subtitle_languages = "en";
  settings.embed_thumbnail = false;
  DownloadItem item;
  // A fresh item stands for a record without stored choices. It must read as all off, unlike fresh
  // settings, or an old entry would change its output when it is resumed.
  EXPECT_EQ(output_choices(item), OutputChoices{});
  EXPECT_FALSE(OutputChoices{}.embed_metadata);
  keep_output_choices(item, output_choices(settings));
  EXPECT_EQ(item.file_name_template, "%(title)s.%(ext)s");
  EXPECT_EQ(item.subtitle_languages, "en");
  EXPECT_EQ(item.embed_thumbnail, false);
  // Settings to item and back must lose nothing, because later runs of an entry read the item and
  // not the settings, which may have changed by then.
  EXPECT_EQ(output_choices(item), output_choices(settings));
}

// The bitrate for lossy audio only, and the square cover only for audio
// with a cover; nothing without FFmpeg.
TEST(AudioArguments, BitrateAndSquareCoverWhereTheFormatTakesThem) {
  // The crop is done by the conversion step, and yt-dlp skips a conversion to the format a picture
  // already has. So webp and png become jpg, and anything else, jpg included, becomes png. The
  // filter takes the shorter side for both width and height: a 1280x720 cover becomes its middle
  // 720x720. The inner quotes keep the commas inside min from splitting the filter.
  const Strings square = {
      "--convert-thumbnails", "webp>jpg/png>jpg/png", "--postprocessor-args",
      "ThumbnailsConvertor+ffmpeg_o:-vf \"crop=w='min(iw,ih)':h='min(iw,ih)'\""};
  auto join = [](Strings a, const Strings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    std::string quality;
    std::string format;
    bool square;
    bool cover;
    Strings expected;
  };
  // Best becomes 0, the top of yt-dlp's quality scale, and a number gets a K to make it a bitrate:
  // 320 becomes 320K. The square crop needs both the setting and an embedded cover, so the opus
  // row with the crop on but no cover has the bitrate alone.
  const Case cases[] = {
      {"best", "mp3", true, true, join({"--audio-quality", "0"}, square)},
      {"320", "mp3", false, true, {"--audio-quality", "320K"}},
      {"256", "m4a", true, true, join({"--audio-quality", "256K"}, square)},
      {"192", "opus", true, false, {"--audio-quality", "192K"}},
      {"128", "opus", false, false, {"--audio-quality", "128K"}},
      // Lossless: the quality means nothing, the cover still is cropped.
      {"128", "flac", true, true, square},
      {"best", "flac", false, true, {}},
      // Video keeps its picture and its audio as the site gives them.
      {"128", "mp4", true, true, {}},
      {"192", "mkv", true, true, {}},
      {"256", "webm", true, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quality + " " + c.format);
    AppSettings settings;
    settings.audio_quality = c.quality;
    settings.square_audio_cover = c.square;
    OutputChoices choices;
    choices.embed_thumbnail = c.cover;
    // The quality in the options is the video one and stays best throughout; the bitrate comes
    // from the settings.
    EXPECT_EQ(audio_arguments(settings, choices, {"best", c.format}, true), c.expected);
    EXPECT_EQ(audio_arguments(settings, choices, {"best", c.format}, false), Strings{});
  }
}

// The mode picks the option and the categories become one comma-separated argument in the order
// they are stored. With the mode off or the list empty the option is left out altogether, not
// passed with an empty value.
TEST(SponsorBlockArguments, TheModeWithTheCategoriesJoined) {
  struct Case {
    std::string mode;
    Strings categories;
    Strings expected;
  };
  const Case cases[] = {
      {"off", {"sponsor"}, {}},
      {"mark",
       {"sponsor", "selfpromo", "interaction"},
       {"--sponsorblock-mark", "sponsor,selfpromo,interaction"}},
      {"remove",
       {"sponsor", "selfpromo", "interaction"},
       {"--sponsorblock-remove", "sponsor,selfpromo,interaction"}},
      {"remove", {"music_offtopic"}, {"--sponsorblock-remove", "music_offtopic"}},
      {"mark",
       {"sponsor", "intro", "outro", "selfpromo", "preview", "filler", "interaction",
        "music_offtopic"},
       {"--sponsorblock-mark",
        "sponsor,intro,outro,selfpromo,preview,filler,interaction,music_offtopic"}},
      // No category: nothing to mark or remove.
      {"mark", {}, {}},
      {"remove", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    AppSettings settings;
    settings.sponsor_block = c.mode;
    settings.sponsor_block_categories = c.categories;
    EXPECT_EQ(sponsor_block_arguments(settings, true), c.expected);
    EXPECT_EQ(sponsor_block_arguments(settings, false), Strings{});
  }
  // Fresh settings already name three categories while the mode is off, so switching the mode on
  // has an effect at once.
  EXPECT_EQ(AppSettings{}.sponsor_block, "off");
  EXPECT_EQ(AppSettings{}.sponsor_block_categories,
            (Strings{"sponsor", "selfpromo", "interaction"}));
}

TEST(ClipChecks, AClipStartsWithinTheVideoAndBeforeItEnds) {
  struct Case {
    std::optional<Clip> clip;
    std::optional<std::uint64_t> duration;
    std::string error;  // "" when accepted
  };
  // The end may pass a known duration by half a second: for 30, an end of 30.5 is accepted and
  // 30.6 refused. Without a duration 366 days still pass, but 1e300 does not. A NaN compares false
  // with everything, so a check that only looked for bad order, such as start >= end, would let it
  // through.
  const Case cases[] = {
      {std::nullopt, 30, ""},
      {Clip{0, 30}, 30, ""},
      {Clip{0.05, 0.1}, std::nullopt, ""},
      {Clip{10, 30.5}, 30, ""},  // 30 is a rounded duration
      {Clip{10, 30.6}, 30, "The clip must end within the video"},
      {Clip{29, 3600}, 30, "The clip must end within the video"},
      {Clip{29, 3600}, std::nullopt, ""},
      {Clip{0, 366.0 * 24 * 3600}, std::nullopt, ""},
      {Clip{0, 1e300}, std::nullopt, "The clip must end within the video"},
      {Clip{10, 10}, 30, "The clip must start before it ends"},
      {Clip{20, 10}, std::nullopt, "The clip must start before it ends"},
      {Clip{-0.5, 10}, 30, "The clip must start within the video"},
      {Clip{std::nan(""), 10}, 30, "The clip must start within the video"},
      {Clip{1, std::nan("")}, 30, "The clip must start before it ends"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clip ? fmt::format("{}-{}", c.clip->start, c.clip->end) : "none");
    auto checked = validate_download_options({"best", "mp4", c.clip});
    // The length is checked only if the first check passed, so a clip that breaks several rules
    // reports the earlier one. The clip of 10 to 10 fails on its order although it lies within the
    // 30 seconds.
    if (checked) checked = validate_clip_length(c.clip, c.duration);
    testing::expect_outcome(checked, c.error);
  }
}

TEST(ClipArguments, TheRangeInTheNameAndOnlyThePartFetchedAndCutExactly) {
  struct Case {
    Clip clip;
    std::string range;
    std::string sections;
  };
  // The name shows at most two decimals and drops trailing zeros, while the section for yt-dlp
  // keeps three. 21.125 is therefore 21.13 in the name. Rounding comes before the split into
  // minutes: 59.999 becomes 60 and shows as 1:00, not 0:60.
  const Case cases[] = {
      {{62, 123}, "1:02-2:03", "*62.000-123.000"},
      {{0, 5}, "0:00-0:05", "*0.000-5.000"},
      {{3723, 7384.5}, "1:02:03-2:03:04.5", "*3723.000-7384.500"},
      {{7.25, 21.125}, "0:07.25-0:21.13", "*7.250-21.125"},
      {{59.999, 60}, "1:00-1:00", "*59.999-60.000"},
      {{36000, 36001.05}, "10:00:00-10:00:01.05", "*36000.000-36001.050"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    EXPECT_EQ(clip_range(c.clip), c.range);
    // The star in the section marks a time range; without it yt-dlp would match the text against
    // chapter titles. Forcing keyframes re-encodes around the cuts, since otherwise they could
    // only fall on keyframes already there.
    EXPECT_EQ(clip_arguments(c.clip),
              (Strings{"--download-sections", c.sections, "--force-keyframes-at-cuts"}));
    // The range goes just before the extension, so two clips of one video get different names and
    // neither takes the other's file.
    EXPECT_EQ(clip_file_name_template("%(title)s/%(id)s.%(ext)s", c.clip),
              "%(title)s/%(id)s [" + c.range + "].%(ext)s");
  }
  EXPECT_EQ(clip_arguments(std::nullopt), Strings{});
  // A record edited by hand keeps to what a clock can say.
  EXPECT_EQ(clip_range({-5, 1e300}), "0:00-277777:46:40");
  // Both ends are held between 0 and 1000000000 seconds, so -5 becomes 0. The upper bound shows as
  // 277777:46:40 in the name, since 277777 hours leave 2800 seconds, or 46 minutes and 40 seconds.
  EXPECT_EQ(clip_arguments(Clip{-5, 1e300})[1], "*0.000-1000000000.000");
  EXPECT_EQ(clip_file_name_template("%(title)s.%(ext)s", std::nullopt), "%(title)s.%(ext)s");
  // A stored entry's clip comes back with its other options.
  DownloadItem item;
  item.format = "mkv";
  item.clip = Clip{1, 2};
  EXPECT_EQ(download_options(item), (DownloadOptions{"best", "mkv", Clip{1, 2}}));
}

// The switch alone decides. With it off a stored browser name is ignored; with it on even an empty
// name is passed as an argument of its own.
TEST(CookieArguments, OnlyWhenSwitchedOn) {
  struct Case {
    bool use;
    std::string browser;
    Strings expected;
  };
  const Case cases[] = {
      {true, "chrome", {"--cookies-from-browser", "chrome"}},
      {true, "firefox", {"--cookies-from-browser", "firefox"}},
      // Passed on unchecked.
      {true, "not a browser", {"--cookies-from-browser", "not a browser"}},
      {true, "", {"--cookies-from-browser", ""}},
      {false, "firefox", {}},
      {false, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.browser + (c.use ? " on" : " off"));
    AppSettings settings;
    settings.use_browser_cookies = c.use;
    settings.cookie_browser = c.browser;
    // The name stays a single list element, so one with spaces in it is not split into several
    // arguments.
    EXPECT_EQ(cookie_arguments(settings), c.expected);
  }
}

}  // namespace
}  // namespace pellora
