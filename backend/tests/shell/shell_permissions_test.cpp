// SPDX-License-Identifier: GPL-3.0-or-later
// Bridge messages, the granted shell operations and the addresses and files
// they accept.
#include <gtest/gtest.h>

#include <stdexcept>

#include "downloads/app_state.hpp"
#include "shell/bridge.hpp"
#include "shell/recorded_files.hpp"

namespace pellora {
namespace {

// Table tests, without a window, of the functions that judge what comes from a page: parsing a
// bridge message, looking up a shell operation, and accepting a web address, a recorded file or an
// app address. Each table sets accepted inputs beside near misses, so a looser comparison in any
// of these functions shows up as a failing row. Refusals come back as values with one-line texts,
// which are compared word for word in most places.
TEST(ShellBridgeMessages, ParseIntoRequestsOrOneLineErrors) {
  struct Case {
    const char* text;
    const char* expected;  // "invoke <name> <args>", "shell <name> <args>" or the error
  };
  // Missing or null `args` become {}, while any other value that is not an object is an error. A
  // repeated `kind` is refused outright, so neither of the two values wins. A message lacking
  // `kind` is reported for that, even when it has a command.
  const Case cases[] = {
      {R"({"kind":"invoke","command":"get_app_state","args":{}})", "invoke get_app_state {}"},
      {R"({"kind":"invoke","command":"start_download","args":{"url":"u"}})",
       R"(invoke start_download {"url":"u"})"},
      {R"({"kind":"invoke","command":"x"})", "invoke x {}"},
      {R"({"kind":"invoke","command":"x","args":null})", "invoke x {}"},
      {R"({"kind":"shell","operation":"window.close","args":{}})", "shell window.close {}"},
      {R"({"kind":"invoke","command":"x","args":[1]})",
       "Invalid bridge message: `args` is not an object"},
      {R"({"kind":"invoke","command":7})", "Invalid bridge message: `command` is not a string"},
      {R"({"kind":"shell"})", "Invalid bridge message: `operation` is not a string"},
      {R"({"command":"x"})", "Invalid bridge message: `kind` is not a string"},
      {R"({"kind":"eval","command":"x"})", "Invalid bridge message: unknown kind `eval`"},
      {R"({"kind":"invoke","kind":"shell","command":"x"})",
       "Invalid bridge message: duplicate field `kind`"},
      {R"("text")", "Invalid bridge message: not an object"},
  };
  // Flattens either kind of request, or the error, into one string, so a single comparison covers
  // both the outcome and its content.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto request = parse_bridge_message(c.text);
    std::string got;
    if (!request)
      got = request.error();
    else if (auto* invoke = std::get_if<InvokeRequest>(&*request))
      got = "invoke " + invoke->command + " " + invoke->args.dump();
    else {
      auto& shell = std::get<ShellRequest>(*request);
      got = "shell " + shell.operation + " " + shell.args.dump();
    }
    EXPECT_EQ(got, c.expected);
  }
  // The rest of this text comes from the JSON parser, so only the prefix and the absence of a line
  // break are fixed.
  auto broken = parse_bridge_message("{");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("Invalid bridge message: "));
  EXPECT_EQ(broken.error().find('\n'), std::string::npos);
}

TEST(ShellPermissions, OnlyTheGrantedOperationsExist) {
  for (const char* granted :
       {"window.close", "window.minimize", "window.toggleMaximize", "window.startDragging",
        "opener.openPath", "opener.openUrl", "opener.openPage", "opener.revealItem"})
    EXPECT_TRUE(find_shell_operation(granted)) << granted;
  // Names match exactly: another case, a trailing space or an extra letter is refused. The error
  // repeats the name as given, so "" yields "Operation  is not allowed" with two spaces.
  for (const char* refused :
       {"window.setSize", "window.setPosition", "window.setAlwaysOnTop", "Window.close",
        "window.close ", "opener.openPathX", "shell.execute", "fs.readFile", ""})
    EXPECT_EQ(find_shell_operation(refused).error(),
              std::string("Operation ") + refused + " is not allowed");
}

TEST(ShellPermissions, OnlyWebAddressesOpen) {
  for (const char* allowed :
       {"http://example.invalid/", "https://example.invalid/a?b#c", "HTTPS://EXAMPLE.INVALID"})
    EXPECT_TRUE(is_web_page_url(allowed)) << allowed;
  for (const char* refused :
       {"mailto:someone@example.invalid", "tel:+4912345", "MAILTO:x@example.invalid", "sms:+49",
        "file:///etc/passwd", "javascript:alert(1)", "data:text/html,x", "ftp://example.invalid",
        "http:example.invalid", "http:", "pellora://app/", "/home/user/video.mp4", "", "mailto"})
    EXPECT_FALSE(is_web_page_url(refused)) << refused;
}

TEST(ShellPermissions, OnlyFilesThatTheHistoryHoldsOpen) {
  auto record = [](std::string id, std::optional<std::string> file) {
    DownloadItem item;
    item.id = std::move(id);
    item.file_path = std::move(file);
    return item;
  };
  // Records 3 to 5 have no path, a relative one and an empty one. None can be opened, not even by
  // asking for exactly the recorded text.
  DownloadList history(std::vector<DownloadItem>{
      record("1", "/home/u/Videos/clip.mp4"),
      record("2", "/home/u/Videos/Money $HOME/a b.mkv"),
      record("3", std::nullopt),
      record("4", "relative/x.mp4"),
      record("5", ""),
  });
  struct Case {
    const char* requested;
    const char* opened;  // or null when refused
  };
  // Paths are compared whole and as text. "/home/u/Videos/clip.mp4/../../../.bashrc" begins with a
  // recorded path but comes to /home/.bashrc, which no record holds. A trailing slash makes a
  // different path, and "~" does not stand for the recorded "$HOME", since neither is expanded.
  const Case cases[] = {
      {"/home/u/Videos/clip.mp4", "/home/u/Videos/clip.mp4"},
      {"/home/u/Videos/Money $HOME/a b.mkv", "/home/u/Videos/Money $HOME/a b.mkv"},
      // The same path written otherwise; what opens is the record's text, so
      // a `..` after a link cannot lead elsewhere.
      {"/home/u/Videos//clip.mp4", "/home/u/Videos/clip.mp4"},
      {"/home/u/./Videos/clip.mp4", "/home/u/Videos/clip.mp4"},
      {"/home/u/Videos/link/../clip.mp4", "/home/u/Videos/clip.mp4"},
      {"/home/u/Videos/other.mp4", nullptr},
      {"/home/u/Videos/clip.mp4/", nullptr},
      {"/home/u/Videos/clip.mp4/../../../.bashrc", nullptr},
      {"/home/u/Videos", nullptr},
      {"/home/u/Videos/Money ~/a b.mkv", nullptr},
      {"/etc/passwd", nullptr},
      {"home/u/Videos/clip.mp4", nullptr},
      {"relative/x.mp4", nullptr},
      {"/", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requested);
    auto opened = recorded_file(history, c.requested);
    EXPECT_EQ(opened ? *opened : opened.error(),
              c.opened != nullptr ? c.opened : "The file is not in the download history");
  }

  // The exception leaves the block while the lock is held, which marks the history as broken. This
  // has to come last, because lookups in this list fail from then on.
  try {
    auto held = history.lock();
    throw std::runtime_error("writer failed");
  } catch (const std::runtime_error&) {
  }
  // The same path opened in the table above, so the new error comes from the broken history and
  // not from the path.
  auto broken = recorded_file(history, "/home/u/Videos/clip.mp4");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "Download history is unavailable");
}

TEST(ShellPermissions, OnlyTheAppOriginIsOurs) {
  for (const char* ours : {"pellora://app", "pellora://app/", "pellora://app/assets/x.js",
                           "pellora://app?x", "pellora://app#y"})
    EXPECT_TRUE(is_app_uri(ours)) << ours;
  for (const char* foreign :
       {"pellora://apple/", "pellora://app.evil/", "pellora://app:80/", "pellora://other/",
        "pellora:app", "https://app/", "about:blank", "data:text/html,x", ""})
    EXPECT_FALSE(is_app_uri(foreign)) << foreign;
}

}  // namespace
}  // namespace pellora
