// SPDX-License-Identifier: GPL-3.0-or-later
// The page bridge in a real web view: commands, errors, events, refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ranges>
#include <thread>

#include "core/files.hpp"
#include "desktop.hpp"
#include "harness.hpp"

namespace pellora {
namespace {

using testing::ShellHarness;

// The handler stands in the table twice, as a sync and as a background command, so both ways of
// running a command are checked against the same reply. A missing or non-string `text` comes back
// as the error of `required`, passed on unchanged.
CommandResult echo(const CommandContext&, const Args& args) {
  auto text = args.required<std::string>("text");
  if (!text) return std::unexpected(text.error());
  return reply_text(*text);
}

// The quotes and the markup are there to show that an error text reaches the page character for
// character: the test expects `e.message` to equal this string, neither escaped nor read as HTML.
CommandResult fail(const CommandContext&, const Args&) {
  return std::unexpected("The download went wrong: \"quoted\" <b>not html</b>");
}

// Sends three events from a thread of its own, then answers.
CommandResult emit_three(const CommandContext& context, const Args& args) {
  auto text = args.required<std::string>("text");
  if (!text) return std::unexpected(text.error());
  // The thread borrows `text` and `context` by reference, so it must not outlive this call.
  std::thread sender([&] {
    for (int i = 1; i <= 3; ++i) {
      JsonWriter out;
      out.begin_object();
      // With `text` "a" the three ids are a1, a2 and a3, which lets the page's record show both
      // the order and the call they came from.
      out.field("id", *text + std::to_string(i));
      out.end_object();
      context.events->emit("download-updated", out.take());
    }
  });
  // Joining keeps the borrowed references valid and also puts all three emits before the answer.
  sender.join();
  return reply_null();
}

// Builds an object with two string fields: step("a", "progress", "2") gives
// {"id":"a","progress":"2"}. The value is a string even where it looks like a number.
std::string step(const std::string& id, const std::string& field, const std::string& value) {
  JsonWriter out;
  out.begin_object();
  out.field("id", id);
  out.field(field, value);
  out.end_object();
  return out.take();
}

// A step of progress, then the answer, as a removal answers after the last
// step its download reported.
CommandResult step_then_answer(const CommandContext& context, const Args& args) {
  auto text = args.required<std::string>("text");
  if (!text) return std::unexpected(text.error());
  // The second argument names what the step is about. A later step under the same event and name
  // may replace one still held, while steps under other names are kept apart.
  context.events->emit_progress("download-updated", *text, step(*text, "progress", "40"));
  return reply_null();
}

// The page can call only names that match exactly: `Echo` with a capital is answered with "Command
// Echo not found".
constexpr std::array kTestCommands = {
    Command{"echo", CommandMode::sync, echo},
    Command{"echo_later", CommandMode::background, echo},
    Command{"fail", CommandMode::sync, fail},
    Command{"emit_three", CommandMode::background, emit_three},
    Command{"step_then_answer", CommandMode::background, step_then_answer},
};

// Starts from the options for the test page and puts the table above in place of its commands, so
// tests that need more, such as a history, build on this.
ShellOptions test_options() {
  ShellOptions options = testing::test_page_options();
  options.commands = kTestCommands;
  return options;
}

// The test page over a history whose records hold `files`.
ShellOptions options_with_files(const std::vector<std::filesystem::path>& files) {
  ShellOptions options = test_options();
  options.state = create_state(testing::PrivateDesktop::get().data_home() / "pellora");
  auto list = options.state->downloads->lock();
  for (const auto& file : files) {
    DownloadItem item;
    // The id uses the list's length before the push, so the records added here get consecutive
    // numbers and no two of them share an id.
    item.id = "id-" + std::to_string(list->size());
    item.file_path = file.string();
    item.status = DownloadStatus::complete;
    list->push_back(item);
  }
  return options;
}

// What a call settles with, as JSON: {"ok":value} or {"error":message,"isError":bool}.
std::string settle(const std::string& call) {
  // The call is pasted in as source text, so it must be a single expression. A rejection with a
  // plain string would have no `message` and would give isError false, which tells it apart from a
  // real Error.
  return "try { return {ok: await " + call +
         "}; } catch (e) { return {error: e.message, isError: e instanceof Error}; }";
}

TEST(ShellBridge, CallsSettleWithTheReplyOrTheErrorText) {
  ShellHarness harness(test_options());
  struct Case {
    const char* call;
    const char* settled;
  };
  // The replies are compared as JSON text, so the order of the keys counts as well as their
  // values. The cases cover both command modes, bad arguments, unknown commands, refused
  // operations and addresses, and raw messages that are not a JSON object in a string.
  const Case cases[] = {
      {R"(pellora.invoke('echo', {text: 'héllo "quoted" \\ end'}))",
       R"({"ok":"héllo \"quoted\" \\ end"})"},
      {"pellora.invoke('echo_later', {text: 'from the pool'})", R"({"ok":"from the pool"})"},
      {"pellora.invoke('echo')",
       R"({"error":"invalid args `text` for command `echo`: command echo missing required key text","isError":true})"},
      {"pellora.invoke('echo', {text: 5})",
       R"({"error":"invalid args `text` for command `echo`: invalid type: an integer, expected a string","isError":true})"},
      {"pellora.invoke('fail', {})",
       R"({"error":"The download went wrong: \"quoted\" <b>not html</b>","isError":true})"},
      {"pellora.invoke('Echo', {text: 'x'})",
       R"({"error":"Command Echo not found","isError":true})"},
      {"pellora.shell('window.setSize', {width: 900})",
       R"({"error":"Operation window.setSize is not allowed","isError":true})"},
      {"pellora.shell('app.version')",
       R"({"error":"Operation app.version is not allowed","isError":true})"},
      {"pellora.shell('opener.openUrl', {url: 'file:///etc/passwd'})",
       R"({"error":"Operation opener.openUrl is not allowed for this address","isError":true})"},
      {"pellora.shell('opener.openUrl', {url: 'mailto:someone@example.invalid'})",
       R"({"error":"Operation opener.openUrl is not allowed for this address","isError":true})"},
      {"pellora.shell('opener.openPage', {url: 'tel:+4912345'})",
       R"({"error":"Operation opener.openPage is not allowed for this address","isError":true})"},
      {"pellora.shell('opener.openPath', {})",
       R"({"error":"Operation opener.openPath needs the text argument `path`","isError":true})"},
      {"window.webkit.messageHandlers.pellora.postMessage('[1]')",
       R"({"error":"Invalid bridge message: not an object","isError":true})"},
      {"window.webkit.messageHandlers.pellora.postMessage(42)",
       R"({"error":"Invalid bridge message: not a string","isError":true})"},
  };
  // All cases run in one page, one after another, so each refusal must also leave the bridge able
  // to answer the next call.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(harness.evaluate(settle(c.call)), c.settled);
  }
}

TEST(ShellBridge, EventsFromAnyThreadArriveInOrderUntilUnsubscribed) {
  ShellHarness harness(test_options());
  // `listen` returns the function that ends the subscription. Only the first listener's is kept,
  // so the second can go on as the measure of what was sent.
  ASSERT_EQ(harness.evaluate(R"(
    window.first = []; window.second = []; window.other = [];
    window.offFirst = pellora.listen('download-updated', (item) => first.push(item.id));
    pellora.listen('download-updated', (item) => second.push(item.id));
    pellora.listen('something-else', (item) => other.push(item));
    await pellora.invoke('emit_three', {text: 'a'});
    return true;)"),
            "true");
  // The wait is on `second`, because the command's answer alone is not taken as proof that the
  // events have been handled.
  ASSERT_TRUE(harness.wait_for("return second.length === 3"));
  ASSERT_EQ(
      harness.evaluate("offFirst(); await pellora.invoke('emit_three', {text: 'b'}); return true;"),
      "true");
  // The second listener has the full six by now, so a "b" event in `first` would mean that
  // unsubscribing had not worked.
  ASSERT_TRUE(harness.wait_for("return second.length === 6"));
  // `other` stays empty because its listener asked for a different event name.
  EXPECT_EQ(harness.evaluate("return [first, second, other]"),
            R"([["a1","a2","a3"],["a1","a2","a3","b1","b2","b3"],[]])");
}

// Each event becomes one short text: the progress if there is one, otherwise the status. So
// {"id":"a","progress":"2"} is recorded as "a 2" and {"id":"a","status":"complete"} as "a
// complete".
constexpr const char* kRecordSteps = R"(
    window.steps = [];
    pellora.listen('download-updated', (item) => steps.push(`${item.id} ${item.progress ?? item.status}`));)";

TEST(ShellBridge, ProgressStepsArriveNewestOnlyAndNeverAfterALaterEvent) {
  ShellHarness harness(test_options());
  ASSERT_EQ(harness.evaluate(std::string(kRecordSteps) + "return true;"), "true");
  EventSink& events = harness.shell().events();
  // Step 1 of "a" is replaced by step 2 while it is held, and "b" is held beside it. The plain
  // event then pushes both out ahead of itself, which gives "a 2", "b 1", "a complete".
  events.emit_progress("download-updated", "a", step("a", "progress", "1"));
  events.emit_progress("download-updated", "a", step("a", "progress", "2"));
  events.emit_progress("download-updated", "b", step("b", "progress", "1"));
  events.emit("download-updated", step("a", "status", "complete"));
  // The wait accepts more than three so that a surplus step does not time out here but shows in
  // the exact comparison at the end.
  ASSERT_TRUE(harness.wait_for("return steps.length >= 3"));
  // Steps alone go when the hold ends.
  events.emit_progress("download-updated", "c", step("c", "progress", "1"));
  // No plain event follows this time, so "c 2" has to arrive by itself, with "c 1" replaced.
  events.emit_progress("download-updated", "c", step("c", "progress", "2"));
  ASSERT_TRUE(harness.wait_for("return steps.length >= 4"));
  EXPECT_EQ(harness.evaluate("return steps"), R"(["a 2","b 1","a complete","c 2"])");
}

TEST(ShellBridge, NoStepArrivesAfterTheAnswerThatFollowedIt) {
  ShellHarness harness(test_options());
  // Read as the answer settles: the step is there already, not still held.
  EXPECT_EQ(harness.evaluate(std::string(kRecordSteps) +
                             "await pellora.invoke('step_then_answer', {text: 'gone'});"
                             "return steps;"),
            R"(["gone 40"])");
}

TEST(ShellBridge, OnlyTheAppOriginEverLoads) {
  ShellHarness harness(test_options());
  struct Case {
    const char* script;  // or empty to load the address from outside
    const char* address;
  };
  const Case cases[] = {
      {"location.assign('http://127.0.0.1:8099/elsewhere')", "http://127.0.0.1:8099/elsewhere"},
      {"const f = document.createElement('iframe'); f.src = 'data:text/html,<p>foreign</p>'; "
       "document.body.append(f)",
       "data:text/html,<p>foreign</p>"},
      {"const f = document.createElement('iframe'); f.src = 'https://example.invalid/frame'; "
       "document.body.append(f)",
       "https://example.invalid/frame"},
      {"", "pellora://other/"},
      {"", "file:///etc/hostname"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    // The list of refusals grows over all cases, so the length beforehand is what shows that this
    // case added one, and that the last entry belongs to it.
    std::size_t before = harness.shell().refused_loads().size();
    // A script starts the load from inside the page; an empty one means that the load is asked of
    // the web view directly.
    if (*c.script != '\0')
      ASSERT_EQ(harness.evaluate(std::string(c.script) + "; return true;"), "true");
    else
      webkit_web_view_load_uri(harness.shell().view(), c.address);
    ASSERT_TRUE(
        testing::spin_until([&] { return harness.shell().refused_loads().size() > before; }));
    EXPECT_EQ(harness.shell().refused_loads().back(), c.address);
    // A refused load must leave the host document in place, both its address and its content,
    // whether the top page or a frame asked for it.
    EXPECT_EQ(
        harness.evaluate("return [location.href, document.getElementById('marker').textContent]"),
        R"(["pellora://app/","host document"])");
  }

  // The app's own pages still load.
  ASSERT_EQ(harness.evaluate("location.assign('/about'); return true;"), "true");
  // The marker may not exist while the new page is still loading, hence the optional access: the
  // condition is then false and the wait goes on.
  EXPECT_TRUE(
      harness.wait_for("return document.getElementById('marker')?.textContent === 'about'"));
}

TEST(ShellBridge, ServesPageFilesWithFallbacksToTheHostDocument) {
  ShellHarness harness(test_options());
  struct Case {
    const char* path;
    const char* start;  // of the body
    const char* type;
  };
  // A page is found with or without its trailing slash, and a folder through its index. %C3%A9 is
  // é in UTF-8 and finds its file, whereas %E9 alone is not valid UTF-8 and gets the host
  // document, as an unknown path does.
  const Case cases[] = {
      {"/", "<!doctype html>\n<html lang=\"en\">", "text/html"},
      {"/about", "<!doctype html><title>about page", "text/html"},
      {"/about/", "<!doctype html><title>about page", "text/html"},
      {"/sub", "<!doctype html><title>sub index", "text/html"},
      {"/caf%C3%A9.txt", "café file", "text/plain"},
      {"/caf%E9.txt", "<!doctype html>\n<html lang=\"en\">", "text/html"},
      {"/no/such/page", "<!doctype html>\n<html lang=\"en\">", "text/html"},
      {"/assets/app.js", "// Records what the page", "text/javascript"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The expected start is dumped as JSON to make it a quoted script literal, newlines included.
    // The body is cut to the same length, so only its beginning is compared.
    std::string call = std::string("const r = await fetch('") + c.path +
                       "'); const start = " + Json(c.start).dump() +
                       "; return [r.status, r.headers.get('content-type'), (await "
                       "r.text()).slice(0, start.length)]";
    // The status is 200 for fallbacks too, and the content type must match in full.
    Json expected = Json::array({200, c.type, c.start});
    EXPECT_EQ(harness.evaluate(call), expected.dump());
  }
}

TEST(ShellBridge, ExternalLinksGoToTheDefaultHandler) {
  auto log = testing::PrivateDesktop::get().root() / "opened.log";
  testing::install_fake_handler("fake-browser", {"x-scheme-handler/https"}, log);
  ShellHarness harness(test_options());
  // Builds the script for one click. `init` is added to the event's properties, so a test can set
  // the button or the modifier keys.
  auto click = [](const char* id, const char* init) {
    return std::string("document.getElementById('") + id +
           "').dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true, " + init +
           "}));";
  };
  // Five clicks are sent, but only two openings are expected, one for each https link.
  ASSERT_EQ(harness.evaluate(click("blank-link", "") +
                             click("plain-link", "altKey: true, ctrlKey: true") +
                             click("blank-link", "button: 1") + click("file-link", "") +
                             click("plain-link", "shiftKey: true") + "return true;"),
            "true");
  ASSERT_TRUE(testing::spin_until([&] {
    // The log may not exist until a handler has run, so a failed read just means waiting longer.
    // Counting newlines leaves out a line that is only partly written.
    auto text = read_file(log);
    return text && std::count(text->begin(), text->end(), '\n') == 2;
  }));
  // The two handlers run side by side, so their lines come in either order.
  auto lines = read_file(log).value_or("");
  // These are views into `lines`, which therefore has to stay alive and unchanged until the
  // comparison is done.
  std::vector<std::string_view> opened;
  // The text ends in a newline, so the split yields an empty last piece, which is skipped.
  for (auto line : std::views::split(std::string_view(lines), '\n'))
    if (!line.empty()) opened.emplace_back(line.begin(), line.end());
  std::ranges::sort(opened);
  EXPECT_EQ(opened, (std::vector<std::string_view>{"https://example.invalid/blank",
                                                   "https://example.invalid/plain"}));
  EXPECT_EQ(harness.evaluate("return location.href"), R"("pellora://app/")");
}

TEST(ShellBridge, OpensAFileWithItsDefaultApplication) {
  auto log = testing::PrivateDesktop::get().root() / "opened.log";
  testing::install_fake_handler("fake-viewer", {"text/plain"}, log);
  // The space in the name shows that the path reaches the application as one argument.
  auto file = testing::PrivateDesktop::get().home() / "video notes.txt";
  // The file must exist as well as be in the history, or the shell answers with an error instead
  // of opening it.
  ASSERT_TRUE(replace_file(file, "notes\n", Durability::relaxed));
  ShellHarness harness(options_with_files({file}));
  Json args = {{"path", file.string()}};
  EXPECT_EQ(harness.evaluate(settle("pellora.shell('opener.openPath', " + args.dump() + ")")),
            R"({"ok":null})");
  // A trailing newline marks a complete line, so the path is not compared while half written.
  ASSERT_TRUE(testing::spin_until([&] { return read_file(log).value_or("").ends_with('\n'); }));
  EXPECT_EQ(read_file(log), file.string() + "\n");
}

TEST(ShellBridge, WithoutAFileManagerShowingAFileOpensItsFolder) {
  auto log = testing::PrivateDesktop::get().root() / "opened.log";
  testing::install_fake_handler("fake-files", {"inode/directory"}, log);
  auto folder = testing::PrivateDesktop::get().home() / "Videos";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(replace_file(folder / "clip.mp4", "", Durability::relaxed));
  ShellHarness harness(options_with_files({folder / "clip.mp4"}));
  Json args = {{"path", (folder / "clip.mp4").string()}};
  EXPECT_EQ(harness.evaluate(settle("pellora.shell('opener.revealItem', " + args.dump() + ")")),
            R"({"ok":null})");
  ASSERT_TRUE(testing::spin_until([&] { return read_file(log).value_or("").ends_with('\n'); }));
  EXPECT_EQ(read_file(log), folder.string() + "\n");
}

TEST(ShellBridge, OnlyFilesThatTheHistoryHoldsOpenOrShow) {
  auto home = testing::PrivateDesktop::get().home();
  auto recorded = home / "Videos" / "recorded.mp4";
  auto unrecorded = home / "Videos" / "unrecorded.mp4";
  std::filesystem::create_directories(recorded.parent_path());
  // Each file fails for one reason only: this one exists but is not recorded, while the recorded
  // one is removed below. That keeps the two error messages apart.
  ASSERT_TRUE(replace_file(unrecorded, "", Durability::relaxed));
  std::filesystem::remove(recorded);
  ShellHarness harness(options_with_files({recorded}));
  struct Case {
    std::string path;
    const char* error;
  };
  // Neither a detour through ".." nor a relative path that ends like the recorded one is accepted
  // as a match. The recorded path itself gets past the history check and fails because the file is
  // gone.
  const Case cases[] = {
      {unrecorded.string(), "The file is not in the download history"},
      {(home / "Videos" / "x" / ".." / "unrecorded.mp4").string(),
       "The file is not in the download history"},
      {"/etc/passwd", "The file is not in the download history"},
      {"Videos/recorded.mp4", "The file is not in the download history"},
      {recorded.string(), "The file was moved or deleted"},
  };
  // Opening and showing must refuse alike, so every path is tried with both operations.
  for (const char* operation : {"opener.openPath", "opener.revealItem"})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(operation) + " " + c.path);
      Json args = {{"path", c.path}};
      EXPECT_EQ(harness.evaluate(
                    settle(std::string("pellora.shell('") + operation + "', " + args.dump() + ")")),
                Json({{"error", c.error}, {"isError", true}}).dump());
    }
}

TEST(ShellBridge, WithoutACompositorThePageIsToldToDrawOpaque) {
  ShellHarness harness(test_options());
  // The test has meaning only on a screen without a compositor, so it stops here if there is one.
  ASSERT_FALSE(gdk_screen_is_composited(gdk_screen_get_default()));
  EXPECT_EQ(harness.evaluate("return document.documentElement.className"), R"("opaque-window")");
  // Also on a page loaded later.
  ASSERT_EQ(harness.evaluate("location.assign('/about'); return true;"), "true");
  // The class is checked together with the new page's marker, since the old document carries the
  // class as well and would satisfy the check alone.
  EXPECT_TRUE(
      harness.wait_for("return document.getElementById('marker')?.textContent === 'about' && "
                       "document.documentElement.classList.contains('opaque-window')"));
}

TEST(ShellBridge, CloseEndsTheWindow) {
  ShellHarness harness(test_options());
  // The call is not awaited and its result is not looked at, because the page may go away with the
  // window before an answer arrives.
  harness.evaluate("pellora.shell('window.close'); return true;");
  EXPECT_TRUE(testing::spin_until([&] { return harness.closed; }));
  // The shell object outlives its window and then returns null for it.
  EXPECT_EQ(harness.shell().window(), nullptr);
}

}  // namespace
}  // namespace pellora
