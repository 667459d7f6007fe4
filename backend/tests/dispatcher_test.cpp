// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>

#include "store/store.hpp"
#include "support/app_harness.hpp"
#include "support/expect_outcome.hpp"
#include "support/items.hpp"
#include "support/local_server.hpp"
#include "support/ui_queue.hpp"

namespace pellora {
namespace {

using testing::RecordingEvents;
using testing::ScopedEnv;
using testing::TempDir;
using testing::UiQueue;

// Base of the dispatcher tests. A test builds a context, hands it to a Dispatcher and sends
// commands through `call`, which pumps `ui` until the reply is in. Work for other threads goes
// through `runtime`, which posts back to `ui`, so a background answer needs somebody to run that
// queue.
class DispatcherTest : public ::testing::Test, protected testing::PrivateHome {
 protected:
  // Must stay above `runtime`: members are built top down and destroyed bottom up, so the queue
  // exists before its poster is taken and outlasts the runtime that posts to it.
  UiQueue ui;
  Runtime runtime{ui.poster()};

  // Makes a new state on each call, read from what is on disk at that moment. A test that prepares
  // files must do so first, and one that alters the state must keep the returned context and pass
  // that same one on. The runtime pointer is not owning.
  CommandContext context() {
    CommandContext c;
    c.state = create_state();
    c.events = std::make_shared<RecordingEvents>();
    c.runtime = &runtime;
    return c;
  }

  // Dispatches and runs the UI queue until the answer arrives.
  CommandResult call(const Dispatcher& dispatcher, const std::string& name, Json args) {
    // Empty means "not answered yet", which is different from an answer that holds an error.
    std::optional<CommandResult> answer;
    dispatcher.dispatch(name, std::move(args), [&](CommandResult r) { answer = std::move(r); });
    EXPECT_TRUE(ui.run_until([&] { return answer.has_value(); }));
    // If the wait gave up, the caller gets an ordinary error result, so its own checks fail with a
    // readable text.
    return answer.value_or(std::unexpected("no answer"));
  }
};

// The choice of what follows the queue is the state's, in memory only.
TEST_F(DispatcherTest, SetWhenDoneTakesTheFourChoicesAndNoOther) {
  auto c = context();
  auto state = c.state;
  Dispatcher dispatcher(std::move(c));
  for (const auto& [name, action] :
       {std::pair{"suspend", WhenDoneAction::suspend},
        std::pair{"poweroff", WhenDoneAction::poweroff}, std::pair{"quit", WhenDoneAction::quit},
        std::pair{"nothing", WhenDoneAction::nothing}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(dispatcher, "set_when_done", {{"action", name}}), "null");
    EXPECT_EQ(state->when_done->chosen(), action);
  }
  for (const auto* name : {"Suspend", "hibernate", ""}) {
    SCOPED_TRACE(name);
    testing::expect_outcome(call(dispatcher, "set_when_done", {{"action", name}}),
                            "Choose nothing, quit, suspend or poweroff");
  }
  EXPECT_EQ(state->when_done->chosen(), WhenDoneAction::nothing);
  EXPECT_FALSE(std::filesystem::exists(data_dir / "settings.json"));
}

// The cases follow the order of the checks: the command name first, then the presence of the key,
// then the fields inside it, then their values. Names match exactly and are quoted unchanged, so
// the trailing space in the second case gives two spaces before "not found". Arguments of `null`
// are answered like an empty object.
TEST_F(DispatcherTest, ErrorTextsOfTheDispatcher) {
  Dispatcher dispatcher(context());
  struct Case {
    std::string command;
    std::string args;
    std::string error;
  };
  const Case cases[] = {
      {"Get_app_state", "{}", "Command Get_app_state not found"},
      {"get_app_state ", "{}", "Command get_app_state  not found"},
      {"", "{}", "Command  not found"},
      {"save_settings", "{}",
       "invalid args `settings` for command `save_settings`: command save_settings missing "
       "required key settings"},
      {"save_settings", "null",
       "invalid args `settings` for command `save_settings`: command save_settings missing "
       "required key settings"},
      {"save_settings", R"({"settings":{"alwaysCheckUpdates":true}})",
       "invalid args `settings` for command `save_settings`: missing field `saveDirectory`"},
      {"save_settings",
       R"({"settings":{"alwaysCheckUpdates":true,"saveDirectory":"/v","cookieBrowser":"lynx"}})",
       "Unsupported cookie browser"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args);
    auto result = call(dispatcher, c.command, Json::parse(c.args));
    // Stops here on an unexpected success, because reading `error()` of a result that holds a
    // value is undefined.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
  }
}

TEST_F(DispatcherTest, FirstStartAnswersDefaultsAndCreatesNothing) {
  Dispatcher dispatcher(context());
  auto result = call(dispatcher, "get_app_state", Json::object());
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(
      *result,
      R"({"settings":{"alwaysCheckUpdates":true,"saveDirectory":")" + (root / "home").string() +
          R"(","useBrowserCookies":false,"cookieBrowser":"chrome","maxConcurrentDownloads":3,"speedLimitKiB":0,)"
          R"("subtitleLanguages":"","embedMetadata":true,"embedThumbnail":true,"embedChapters":true,)"
          R"("fileNameTemplate":"%(title).180B [%(id)s].%(ext)s","language":"","ytDlpChannel":"stable","audioQuality":"best",)"
          R"("sponsorBlock":"off","sponsorBlockCategories":["sponsor","selfpromo","interaction"],)"
          R"("squareAudioCover":true,"proxy":"","extraArguments":"","windowsFileNames":false,)"
          R"("downloadHours":null},)"
          R"("downloads":[],"ytDlpVersion":null,"desktopLanguage":"","watches":[]})");
  EXPECT_FALSE(std::filesystem::exists(root / "data"));
}

// The sent settings leave out the newer keys such as `maxConcurrentDownloads`, and saving still
// succeeds; compare `saveDirectory`, whose absence is an error.
TEST_F(DispatcherTest, SavedSettingsAreReadBackByTheNextCall) {
  Dispatcher dispatcher(context());
  auto saved = call(dispatcher, "save_settings",
                    Json::parse(R"({"settings":{"alwaysCheckUpdates":false,"saveDirectory":"/v",)"
                                R"("useBrowserCookies":true,"cookieBrowser":"vivaldi"}})"));
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(*saved, "null");
  auto state = Json::parse(*call(dispatcher, "get_app_state", Json::object()));
  EXPECT_EQ(state["settings"]["cookieBrowser"], "vivaldi");
  EXPECT_EQ(state["settings"]["alwaysCheckUpdates"], false);
}

TEST_F(DispatcherTest, BrokenHistoryLockGivesEmptyListInAppState) {
  ASSERT_TRUE(persist_downloads(root / "data" / "pellora", {testing::download_item("1-1")}));
  auto c = context();
  ASSERT_EQ(c.state->downloads->lock()->size(), 1u);
  try {
    auto held = c.state->downloads->lock();
    throw std::runtime_error("writer failed");
  } catch (const std::runtime_error&) {
  }
  Dispatcher dispatcher(c);
  auto state = Json::parse(*call(dispatcher, "get_app_state", Json::object()));
  EXPECT_TRUE(state["downloads"].empty());
  EXPECT_EQ(state["settings"]["cookieBrowser"], "chrome");
}

TEST_F(DispatcherTest, ChooseDirectoryAnswersOnceTheUserHasChosen) {
  auto c = context();
  EXPECT_EQ(*call(Dispatcher(c), "choose_download_directory", Json::object()), "null");
  FolderChosen picker;
  c.choose_folder = [&](FolderChosen chosen) { picker = std::move(chosen); };
  const Dispatcher dispatcher(c);
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {"/picked \"here\"", R"("/picked \"here\"")"}, {std::nullopt, "null"}};
  for (const auto& [chosen, expected] : cases) {
    SCOPED_TRACE(expected);
    std::optional<CommandResult> answer;
    dispatcher.dispatch("choose_download_directory", Json::object(),
                        [&](CommandResult r) { answer = std::move(r); });
    // The picker is open: no answer until the user closes it.
    ASSERT_TRUE(picker);
    EXPECT_FALSE(answer);
    std::exchange(picker, {})(chosen);
    EXPECT_EQ(answer, CommandResult(expected));
  }
}

// Stand-ins that wait for a gate file: while they wait, the UI thread must
// stay free, and each FFmpeg status must run FFmpeg only once.
TEST_F(DispatcherTest, ToolQueriesLeaveTheUiThreadFree) {
  const auto bin = root / "bin";
  const auto gate = root / "gate";
  const auto runs = root / "ffmpeg-runs";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(data_dir);
  // Polls for the gate at most 600 times with 0.05 s between, so about 30 s, after which a script
  // ends even if the test failed before opening the gate.
  const std::string wait = "i=0; while [ ! -e '" + gate.string() +
                           "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n";
  // Notes the run before waiting, so the file counts starts. Two lines are printed because the
  // version is expected to be the first one alone.
  testing::write_shell_script(bin / "ffmpeg", "echo run >> '" + runs.string() + "'\n" + wait +
                                                  "printf 'ffmpeg version 9.9\\nmore\\n'\n");
  testing::write_shell_script(data_dir / "yt-dlp", wait + "echo 2031.02.03\n");
  ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
  Dispatcher dispatcher(context());

  std::optional<CommandResult> app_state, ffmpeg;
  dispatcher.dispatch("get_app_state", Json::object(),
                      [&](CommandResult r) { app_state = std::move(r); });
  dispatcher.dispatch("get_ffmpeg_status", Json::object(),
                      [&](CommandResult r) { ffmpeg = std::move(r); });
  // Both tools are still waiting, yet the dispatch calls have returned.
  EXPECT_FALSE(app_state.has_value());
  EXPECT_FALSE(ffmpeg.has_value());
  // The existence of the file is what ends both waiting loops; its content does not matter.
  testing::write_shell_script(gate, "");
  // Waits for both answers together, as either tool may finish first.
  ASSERT_TRUE(ui.run_until([&] { return app_state && ffmpeg; }));
  ASSERT_TRUE(app_state->has_value()) << app_state->error();
  EXPECT_EQ(Json::parse(**app_state)["ytDlpVersion"], "2031.02.03");
  ASSERT_TRUE(ffmpeg->has_value()) << ffmpeg->error();
  EXPECT_EQ(**ffmpeg,
            R"({"installed":true,"version":"ffmpeg version 9.9","installGuide":"On Ubuntu or )"
            R"(Debian, run:\nsudo apt install ffmpeg"})");
  EXPECT_EQ(testing::read_text_file(runs), "run\n");

  // Now that the copy's version is known, the state is answered at once.
  std::optional<CommandResult> again;
  // The UI queue is not run after this call, so the answer has to arrive inside `dispatch` itself.
  dispatcher.dispatch("get_app_state", Json::object(),
                      [&](CommandResult r) { again = std::move(r); });
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *app_state);
}

// A table of test commands to check modes and argument reading.
CommandResult echo_preview(const CommandContext&, const Args& args) {
  // Two layers are in play: a failed read is an error to pass on, while a successful optional read
  // may still hold nothing. Hence `*preview` below asks whether a preview was given.
  auto url = args.required<std::string>("url");
  if (!url) return std::unexpected(url.error());
  auto preview = args.optional<VideoPreview>("preview");
  if (!preview) return std::unexpected(preview.error());
  return reply_text(*preview ? "preview " + (*preview)->title : "no preview");
}

// Atomic because a background thread writes it and the test thread reads it.
std::atomic<std::thread::id> background_thread;
CommandResult where_am_i(const CommandContext&, const Args&) {
  background_thread = std::this_thread::get_id();
  return reply_null();
}
CommandResult throws(const CommandContext&, const Args&) { throw std::runtime_error("kaput"); }

// The same throwing function is listed in both modes, so a difference in the error text can come
// from the mode alone.
constexpr Command kTestCommands[] = {
    {"echo_preview", CommandMode::background, echo_preview},
    {"where_am_i", CommandMode::background, where_am_i},
    {"throws_sync", CommandMode::sync, throws},
    {"throws_background", CommandMode::background, throws},
};

TEST_F(DispatcherTest, OptionalArgumentAbsentOrNullMeansNone) {
  Dispatcher dispatcher(context(), kTestCommands);
  EXPECT_EQ(*call(dispatcher, "echo_preview", Json::parse(R"({"url":"u"})")), R"("no preview")");
  EXPECT_EQ(*call(dispatcher, "echo_preview", Json::parse(R"({"url":"u","preview":null})")),
            R"("no preview")");
  EXPECT_EQ(*call(dispatcher, "echo_preview",
                  Json::parse(R"({"url":"u","preview":{"title":"T","supportedQualities":[],)"
                              R"("supportedFormats":[]}})")),
            R"("preview T")");
  // An optional argument that is present but incomplete is an error and is not taken as absent.
  EXPECT_EQ(call(dispatcher, "echo_preview",
                 Json::parse(R"({"url":"u","preview":{"title":"T","supportedQualities":[]}})"))
                .error(),
            "invalid args `preview` for command `echo_preview`: missing field `supportedFormats`");
  // Arguments are read in order: the first bad one is reported.
  EXPECT_EQ(call(dispatcher, "echo_preview", Json::parse(R"({"preview":7})")).error(),
            "invalid args `url` for command `echo_preview`: command echo_preview missing "
            "required key url");
}

// An exception becomes an error answer in both modes. A sync command reports the bare text,
// "kaput"; a background one puts "background task failed: " before it.
TEST_F(DispatcherTest, BackgroundCommandsRunOffTheCallingThreadAndFailuresAnswer) {
  Dispatcher dispatcher(context(), kTestCommands);
  EXPECT_EQ(*call(dispatcher, "where_am_i", Json::object()), "null");
  EXPECT_NE(background_thread.load(), std::this_thread::get_id());
  EXPECT_EQ(call(dispatcher, "throws_sync", Json::object()).error(), "kaput");
  EXPECT_EQ(call(dispatcher, "throws_background", Json::object()).error(),
            "background task failed: kaput");
}

TEST(RuntimeTest, BlockingTasksNeverWaitForEachOther) {
  // Each task only finishes once all of them have started: a capped pool would hang.
  constexpr int kTasks = 24;
  UiQueue ui;
  Runtime runtime(ui.poster());
  // Opens when the 24th task arrives. With a pool of 23 threads, those would all block here and
  // the last task would never get one.
  std::latch all_started(kTasks);
  std::atomic<int> finished{0};
  for (int i = 0; i < kTasks; ++i)
    runtime.spawn_blocking([&] {
      all_started.arrive_and_wait();
      ++finished;
    });
  // The tasks use the latch and the counter by reference, so they must be done before the count is
  // read.
  runtime.wait_idle();
  EXPECT_EQ(finished.load(), kTasks);
  // Idle threads are reused rather than multiplied.
  auto threads = runtime.thread_count();
  // One empty task at a time, each finished before the next, so an idle thread is there to take it
  // and the count must not grow.
  for (int i = 0; i < 10; ++i) {
    runtime.spawn_blocking([] {});
    runtime.wait_idle();
  }
  EXPECT_EQ(runtime.thread_count(), threads);
}

}  // namespace
}  // namespace pellora
