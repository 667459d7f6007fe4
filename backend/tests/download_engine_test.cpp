// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/download_engine.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

#include "commands/dispatcher.hpp"
#include "downloads/download_control.hpp"
#include "inspection/download_options.hpp"
#include "store/store.hpp"
#include "support/app_harness.hpp"
#include "support/items.hpp"
#include "support/processes.hpp"
#include "support/wait.hpp"

namespace pellora {
namespace {

using testing::alive;
using testing::CommandHarness;
using testing::PrivateHome;
using testing::read_text_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text_file;

// A stand-in yt-dlp: it records its arguments and acts on the last path
// segment of the address, so each test picks an exact behaviour.
constexpr const char* kStandIn = R"(#!/bin/sh
here=$(dirname "$0")
for url; do :; done
printf '%s\n' "$@" > "$here/args-${url##*/}"
case "$url" in
  */ok)
    echo '__PELLORA_TITLE__"Real \"title\""'
    echo '__PELLORA_PROGRESS__ 10.0%'
    echo 'some chatter' >&2
    echo '__PELLORA_PROGRESS__ 55.55%'
    echo '__PELLORA_PROGRESS__ 55.6%'
    printf '__PELLORA_PATH__"/v/Real title [x].mp4"'
    exit 0 ;;
  */fail)
    # One stream only: lines of two pipes may arrive in either order.
    echo '__PELLORA_PROGRESS__ 3%' >&2
    echo 'ERROR: [generic] Unable to download webpage: HTTP Error 404' >&2
    echo '   ' >&2
    exit 1 ;;
  */silent-fail) exit 3 ;;
  */late-markers)
    echo 'ERROR: Unable to write to disk' >&2
    sleep 0.3
    echo '__PELLORA_PROGRESS__ 48.7%'
    printf '__PELLORA_PATH__"/v/x.mp4"\n   \n'
    exit 1 ;;
  */markers-only)
    echo '__PELLORA_PROGRESS__ 5%'
    exit 1 ;;
  */quiet-end)
    echo '__PELLORA_PROGRESS__ 20%'
    exec >&- 2>&-
    sleep 0.5
    exit 0 ;;
  */quiet-fail)
    echo 'ERROR: gone quiet' >&2
    exec >&- 2>&-
    sleep 0.5
    exit 1 ;;
  */signal) kill -9 $$ ;;
  */gated-ok)
    # Runs until the test opens the gate, then ends well.
    while [ ! -e "$here/open-${url##*/}" ]; do sleep 0.01; done
    exit 0 ;;
  */hang*)
    sleep 1000 &
    echo $! > "$here/child-${url##*/}"
    echo '__PELLORA_PROGRESS__ 1%'
    wait ;;
  */escape*)
    # A helper outside the group holds the pipes: a kill of the group
    # leaves them open. It names itself only once it has left the group,
    # and no progress is shown before that, so a pause cannot catch it inside.
    pidfile="$here/child-${url##*/}"
    echo $$ >> "$here/starts-${url##*/}"
    setsid sh -c 'echo $$ > "$1.part" && mv "$1.part" "$1" && exec sleep 1000' sh "$pidfile" &
    while [ ! -e "$pidfile" ]; do sleep 0.01; done
    echo '__PELLORA_PROGRESS__ 2%'
    wait ;;
  */burst*)
    i=0
    while [ $i -le 300 ]; do echo "__PELLORA_PROGRESS__$i.0%"; i=$((i+1)); done
    exit 0 ;;
esac
exit 0
)";

class Engine : public ::testing::Test, protected PrivateHome, protected CommandHarness {
 protected:
  // The narrow search path still holds the shell tools the script calls, and it settles the FFmpeg
  // location that the command line test expects, /usr/bin/ffmpeg.
  ScopedEnv path{"PATH", "/usr/bin:/bin"};
  // Nothing in the fixture creates this folder. The first test checks that it exists after a run,
  // so creating it is the program's work.
  std::filesystem::path videos = root / "videos";

  // The script and the settings are on disk before the program starts. Tests that need a stored
  // history write it themselves and call start_program() again, since the start is what loads it.
  void SetUp() override {
    write_text_file(data_dir / "yt-dlp", kStandIn, /*executable=*/true);
    ASSERT_TRUE(save_settings(data_dir, {false, videos.string(), false, "chrome"}));
    start_program();
  }

  DownloadItem start_download(const std::string& url,
                              Json options = {{"quality", "best"}, {"format", "mp4"}}) {
    // The answer is the new record as JSON, which is either "downloading" or, when no slot is
    // free, "queued". The error text in the message below is read only if the expectation fails,
    // because gtest evaluates the streamed part on the failing branch alone.
    auto result = call("start_download", {{"url", url}, {"options", options}});
    EXPECT_TRUE(result.has_value()) << result.error();
    return *from_json<DownloadItem>(Json::parse(result.value_or("{}")));
  }

  // Waits for the worker's final record of this id.
  DownloadItem final_record(const std::string& id) {
    // The newest event decides, and events of one id pile up over its runs. After a resume, the
    // end of the earlier run may therefore satisfy this wait at once, so a test that needs the
    // second end has to look for it in another way, as the pause test does by counting.
    std::optional<DownloadItem> last;
    EXPECT_TRUE(ui.run_until([&] {
      auto items = events_for(id);
      if (items.empty() || items.back().status == DownloadStatus::downloading) return false;
      last = items.back();
      return true;
    }));
    // The event can arrive while the worker is still finishing. Waiting for the pool to be idle
    // lets the caller read the history, the paused set and the process map without racing it.
    runtime.wait_idle();
    return last.value_or(DownloadItem{});
  }

  bool wait_for(const std::function<bool()>& condition) {
    // The limit is generous because the condition normally holds within moments; it only bounds a
    // test that has already gone wrong.
    return ui.run_until(condition, std::chrono::seconds(30));
  }

  // Gives the arguments of the latest run for an address ending in this name. The script
  // overwrites the file at each launch, so after a resume it shows the resumed command line.
  std::vector<std::string> args_of(const std::string& name) {
    std::vector<std::string> lines;
    std::string text = read_text_file(data_dir / ("args-" + name));
    std::size_t start = 0;
    // Takes only text that a newline ends, which fits the script's one printf line per argument.
    // For "a\nb\n" the ends are found at 1 and 3, giving "a" and "b", and the search from 4 finds
    // nothing, so no empty last entry appears. An argument with a newline inside would come back
    // as two.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(text.substr(start, end - start));
    return lines;
  }
};

TEST_F(Engine, CompleteRunStreamsMarkersIntoTheHistory) {
  auto created = start_download("https://example.com/ok", {{"quality", "720"}, {"format", "webm"}});
  EXPECT_EQ(created.status, DownloadStatus::downloading);
  // Until yt-dlp prints its title marker, a download started without a preview is named after the
  // host of its address.
  EXPECT_EQ(created.title, "example.com");
  EXPECT_FALSE(created.progress);
  EXPECT_EQ(created.quality, "720");
  // The id is the start stamp, a dash and a suffix. With a stamp of 1700 and the id "1700-4", the
  // part from the dash is "-4", and 1700 put before it gives the id again.
  EXPECT_EQ(created.id,
            std::to_string(created.downloaded_at) + created.id.substr(created.id.find('-')));

  auto final = final_record(created.id);
  EXPECT_EQ(final.status, DownloadStatus::complete);
  EXPECT_EQ(final.title, "Real \"title\"");
  // The script prints this marker with printf and no newline just before it exits, so the
  // unfinished last line of a stream has to be read as a line too.
  EXPECT_EQ(final.file_path, "/v/Real title [x].mp4");
  EXPECT_FALSE(final.progress);
  EXPECT_FALSE(final.error);
  EXPECT_GE(final.downloaded_at, created.downloaded_at);

  // One event per change of the rounded value, then the final record.
  auto sent = events_for(created.id);
  // The script prints 10.0, 55.55 and 55.6. The second rounds to 55.6, so the third changes
  // nothing and sends no event: two progress events and the final record make three. The chatter
  // on the error stream and the path marker send none of their own.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(*sent[0].progress, 10.0);
  EXPECT_EQ(*sent[1].progress, 55.6);
  EXPECT_EQ(sent[1].title, "Real \"title\"");  // title lines ride along with progress
  // Comparing whole records shows that the last event and the stored entry agree in each compared
  // field, and that the run left one entry, not two.
  EXPECT_EQ(read_history(data_dir), std::vector<DownloadItem>{final});
  EXPECT_TRUE(std::filesystem::is_directory(videos));
}

// The queue is done when the last running or waiting download ends, a
// failure included: the countdown starts then, and not before.
TEST_F(Engine, TheLastDownloadToEndStartsTheCountdownAFailureIncluded) {
  // An hour is far longer than the test, so the countdown can be seen to start but never reaches
  // its end. It is also where the 3600 seconds expected below come from.
  auto when_done = std::make_shared<WhenDone>(std::chrono::hours(1));
  shared_state()->when_done = when_done;
  when_done->connect(events, nullptr);
  when_done->choose(WhenDoneAction::suspend);
  // Collects the payloads of the "when-done" events so far, oldest first.
  auto told = [&] {
    std::vector<std::string> payloads;
    for (const auto& event : events->events())
      if (event.name == "when-done") payloads.push_back(event.payload);
    return payloads;
  };
  // The trailing 1 allows one download at a time. That is what makes the second start wait as
  // "queued", so there is a moment when one download has ended and another is still to run.
  ASSERT_EQ(call("save_settings",
                 {{"settings",
                   Json::parse(to_json(AppSettings{false, videos.string(), false, "chrome", 1}))}}),
            "null");
  auto first = start_download("https://example.com/ok");
  auto second = start_download("https://example.com/quiet-fail");
  EXPECT_EQ(second.status, DownloadStatus::queued);
  EXPECT_EQ(final_record(first.id).status, DownloadStatus::complete);
  EXPECT_EQ(final_record(second.id).status, DownloadStatus::failed);
  // The first payload comes from the choice made above, the second from the countdown. The wait is
  // needed because the countdown is told after the record's own final event.
  ASSERT_TRUE(wait_for([&] { return told().size() == 2; }));
  EXPECT_EQ(told().back(), R"({"action":"suspend","error":null,"seconds":3600})");
  // One countdown, told after the failed one's end: the first end left one waiting.
  std::vector<std::string> order;
  // Puts both kinds of event on one timeline. Progress events are left out, because only the place
  // of the two ends relative to the countdown matters.
  for (const auto& event : events->events()) {
    if (event.name == "when-done") order.push_back(event.payload);
    if (event.name != "download-updated") continue;
    auto item = *from_json<DownloadItem>(Json::parse(event.payload));
    if (item.status == DownloadStatus::complete || item.status == DownloadStatus::failed)
      order.push_back(std::string(item.status.text()));
  }
  // "seconds" is null while an action is chosen and no countdown runs. Had the first end started
  // one, a payload with 3600 would stand between "complete" and "failed".
  EXPECT_EQ(order, (std::vector<std::string>{
                       R"({"action":"suspend","error":null,"seconds":null})", "complete", "failed",
                       R"({"action":"suspend","error":null,"seconds":3600})"}));
  // Takes the choice back, so the test does not leave with suspend chosen and an hour still
  // counting.
  when_done->choose(WhenDoneAction::nothing);
}

TEST_F(Engine, CommandLineKeepsItsOrderAndEndsWithTheAddress) {
  // The folder name holds a percent sign and a yt-dlp field on purpose. If the folder were part of
  // the output template, yt-dlp would expand it and the files would land elsewhere.
  ASSERT_TRUE(
      save_settings(data_dir, {false, (root / "100% %(title)s").string(), true, "firefox"}));
  auto created = start_download("https://example.com/ok");
  final_record(created.id);
  auto args = args_of("ok");
  const std::vector<std::string> head = {
      "--no-playlist", "--newline", "--no-warnings", "--continue", "--no-color", "--progress",
      "--progress-template",
      "download:__PELLORA_PROGRESS__%(progress._percent_str)s|%(progress.speed)s|%(progress.eta)s",
      "--output",
      // The folder is yt-dlp's working folder, never part of a path it expands.
      ".pellora-" + created.id + "/%(title).180B [%(id)s].%(ext)s", "--print",
      "before_dl:__PELLORA_TITLE__%(title)j", "--print", "before_dl:__PELLORA_PATH__%(_filename)j",
      "--print", "after_move:__PELLORA_PATH__%(filepath)j", "--ffmpeg-location", "/usr/bin/ffmpeg"};
  // Demands something between the fixed head and the closing "--" and address. It also keeps the
  // iterator and index arithmetic below inside the list, which is why it is an ASSERT.
  ASSERT_GT(args.size(), head.size() + 2);
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + head.size()), head);
  // The "--" ends the options, so whatever follows is taken as an address even if it begins with a
  // dash.
  EXPECT_EQ(args[args.size() - 2], "--");
  EXPECT_EQ(args.back(), "https://example.com/ok");
  EXPECT_NE(std::find(args.begin(), args.end(), "--cookies-from-browser"), args.end());
  // The folder exists under its literal name: neither the percent sign nor the field was expanded.
  EXPECT_TRUE(std::filesystem::is_directory(root / "100% %(title)s"));
}

// The groups after the fixed head, in their order: FFmpeg's location, the
// format, the speed limit, Windows file names, cookies, the proxy, the
// JavaScript runtime, the user's own options, then the address.
TEST(DownloadArguments, GroupsFollowTheHeadInTheirOrder) {
  struct Case {
    const char* name;
    AppSettings settings;
    std::optional<std::filesystem::path> ffmpeg;
    std::vector<std::string> js_runtime;
    std::vector<std::string> groups;  // with "FORMAT" for the format's arguments
  };
  // A speed of 0 stands for no limit. The "plain" case expects no "--limit-rate" at all, while
  // 1500 turns into "1500K".
  auto with = [](std::uint64_t speed, bool cookies) {
    AppSettings settings{false, "/v", cookies, "firefox"};
    settings.speed_limit_kib = speed;
    return settings;
  };
  const std::vector<std::string> deno = {"--js-runtimes", "deno:/d/deno"};
  // Applies one change to the plain settings, so that each case differs from "plain" only in what
  // its name says.
  auto changed = [&](std::function<void(AppSettings&)> change) {
    auto settings = with(0, false);
    change(settings);
    return settings;
  };
  const Case cases[] = {
      {"windows file names",
       changed([](AppSettings& s) { s.windows_file_names = true; }),
       std::nullopt,
       {},
       {"FORMAT", "--windows-filenames"}},
      {"proxy",
       changed([](AppSettings& s) { s.proxy = "socks5://u:p@127.0.0.1:1080"; }),
       std::nullopt,
       {},
       {"FORMAT", "--proxy", "socks5://u:p@127.0.0.1:1080"}},
      {"extra options, as a shell splits them",
       changed([](AppSettings& s) {
         // Checks the quoting rules: double quotes join "A B" into one argument, single quotes
         // keep the double quote inside x"y, and -N4 stays one word. Seven arguments come out,
         // with the outer quotes gone.
         s.extra_arguments = R"(--retries 3 --user-agent "A B" --referer 'x"y' -N4)";
       }),
       std::nullopt,
       {},
       {"FORMAT", "--retries", "3", "--user-agent", "A B", "--referer", "x\"y", "-N4"}},
      {"plain",
       with(0, false),
       "/usr/bin/ffmpeg",
       {},
       {"--ffmpeg-location", "/usr/bin/ffmpeg", "FORMAT"}},
      {"no ffmpeg", with(0, false), std::nullopt, {}, {"FORMAT"}},
      {"speed limit", with(1500, false), std::nullopt, {}, {"FORMAT", "--limit-rate", "1500K"}},
      {"everything",
       [&] {
         // Built by a lambda called on the spot, since several fields are set at once. This is the
         // case that fixes the order between groups; the others show one group at a time.
         auto settings = with(1, true);
         settings.windows_file_names = true;
         settings.proxy = "http://127.0.0.1:3128";
         settings.extra_arguments = "--retries 3";
         return settings;
       }(),
       "/f",
       deno,
       {"--ffmpeg-location", "/f", "FORMAT", "--limit-rate", "1K", "--windows-filenames",
        "--cookies-from-browser", "firefox", "--proxy", "http://127.0.0.1:3128", "--js-runtimes",
        "deno:/d/deno", "--retries", "3"}},
  };
  const DownloadOptions options{"720", "mp4"};
  const std::string url = "https://example.com/watch?v=-x";
  // The record is given no output choices here. That is why no expected list holds an embedding
  // argument, even where FFmpeg is given; the next test covers those.
  DownloadItem record;
  record.url = url;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto args = download_arguments(c.settings, options, record, c.ffmpeg, c.js_runtime);
    // The last "--print" value closes the fixed head, so the comparison starts right behind it and
    // leaves the head to the command line test.
    auto head_end = std::ranges::find(args, "after_move:__PELLORA_PATH__%(filepath)j");
    ASSERT_NE(head_end, args.end());
    std::vector<std::string> expected;
    for (const auto& group : c.groups) {
      // The placeholder is replaced by what format_arguments itself returns. The test thus pins
      // where the format's arguments stand, not what they are.
      if (group != "FORMAT") {
        expected.push_back(group);
        continue;
      }
      for (const auto& arg : format_arguments(options)) expected.push_back(arg);
    }
    expected.push_back("--");
    expected.push_back(url);
    EXPECT_EQ(std::vector<std::string>(head_end + 1, args.end()), expected);
  }
}

// The output choices after the speed limit and before cookies, for a sample
// of settings; the file name template is the end of "--output".
TEST(DownloadArguments, OutputChoicesFollowTheSpeedLimit) {
  // A case names only its change to the default settings. The expected lists start after the
  // format's arguments and leave out the closing "--" and address, which the loop adds.
  struct Case {
    const char* name;
    std::function<void(AppSettings&)> change;
    std::string format;
    bool ffmpeg;
    std::string output;               // after the run's folder
    std::vector<std::string> groups;  // after the format's arguments
  };
  // "%(title).180B" limits the title by bytes rather than characters, so a title in a script with
  // several bytes per character is still cut to 180 bytes.
  const std::string title_id = "%(title).180B [%(id)s].%(ext)s";
  const std::vector<std::string> embed_all = {"--embed-metadata", "--embed-thumbnail",
                                              "--embed-chapters"};
  // Two things decide what is expected: the settings and what the format can carry. WebM loses the
  // thumbnail, MP3 loses subtitles and chapters, M4A keeps chapters, and without FFmpeg none of
  // these arguments appear. The crop for audio covers takes the shorter side for both width and
  // height, so a 1280x720 image becomes 720x720.
  const Case cases[] = {
      {"defaults", [](AppSettings&) {}, "mp4", true, title_id, embed_all},
      {"defaults without FFmpeg", [](AppSettings&) {}, "mp4", false, title_id, {}},
      {"subtitles, speed limit and cookies",
       [](AppSettings& s) {
         s.subtitle_languages = "en";
         s.speed_limit_kib = 500;
         s.use_browser_cookies = true;
       },
       "mp4",
       true,
       title_id,
       {"--limit-rate", "500K", "--sub-langs", "en", "--embed-subs", "--embed-metadata",
        "--embed-thumbnail", "--embed-chapters", "--cookies-from-browser", "chrome"}},
      {"all off, a subfolder template",
       [](AppSettings& s) {
         s.embed_metadata = s.embed_thumbnail = s.embed_chapters = false;
         s.file_name_template = "%(title)s/%(id)s.%(ext)s";
       },
       "mkv",
       true,
       "%(title)s/%(id)s.%(ext)s",
       {}},
      {"WebM has no cover",
       [](AppSettings& s) { s.subtitle_languages = "de.*,en"; },
       "webm",
       true,
       title_id,
       {"--sub-langs", "de.*,en", "--embed-subs", "--embed-metadata", "--embed-chapters"}},
      {"audio gets no subtitles or chapters",
       [](AppSettings& s) { s.subtitle_languages = "all"; },
       "mp3",
       true,
       title_id,
       {"--embed-metadata", "--embed-thumbnail", "--audio-quality", "0", "--convert-thumbnails",
        "webp>jpg/png>jpg/png", "--postprocessor-args",
        "ThumbnailsConvertor+ffmpeg_o:-vf \"crop=w='min(iw,ih)':h='min(iw,ih)'\""}},
      {"M4A keeps chapters",
       [](AppSettings& s) { s.embed_thumbnail = false; },
       "m4a",
       true,
       title_id,
       {"--embed-metadata", "--embed-chapters", "--audio-quality", "0"}},
      {"audio quality and SponsorBlock before cookies",
       [](AppSettings& s) {
         // Turning the embedding off leaves only the two groups under test. The quality "192" is
         // passed on as "192K", whereas the cases that set no quality expect "0". The removed
         // categories are the defaults, joined by commas.
         s.embed_metadata = s.embed_thumbnail = s.embed_chapters = false;
         s.audio_quality = "192";
         s.sponsor_block = "remove";
         s.use_browser_cookies = true;
       },
       "opus",
       true,
       title_id,
       {"--audio-quality", "192K", "--sponsorblock-remove", "sponsor,selfpromo,interaction",
        "--cookies-from-browser", "chrome"}},
      {"SponsorBlock marks video",
       [](AppSettings& s) {
         s.embed_metadata = s.embed_thumbnail = s.embed_chapters = false;
         s.sponsor_block = "mark";
         // An own list replaces the default categories rather than adding to them: only intro and
         // outro are passed on.
         s.sponsor_block_categories = {"intro", "outro"};
       },
       "mp4",
       true,
       title_id,
       {"--sponsorblock-mark", "intro,outro"}},
      {"SponsorBlock needs FFmpeg",
       [](AppSettings& s) {
         // Both settings ask for work done by FFmpeg, so without it the audio quality disappears
         // along with SponsorBlock and the expected list is empty.
         s.audio_quality = "128";
         s.sponsor_block = "mark";
       },
       "mp3",
       false,
       title_id,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppSettings settings{false, "/v", false, "chrome"};
    c.change(settings);
    DownloadItem record;
    record.id = "7-1";
    record.url = "https://example.com/v";
    // Does what starting a download does: copies the output choices into the record. The name
    // template, the subtitles and the embedding are then taken from the record, while the speed
    // limit and the cookies come from the settings passed along.
    keep_output_choices(record, output_choices(settings));
    const DownloadOptions options{"best", c.format};
    const auto ffmpeg = c.ffmpeg ? std::optional<std::filesystem::path>("/f") : std::nullopt;
    auto args = download_arguments(settings, options, record, ffmpeg);
    auto output = std::ranges::find(args, "--output");
    ASSERT_NE(output, args.end());
    // The value after "--output" is the run's own folder, named after the record's id, followed by
    // the template. A template with a subfolder simply continues the path.
    EXPECT_EQ(*(output + 1), ".pellora-7-1/" + c.output);
    const auto format_group = format_arguments(options);
    // The end of the match is the first argument behind the format's group. If the group were not
    // found, the search would give the end of the list, and the comparison would fail because at
    // least "--" and the address are expected.
    auto groups = std::ranges::search(args, format_group).end();
    std::vector<std::string> expected = c.groups;
    expected.insert(expected.end(), {"--", record.url});
    EXPECT_EQ(std::vector<std::string>(groups, args.end()), expected);
  }
  // The record's clip, whatever the options say: its range in the name and
  // the sections right after the format.
  {
    AppSettings settings{false, "/v", false, "chrome"};
    DownloadItem record;
    record.id = "7-3";
    record.url = "https://example.com/v";
    keep_output_choices(record, output_choices(settings));
    // 62 seconds is 1:02 and 123 seconds is 2:03, which is how the range shows in the file name,
    // placed before the extension. In the sections argument the same values stay in seconds, with
    // three decimals.
    record.clip = Clip{62, 123};
    const DownloadOptions options{"best", "mp4"};
    // No FFmpeg is passed, so the default embedding drops out and the clip's arguments are
    // followed directly by "--" and the address.
    auto args = download_arguments(settings, options, record, std::nullopt);
    EXPECT_EQ(*(std::ranges::find(args, "--output") + 1),
              ".pellora-7-3/%(title).180B [%(id)s] [1:02-2:03].%(ext)s");
    auto groups = std::ranges::search(args, format_arguments(options)).end();
    EXPECT_EQ(std::vector<std::string>(groups, args.end()),
              (std::vector<std::string>{"--download-sections", "*62.000-123.000",
                                        "--force-keyframes-at-cuts", "--", record.url}));
  }
  // An entry from before the choices: today's name, nothing embedded.
  DownloadItem old;
  // This record never goes through keep_output_choices. FFmpeg is passed below, so the missing
  // embedding arguments come from the record's empty choices and not from a missing tool.
  old.id = "7-2";
  old.url = "https://example.com/v";
  auto args =
      download_arguments(AppSettings{false, "/v", false, "chrome"}, {"best", "mp4"}, old, "/f");
  EXPECT_EQ(*(std::ranges::find(args, "--output") + 1), ".pellora-7-2/" + title_id);
  EXPECT_EQ(std::ranges::find(args, "--embed-metadata"), args.end());
  // A stored template that yt-dlp would expand or that climbs out gives way
  // to today's name.
  for (const char* stored : {"$HOME/%(id)s.%(ext)s", "${USER}.%(ext)s", "../%(id)s.%(ext)s"}) {
    SCOPED_TRACE(stored);
    // Only the template changes from round to round; the id stays, so the expected path is the
    // same each time.
    old.file_name_template = stored;
    args =
        download_arguments(AppSettings{false, "/v", false, "chrome"}, {"best", "mp4"}, old, "/f");
    EXPECT_EQ(*(std::ranges::find(args, "--output") + 1), ".pellora-7-2/" + title_id);
  }
}

// A download keeps the choices it started with: changed settings reach
// only the downloads started after them.
TEST_F(Engine, AResumeUsesTheChoicesTheDownloadStartedWith) {
  AppSettings settings{false, videos.string(), false, "chrome"};
  settings.file_name_template = "%(id)s.%(ext)s";
  settings.subtitle_languages = "en";
  settings.embed_chapters = false;
  ASSERT_TRUE(save_settings(data_dir, settings));
  // This address fails quickly, which leaves a record that may be resumed.
  auto created = start_download("https://example.com/fail");
  EXPECT_EQ(created.file_name_template, "%(id)s.%(ext)s");
  EXPECT_EQ(created.subtitle_languages, "en");
  EXPECT_EQ(created.embed_metadata, true);
  EXPECT_EQ(created.embed_chapters, false);
  EXPECT_EQ(final_record(created.id).status, DownloadStatus::failed);

  // Each kept choice now differs from the settings except the chapters, so an argument list built
  // from the new settings could not pass the checks below.
  settings.file_name_template = "%(title)s.%(ext)s";
  settings.subtitle_languages = "";
  settings.embed_metadata = settings.embed_thumbnail = false;
  ASSERT_TRUE(save_settings(data_dir, settings));
  ASSERT_TRUE(call("resume_download", {{"id", created.id}}));
  // The first run's "failed" event may satisfy the wait inside straight away. The idle wait that
  // follows it is then what lets the second run end before its argument file is read.
  auto final = final_record(created.id);
  EXPECT_EQ(final.file_name_template, "%(id)s.%(ext)s");
  EXPECT_EQ(read_history(data_dir).front().subtitle_languages, "en");
  auto args = args_of("fail");
  EXPECT_EQ(*(std::ranges::find(args, "--output") + 1),
            ".pellora-" + created.id + "/%(id)s.%(ext)s");
  // Metadata and thumbnail are now off in the settings and on in the record. Finding them next to
  // the subtitles, in this unbroken order, shows that the record was followed.
  const std::vector<std::string> kept = {"--sub-langs", "en", "--embed-subs", "--embed-metadata",
                                         "--embed-thumbnail"};
  EXPECT_FALSE(std::ranges::search(args, kept).empty());
  EXPECT_EQ(std::ranges::find(args, "--embed-chapters"), args.end());
}

TEST_F(Engine, WithoutFfmpegTheLocationPairIsLeftOut) {
  // The folder holds only what this branch of the script needs from outside the shell: dirname.
  // Its other commands are built into sh. FFmpeg cannot be found there, even if the machine has
  // it.
  testing::TempDir empty_bin;
  std::filesystem::create_symlink("/bin/sh", empty_bin / "sh");
  std::filesystem::create_symlink("/usr/bin/dirname", empty_bin / "dirname");
  ScopedEnv no_ffmpeg{"PATH", empty_bin.path().string()};
  auto created = start_download("https://example.com/ok");
  EXPECT_EQ(final_record(created.id).status, DownloadStatus::complete);
  auto args = args_of("ok");
  EXPECT_EQ(std::find(args.begin(), args.end(), "--ffmpeg-location"), args.end());
  // The head is six plain switches and then five pairs: the progress template, the output and
  // three prints. That is 6 + 10 = 16 arguments at the positions 0 to 15, so without the FFmpeg
  // pair "--format" stands at 16.
  EXPECT_EQ(args[16], "--format");  // right after the fixed head
}

TEST_F(Engine, FailuresEndWithTheLastMeaningfulLine) {
  // The error is the last line with text in it, without its "ERROR: " prefix. In the first case
  // the blank line after it is passed over. Where nothing was printed, by a plain exit or by a
  // signal, a fixed sentence takes its place.
  struct Case {
    std::string url;
    std::string error;
  };
  const Case cases[] = {
      {"https://example.com/fail", "[generic] Unable to download webpage: HTTP Error 404"},
      {"https://example.com/silent-fail", "yt-dlp could not download this video"},
      // Our own marker lines read after the error are not the error...
      {"https://example.com/late-markers", "Unable to write to disk"},
      // ...unless nothing else was printed.
      {"https://example.com/markers-only", "__PELLORA_PROGRESS__ 5%"},
      {"https://example.com/signal", "yt-dlp could not download this video"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto final = final_record(start_download(c.url).id);
    EXPECT_EQ(final.status, DownloadStatus::failed);
    EXPECT_EQ(final.error, c.error);
    // A run that started and then failed drops its progress. One that never started keeps it, as
    // the test of the missing program shows.
    EXPECT_FALSE(final.progress);
  }
}

// Closed streams are not the end: the outcome is the exit status that follows.
TEST_F(Engine, StreamsClosedBeforeTheExitWaitForIt) {
  // The script closes both streams and exits half a second later. Taking the end of the streams
  // for the end of the run would mean judging it before any exit status exists.
  auto done = final_record(start_download("https://example.com/quiet-end").id);
  EXPECT_EQ(done.status, DownloadStatus::complete);
  auto failed = final_record(start_download("https://example.com/quiet-fail").id);
  EXPECT_EQ(failed.status, DownloadStatus::failed);
  EXPECT_EQ(failed.error, "gone quiet");
}

TEST_F(Engine, PauseKillsTheWholeGroupAndResumeContinues) {
  auto created = start_download("https://example.com/hang");
  // An event means the script has printed its progress, and it writes the helper's process id
  // before that. After this wait the file read next is there and complete.
  ASSERT_TRUE(wait_for([&] { return !events_for(created.id).empty(); }));
  const pid_t child = std::stoi(read_text_file(data_dir / "child-hang"));
  EXPECT_EQ(*call("pause_download", {{"id", created.id}}), "null");
  auto paused = final_record(created.id);
  EXPECT_EQ(paused.status, DownloadStatus::paused);
  EXPECT_EQ(paused.progress, 1.0);  // kept, for the paused card to show
  EXPECT_FALSE(paused.error);
  // The helper the stand-in started (FFmpeg's place) went down with it.
  EXPECT_TRUE(wait_for([&] { return ::kill(child, 0) != 0; }));
  // The mark that asked for the pause is used up and the process is out of the map. A mark left
  // behind would make the next run of this id stop before it starts.
  EXPECT_TRUE(state().paused_ids->lock()->empty());
  EXPECT_TRUE(state().active_processes->lock()->empty());

  auto resumed = call("resume_download", {{"id", created.id}});
  ASSERT_TRUE(resumed.has_value()) << resumed.error();
  auto record = *from_json<DownloadItem>(Json::parse(*resumed));
  EXPECT_EQ(record.status, DownloadStatus::downloading);
  EXPECT_EQ(record.id, created.id);
  // A resume continues the same entry: the id and the time stamp stay, so it does not appear as a
  // new download.
  EXPECT_EQ(record.downloaded_at, created.downloaded_at);
  EXPECT_EQ(read_history(data_dir)[0].status, DownloadStatus::downloading);
  // The answer to the resume can come before the new process is registered. Waiting for it makes
  // the second pause stop a running process rather than one about to start.
  ASSERT_TRUE(wait_for([&] { return state().active_processes->lock()->size() == 1; }));
  EXPECT_EQ(*call("pause_download", {{"id", created.id}}), "null");
  // The first pause already left a "paused" event, so final_record would be satisfied too early.
  // Counting to two waits for the end of the resumed run.
  ASSERT_TRUE(wait_for([&] {
    auto sent = events_for(created.id);
    return std::count_if(sent.begin(), sent.end(),
                         [](auto& d) { return d.status == DownloadStatus::paused; }) == 2;
  }));
  // final_record was not used for this second end, so the wait for the worker has to be made here.
  runtime.wait_idle();
}

// A second pause while the record still reads "downloading" succeeds too,
// and the record ends "paused" once. A helper outside the group holds the
// pipes, so the worker cannot store the pause until the test lets it go.
TEST_F(Engine, PausingTwiceBeforeTheWorkerStoresItSucceedsBothTimes) {
  auto created = start_download("https://example.com/escape");
  ASSERT_TRUE(wait_for([&] { return !events_for(created.id).empty(); }));
  // The file appears only after the helper has left the group. The pause therefore kills the
  // script but not the helper, which keeps the pipes open and the worker reading.
  const pid_t helper = std::stoi(read_text_file(data_dir / "child-escape"));
  // Neither call waits for the worker. The record still reads "downloading" at the second one,
  // which is what lets it succeed as well.
  EXPECT_EQ(*call("pause_download", {{"id", created.id}}), "null");
  EXPECT_EQ(*call("pause_download", {{"id", created.id}}), "null");
  ::kill(helper, SIGKILL);
  EXPECT_EQ(final_record(created.id).status, DownloadStatus::paused);
  runtime.wait_idle();
  auto sent = events_for(created.id);
  EXPECT_EQ(std::ranges::count(sent, DownloadStatus::paused, &DownloadItem::status), 1);
  EXPECT_TRUE(state().paused_ids->lock()->empty());
}

// Undo of a cancelled download can come while its run is still ending. A
// resume then waits for that run (here it gives up at once) rather than
// start a second yt-dlp on the same files, and the old run's end stores and
// tells nothing: the entry is the one Undo put back.
TEST_F(Engine, AResumeWaitsForTheRunACancelLeftEnding) {
  // With no time to wait, a resume that meets a run still ending is refused at once instead of
  // after a delay, so the refusal can be checked.
  shared_state()->run_end_wait = std::chrono::milliseconds(0);
  auto created = start_download("https://example.com/escape-undo");
  ASSERT_TRUE(wait_for([&] { return !events_for(created.id).empty(); }));
  const auto pidfile = data_dir / "child-escape-undo";
  const pid_t helper = std::stoi(read_text_file(pidfile));
  // The delete stops the script's group, but the helper outside it holds the pipes. The run thus
  // stays live after its entry is gone, which is the state this test needs.
  ASSERT_TRUE(call("delete_download", {{"id", created.id}}));
  auto restored = call("restore_download", {{"id", created.id}});
  ASSERT_TRUE(restored) << restored.error();
  const auto back = *from_json<DownloadItem>(Json::parse(*restored));
  EXPECT_EQ(back.status, DownloadStatus::paused);

  // The script appends one line with its process id at each launch. Counting the words in the file
  // therefore counts the launches: 1 after the refused resume, 2 after the one that succeeds.
  auto starts = [&] {
    std::istringstream lines(read_text_file(data_dir / "starts-escape-undo"));
    return std::distance(std::istream_iterator<std::string>(lines), {});
  };
  auto early = call("resume_download", {{"id", created.id}});
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error(), "This download is still stopping. Try again in a moment.");
  EXPECT_EQ(starts(), 1);
  // Taken before the helper is killed, so that anything the old run sent at its end would raise
  // the count.
  const auto told = events_for(created.id).size();
  ::kill(helper, SIGKILL);
  // The list of live runs belongs to the downloads and is read under their lock. The guard must
  // stay in scope until the value has been returned, although nothing else uses it.
  ASSERT_TRUE(wait_for([&] {
    auto list = shared_state()->downloads->lock();
    return shared_state()->downloads->runs.live.empty();
  }));
  runtime.wait_idle();
  EXPECT_EQ(events_for(created.id).size(), told);
  // The restored record is compared as a whole: the old run's end has changed neither its status
  // nor its progress.
  EXPECT_EQ(read_history(data_dir), std::vector<DownloadItem>{back});

  // Once it has ended, the resume starts the one new run.
  std::filesystem::remove(pidfile);
  auto resumed = call("resume_download", {{"id", created.id}});
  ASSERT_TRUE(resumed) << resumed.error();
  ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(pidfile); }));
  EXPECT_EQ(starts(), 2);
  // The pause again reaches only the script's group. The second helper has to be killed by hand as
  // well, or the worker would keep waiting for the pipes.
  ASSERT_TRUE(call("pause_download", {{"id", created.id}}));
  ::kill(std::stoi(read_text_file(pidfile)), SIGKILL);
  EXPECT_EQ(final_record(created.id).status, DownloadStatus::paused);
}

TEST_F(Engine, PauseBeforeStartNeverRunsYtDlp) {
  DownloadItem record = testing::download_item("5-5").url("https://example.com/ok").progress(12.0);
  PausedIds paused;
  // The mark is set before the run begins, as if the pause had come while the download was still
  // on its way to a worker.
  paused.lock()->insert("5-5");
  ProcessMap processes;
  // The program path does not exist, so trying to start it would end as "failed" with the system's
  // text. The callback fails the test if any progress is told.
  auto result = run_download(
      "/nonexistent/yt-dlp", AppSettings{}, {"best", "mp4"}, record,
      [](const DownloadItem&) { FAIL(); }, processes, paused);
  EXPECT_EQ(result.status, DownloadStatus::paused);
  EXPECT_EQ(result.progress, 12.0);             // nothing else changes
  EXPECT_TRUE(paused.lock()->contains("5-5"));  // resume removes it
}

TEST_F(Engine, UnstartableYtDlpFailsWithTheSystemText) {
  DownloadItem record = testing::download_item("6-6").url("https://example.com/ok").progress(40.0);
  PausedIds paused;
  ProcessMap processes;
  auto result = run_download(
      root / "missing", AppSettings{false, videos.string(), false, "chrome"}, {"best", "mp4"},
      record, [](const DownloadItem&) {}, processes, paused);
  EXPECT_EQ(result.status, DownloadStatus::failed);
  // Error 2 is ENOENT: the program file is missing, and the system's own words reach the record.
  EXPECT_EQ(result.error, "No such file or directory (os error 2)");
  EXPECT_EQ(result.progress, 40.0);
  EXPECT_TRUE(processes.lock()->empty());
}

TEST_F(Engine, ControlErrorTexts) {
  // Two stored entries: one finished, and one still marked "downloading" with no process behind
  // it.
  DownloadItem done;
  done.id = "1-1";
  done.status = DownloadStatus::complete;
  DownloadItem stale = done;
  stale.id = "2-2";
  stale.status = DownloadStatus::downloading;  // left running by an earlier start
  ASSERT_TRUE(persist_downloads(data_dir, {done, stale}));
  // The fixture has already started the program with an empty history. Starting it again loads the
  // two entries written above.
  start_program();
  struct Case {
    std::string command;
    std::string id;
    std::string error;
  };
  const Case cases[] = {
      {"pause_download", "nope", "Only active downloads can be paused"},
      {"pause_download", "1-1", "Only active downloads can be paused"},
      {"resume_download", "nope", "Download history entry was not found"},
      {"resume_download", "1-1", "Only paused or failed downloads can be resumed"},
      {"delete_download", "nope", "Download history entry was not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.id);
    EXPECT_EQ(call(c.command, {{"id", c.id}}).error(), c.error);
  }
  // A "downloading" entry of an earlier run is held as paused, and deleted like one.
  EXPECT_EQ(call("pause_download", {{"id", "2-2"}}).error(), "Only active downloads can be paused");
  EXPECT_EQ(*call("delete_download", {{"id", "2-2"}}), "null");
  EXPECT_EQ(read_history(data_dir), std::vector<DownloadItem>{done});
  EXPECT_EQ(*call("delete_download", {{"id", "1-1"}}), "null");
  // Deleting the last entry writes an empty list; the file itself stays.
  EXPECT_EQ(read_text_file(data_dir / "downloads.json"), "[]");
}

TEST_F(Engine, StartRefusalsCreateNothing) {
  struct Case {
    Json args;
  };
  // The first request has an address that is not a web address, the second a format that is not
  // offered. Each is refused before a record is made.
  EXPECT_FALSE(call("start_download", {{"url", "ftp://example.com/x"},
                                       {"options", {{"quality", "best"}, {"format", "mp4"}}}})
                   .has_value());
  EXPECT_FALSE(call("start_download", {{"url", "https://example.com/ok"},
                                       {"options", {{"quality", "best"}, {"format", "avi"}}}})
                   .has_value());
  // The three checks cover memory, disk and process: no record, no history file written, and no
  // argument file, so the script never ran.
  EXPECT_TRUE(state().downloads->lock()->empty());
  EXPECT_FALSE(std::filesystem::exists(data_dir / "downloads.json"));
  EXPECT_FALSE(std::filesystem::exists(data_dir / "args-ok"));
}

TEST_F(Engine, PreviewGivesTitleAndThumbnail) {
  // The empty title is used as given instead of falling back to the host name. The chosen address
  // prints no title marker, so the run cannot fill it in later.
  auto result = call("start_download", {{"url", "https://example.com/silent-fail"},
                                        {"options", {{"quality", "best"}, {"format", "mp3"}}},
                                        {"preview",
                                         {{"title", ""},
                                          {"thumbnailUrl", "https://i/t.jpg"},
                                          {"supportedQualities", Json::array()},
                                          {"supportedFormats", Json::array()}}}});
  auto record = *from_json<DownloadItem>(Json::parse(*result));
  EXPECT_EQ(record.title, "");
  EXPECT_EQ(record.thumbnail_url, "https://i/t.jpg");
  // Waits for the run to end, so its worker is not still busy when the fixture is taken down.
  final_record(record.id);
}

TEST_F(Engine, ResumeOfAStoredFailedRecordUsesUsableOptions) {
  DownloadItem failed;
  failed.id = "7-7";
  failed.url = "https://example.com/ok";
  failed.title = "Kept";
  failed.status = DownloadStatus::failed;
  failed.error = "old error";
  failed.downloaded_at = 7;
  failed.file_path = "/keep/me.avi";
  failed.thumbnail_url = "https://t";
  // Neither value could start a new download: the quality is empty and "avi" is refused by the
  // start command. An old history may still hold them.
  failed.quality = "";
  failed.format = "avi";
  ASSERT_TRUE(persist_downloads(data_dir, {failed}));
  start_program();
  auto resumed = *from_json<DownloadItem>(Json::parse(*call("resume_download", {{"id", "7-7"}})));
  EXPECT_EQ(resumed.status, DownloadStatus::downloading);
  EXPECT_FALSE(resumed.error);
  // The record keeps its stored format and quality. Only the options handed to yt-dlp are replaced
  // by usable ones, as the argument list at the end shows.
  EXPECT_EQ(resumed.format, "avi");
  EXPECT_EQ(resumed.quality, "");
  EXPECT_EQ(resumed.file_path, "/keep/me.avi");
  auto final = final_record("7-7");
  EXPECT_EQ(final.status, DownloadStatus::complete);
  EXPECT_EQ(final.format, "avi");
  auto args = args_of("ok");
  auto format = std::find(args.begin(), args.end(), "--format");
  ASSERT_NE(format, args.end());
  auto merge = std::find(args.begin(), args.end(), "--merge-output-format");
  ASSERT_NE(merge, args.end());
  // The unusable "avi" became "mp4" on the command line, while the entry still says "avi".
  EXPECT_EQ(*(merge + 1), "mp4");
}

// Removal stops the transfer first; the worker's end then finds no record, so
// nothing about it is stored or sent after the answer.
TEST_F(Engine, DeleteWhileRunningStopsTheTransfer) {
  auto created = start_download("https://example.com/hang-delete");
  ASSERT_TRUE(wait_for([&] { return !events_for(created.id).empty(); }));
  const pid_t child = std::stoi(read_text_file(data_dir / "child-hang-delete"));
  EXPECT_EQ(*call("delete_download", {{"id", created.id}}), "null");
  // Counted after the delete has answered. The same count once the worker is done proves that the
  // end of the run told nothing.
  const auto sent = events_for(created.id).size();
  EXPECT_TRUE(read_history(data_dir).empty());
  EXPECT_TRUE(testing::wait_until([&] { return !alive(child); }));
  runtime.wait_idle();
  EXPECT_TRUE(state().active_processes->lock()->empty());
  EXPECT_EQ(events_for(created.id).size(), sent);
  EXPECT_TRUE(read_history(data_dir).empty());
  // With the entry gone, a pause gets the same refusal as for an id that never existed.
  EXPECT_EQ(call("pause_download", {{"id", created.id}}).error(),
            "Only active downloads can be paused");
}

// A record stored "downloading" by a run that ended under it (a crash) is
// shown paused from the start and resumes like one; the file is left as it is
// until the next write.
TEST_F(Engine, ARecordLeftRunningIsPausedAndResumes) {
  DownloadItem left;
  left.id = "3-3";
  left.url = "https://example.com/ok";
  left.title = "Left";
  left.status = DownloadStatus::downloading;
  left.progress = 43.0;
  ASSERT_TRUE(persist_downloads(data_dir, {left}));
  // The exact text is kept to be compared after the start, which shows that reading the entry as
  // paused does not write it back.
  const std::string file = read_text_file(data_dir / "downloads.json");
  start_program();
  auto shown = Json::parse(*call("get_app_state", Json::object()))["downloads"];
  ASSERT_EQ(shown.size(), 1u);
  // The change happens in memory only: the program shows "paused" while the file still says
  // "downloading", and the progress of 43 is kept.
  EXPECT_EQ(shown[0]["status"], "paused");
  EXPECT_EQ(shown[0]["progress"], 43.0);
  EXPECT_EQ(read_text_file(data_dir / "downloads.json"), file);
  auto resumed = call("resume_download", {{"id", "3-3"}});
  ASSERT_TRUE(resumed.has_value()) << resumed.error();
  EXPECT_EQ(final_record("3-3").status, DownloadStatus::complete);
  EXPECT_EQ(read_history(data_dir)[0].status, DownloadStatus::complete);
}

// The pause lands after the worker's first look and before the process is
// registered (the test holds the registry meanwhile): the worker stops the
// process as soon as it has registered it.
TEST_F(Engine, APauseBeforeTheRegistrationStopsTheRun) {
  DownloadItem record = testing::download_item("8-8").url("https://example.com/hang-race");
  // These belong to the test and not to the program, so it can hold their locks and set marks
  // without any command being involved.
  PausedIds paused;
  ProcessMap processes;
  std::optional<DownloadItem> result;
  // An optional, so the lock can be let go in the middle of the test. It must be taken before the
  // worker starts, or the worker could register its process first.
  std::optional<ProcessMap::Lock> held;
  held.emplace(processes);
  std::thread worker([&] {
    result = run_download(
        data_dir / "yt-dlp", AppSettings{false, videos.string(), false, "chrome"}, {"best", "mp4"},
        record, [](const DownloadItem&) {}, processes, paused);
  });
  // The argument file is the first thing the script writes. Once it exists the process has
  // started, so the worker is past its look at the paused set and can only be held up at the
  // registry.
  ASSERT_TRUE(
      testing::wait_until([&] { return std::filesystem::exists(data_dir / "args-hang-race"); }));
  // The mark goes in before the registry is released. In the other order the worker could
  // register, look and find no pause, and the script would then run on.
  paused.lock()->insert("8-8");
  held.reset();
  worker.join();
  EXPECT_EQ(result->status, DownloadStatus::paused);
  EXPECT_TRUE(processes.lock()->empty());
  // This run used the mark up. In contrast, a pause that prevents the start altogether leaves it
  // for the resume to remove.
  EXPECT_TRUE(paused.lock()->empty());
}

// The pause lands once yt-dlp has ended well (the test holds the registry
// until then): the file is whole, the record "complete".
TEST_F(Engine, APauseAfterAZeroExitLeavesTheRecordComplete) {
  DownloadItem record = testing::download_item("9-9").url("https://example.com/gated-ok");
  PausedIds paused;
  ProcessMap processes;
  std::optional<DownloadItem> result;
  std::thread worker([&] {
    result = run_download(
        data_dir / "yt-dlp", AppSettings{false, videos.string(), false, "chrome"}, {"best", "mp4"},
        record, [](const DownloadItem&) {}, processes, paused);
  });
  // The stand-in waits for the gate, so its process is registered for sure.
  ProcessHandle handle;
  // Copies the handle out of the map, so the process can still be asked about below without
  // looking it up again.
  ASSERT_TRUE(testing::wait_until([&] {
    auto map = processes.lock();
    if (map->empty()) return false;
    handle = map->begin()->second;
    return true;
  }));
  {
    // Held until the pause is in: the worker cannot finish before it.
    auto map = processes.lock();
    write_text_file(data_dir / "open-gated-ok", "");
    // Asks the process itself, through its own lock, while the registry is held. A value means it
    // has ended. The answer is kept, since the next line can ask once more and read the status.
    ASSERT_TRUE(testing::wait_until([&] { return handle->lock()->try_wait().has_value(); }));
    EXPECT_TRUE(handle->lock()->try_wait()->success());
    // Set after the exit and before the registry is released. The worker then finds both a pause
    // mark and a zero exit, and the exit has to win.
    paused.lock()->insert("9-9");
  }
  worker.join();
  EXPECT_EQ(result->status, DownloadStatus::complete);
  EXPECT_TRUE(paused.lock()->empty());
}

// Quitting: every running download is stopped with its group and stored
// waiting with its progress before the stop returns, to continue first at
// the next start.
TEST_F(Engine, StopAllStoresRunningDownloadsWaitingWithTheirProgress) {
  std::vector<std::string> ids;
  for (int i = 0; i < 2; ++i)
    ids.push_back(start_download("https://example.com/hang-quit" + std::to_string(i)).id);
  // An event from each means both scripts have shown progress 1% and written their helper's
  // process id, so the files read next exist and each record has progress to store.
  ASSERT_TRUE(wait_for(
      [&] { return std::ranges::all_of(ids, [&](auto& id) { return !events_for(id).empty(); }); }));
  std::vector<pid_t> children;
  for (int i = 0; i < 2; ++i)
    children.push_back(
        std::stoi(read_text_file(data_dir / ("child-hang-quit" + std::to_string(i)))));
  // The harness hands out the state as const, and the stop needs to change it.
  stop_all_downloads(const_cast<AppState&>(state()));
  // Read straight after the stop with no wait in between: the records must already be on disk by
  // then, because a program that quits gets no later chance.
  for (const auto& item : read_history(data_dir)) {
    EXPECT_EQ(item.status, DownloadStatus::queued);
    EXPECT_EQ(item.progress, 1.0);
  }
  for (pid_t child : children) EXPECT_TRUE(testing::wait_until([&] { return !alive(child); }));
  EXPECT_TRUE(state().active_processes->lock()->empty());
  // Nothing starts any more: a late one waits for the next start, as one
  // that never ran.
  auto late = start_download("https://example.com/hang-late");
  // The start is accepted and the record goes back to "queued" without a run. It has no progress,
  // and the missing argument file shows that the script was not launched.
  EXPECT_EQ(final_record(late.id).status, DownloadStatus::queued);
  EXPECT_EQ(final_record(late.id).progress, std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(data_dir / "args-hang-late"));
}

// A worker that cannot finish (a helper outside the group keeps the pipes
// open) does not hold the quit: its record is stored waiting all the same.
TEST_F(Engine, StopAllIsBoundedByItsLimit) {
  auto created = start_download("https://example.com/escape");
  ASSERT_TRUE(wait_for([&] { return !events_for(created.id).empty(); }));
  const pid_t helper = std::stoi(read_text_file(data_dir / "child-escape"));
  // The worker cannot end within 200 ms, since the helper outside the group survives the stop. The
  // call has to give up on it and store the record itself.
  stop_all_downloads(const_cast<AppState&>(state()), std::chrono::milliseconds(200));
  auto stored = read_history(data_dir);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].status, DownloadStatus::queued);
  // The 2% is the only progress this script prints, and it reaches the disk without the worker's
  // help.
  EXPECT_EQ(stored[0].progress, 2.0);
  ::kill(helper, SIGKILL);
  // Now the worker does end, later than the stop. What it brings back must not turn the waiting
  // record into a paused or failed one.
  EXPECT_EQ(final_record(created.id).status, DownloadStatus::queued);
}

// No thread for the worker: that download fails with a line saying why, the
// program goes on.
TEST_F(Engine, ADownloadWhoseThreadCannotStartFails) {
  // A pool allowed no threads makes every launch on it fail, as if the system had none left to
  // give.
  Runtime no_threads(ui.poster(), 0);
  DownloadItem record = testing::download_item("4-4").url("https://example.com/ok");
  ASSERT_TRUE(persist_downloads(data_dir, {record}));
  start_program();
  const auto& app = state();
  // The launch is made directly and not by a command, so the test registers the run itself, under
  // the lock that guards the list and its runs.
  std::uint64_t run = 0;
  {
    auto list = app.downloads->lock();
    run = begin_run(app.downloads->runs, record.id);
  }
  auto launched = launch_download_task(
      DownloadLaunch{{shared_state(), events, &no_threads, [&] { return data_dir / "yt-dlp"; }},
                     data_dir / "yt-dlp",
                     AppSettings{},
                     DownloadOptions{"best", "mp4"},
                     record,
                     run,
                     downloads::finish});
  ASSERT_FALSE(launched);
  // Error 11 is EAGAIN, which the system reports when it cannot create a thread at the moment.
  EXPECT_EQ(launched.error(),
            "Could not start the download: Resource temporarily unavailable (os error 11)");
  auto stored = read_history(data_dir);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].status, DownloadStatus::failed);
  // The same sentence is returned to the caller and stored in the record, so the entry explains
  // itself later.
  EXPECT_EQ(stored[0].error, launched.error());
  EXPECT_EQ(events_for("4-4").back().status, DownloadStatus::failed);
  // The deadline is the present moment, so there is no real wait: it is true only if no worker is
  // counted right now. A failed launch that stayed counted would make later waits for the workers
  // run to their limit.
  EXPECT_TRUE(app.workers->wait_for_none(std::chrono::steady_clock::now()));
}

// A batch answers its records as stored: those whose worker could not start
// failed since the history was written, and are answered failed too.
TEST_F(Engine, ABatchWhoseThreadsCannotStartAnswersThemFailed) {
  Runtime no_threads(ui.poster(), 0);
  AppSettings two{false, videos.string(), false, "chrome"};
  two.max_concurrent_downloads = 2;
  ASSERT_TRUE(save_settings(data_dir, two));
  // A short batch, and one long enough that its answer is made beside the write.
  std::size_t total = 0;
  // After the first round three entries are stored, after the second 403. The newest batch is at
  // the front, so the checks below read its entries from position 0 in both rounds.
  for (std::size_t count : {3u, 400u}) {
    SCOPED_TRACE(count);
    std::vector<PlaylistEntry> items;
    for (std::size_t i = 0; i < count; ++i)
      items.push_back({.url = fmt::format("https://example.com/{}-{}", count, i),
                       .title = {},
                       .duration = {},
                       .thumbnail_url = {}});
    auto added = downloads::add_many(
        {shared_state(), events, &no_threads, [&] { return data_dir / "yt-dlp"; }}, items,
        DownloadOptions{"best", "mp4"}, "Feed");
    ASSERT_TRUE(added.has_value()) << added.error();
    total += count;
    const auto stored = read_history(data_dir);
    ASSERT_EQ(stored.size(), total);
    // Failed entries hold no slot: each batch's first two take them and fail.
    for (std::size_t i = 0; i < count; ++i)
      EXPECT_EQ(stored[i].status, i < 2 ? DownloadStatus::failed : DownloadStatus::queued);
    const std::vector<DownloadItem> batch(stored.begin(), stored.begin() + count);
    // The answer has to match the history as it is now, including the two failures that came after
    // the batch was first written.
    EXPECT_EQ(added->json, to_json(batch));
    EXPECT_EQ(added->first, stored[0]);
  }
}

TEST_F(Engine, ManyDownloadsAtOnceKeepTheirOwnOrder) {
  AppSettings all_at_once{false, videos.string(), false, "chrome"};
  // Ten slots for eight downloads, so none is queued and all of their workers send events and
  // write the history at the same time.
  all_at_once.max_concurrent_downloads = 10;
  ASSERT_TRUE(save_settings(data_dir, all_at_once));
  std::vector<std::string> ids;
  for (int i = 0; i < 8; ++i)
    ids.push_back(start_download("https://example.com/burst" + std::to_string(i)).id);
  // The starts follow each other quickly and may share a time stamp, so the ids must differ by
  // more than that.
  std::set<std::string> unique(ids.begin(), ids.end());
  EXPECT_EQ(unique.size(), ids.size());
  for (const auto& id : ids) {
    SCOPED_TRACE(id);
    EXPECT_EQ(final_record(id).status, DownloadStatus::complete);
    auto sent = events_for(id);
    // The script counts from 0 to 300, which is 301 different values. It also leaves out the space
    // after the marker that other branches print, and both forms are read.
    ASSERT_EQ(sent.size(), 302u);  // 0..300 then the final record
    // Stops one short of the end, because the final record carries no progress to read. A lost,
    // doubled or swapped event would shift a value away from its index.
    for (std::size_t i = 0; i + 1 < sent.size(); ++i) EXPECT_EQ(*sent[i].progress, double(i));
  }
  auto stored = read_history(data_dir);
  ASSERT_EQ(stored.size(), ids.size());
  for (const auto& item : stored) EXPECT_EQ(item.status, DownloadStatus::complete);
  // Newest first.
  EXPECT_EQ(stored.front().id, ids.back());
}

// A running download is one thread of the pool and nothing more: no reader
// threads beside it.
TEST_F(Engine, EachRunningDownloadIsOneThread) {
  // Linux lists one entry per thread of the process in this folder, so the number of entries is
  // the number of threads. The empty braces stand for the end iterator.
  auto threads = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"), {});
  };
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i)
    ids.push_back(start_download("https://example.com/hang-threads" + std::to_string(i)).id);
  ASSERT_TRUE(wait_for([&] { return state().active_processes->lock()->size() == 3; }));
  // The main thread and the pool's; the pool has one per download and at
  // most one per start command (a finishing one may not be reused yet).
  EXPECT_EQ(threads(), 1 + static_cast<long>(runtime.thread_count()));
  // Three running downloads and three start commands give at most six pool threads. A reader
  // thread for each download would show up in the count above.
  EXPECT_LE(runtime.thread_count(), 3u + 3u);
  for (const auto& id : ids) {
    // Killed through the handle and not by a pause, so no pause mark is set and the runs end as
    // "failed". The wait above has already made sure that all three are in the map.
    auto handle = state().active_processes->lock()->at(id);
    ASSERT_TRUE(handle->lock()->kill());
  }
  for (const auto& id : ids) EXPECT_EQ(final_record(id).status, DownloadStatus::failed);
}

TEST_F(Engine, RestartLoadsRunningEntriesAsStored) {
  auto created = start_download("https://example.com/hang-restart");
  ASSERT_TRUE(wait_for([&] { return !events_for(created.id).empty(); }));
  // Reads the file alone, without starting the program again. The entry is still "downloading"
  // here, because showing it as paused belongs to the start and not to the reading.
  auto reloaded = read_history(data_dir);
  ASSERT_EQ(reloaded.size(), 1u);
  EXPECT_EQ(reloaded[0].status, DownloadStatus::downloading);
  // Ends the script, which would otherwise wait for its long sleep, so that the worker can finish
  // before the test does.
  auto handle = state().active_processes->lock()->at(created.id);
  ASSERT_TRUE(handle->lock()->kill());
  final_record(created.id);
}

}  // namespace
}  // namespace pellora
