// SPDX-License-Identifier: GPL-3.0-or-later
// pellora-browser-host as a browser runs it: frames on standard input, its
// answers on standard output, against the real program on a private session
// bus. The test process adopts every orphan (a child subreaper), so a start
// of Pellora that outlives the host shows among its own children.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "desktop.hpp"
#include "private_bus.hpp"
#include "store/store.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace pellora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kHost = std::string(PELLORA_BIN_DIR) + "/pellora-browser-host";

std::string length_of(std::uint32_t length) {
  std::string header(sizeof length, '\0');
  std::memcpy(header.data(), &length, sizeof length);
  return header;
}

std::string frame(const std::string& json) {
  return length_of(static_cast<std::uint32_t>(json.size())) + json;
}

std::string error_answer(const std::string& text) { return "{\"error\":\"" + text + "\"}"; }
const std::string kOk = "{\"ok\":true}";

struct HostRun {
  ExitStatus status;
  std::vector<std::string> answers;
  std::string rest;  // what did not make up a whole frame
  std::string err;
};

HostRun run_host(const std::string& input) {
  static int runs = 0;
  auto file = testing::PrivateDesktop::get().root() / ("host-input-" + std::to_string(++runs));
  testing::write_text_file(file, input);
  SpawnOptions options;
  options.stdin_path = file;
  auto run = run_captured(kHost, {}, options);
  if (!run) {
    ADD_FAILURE() << run.error();
    return {};
  }
  HostRun host{run->status, {}, run->out, run->err};
  for (;;) {
    std::uint32_t length = 0;
    if (host.rest.size() < sizeof length) break;
    std::memcpy(&length, host.rest.data(), sizeof length);
    if (host.rest.size() < sizeof length + length) break;
    host.answers.push_back(host.rest.substr(sizeof length, length));
    host.rest.erase(0, sizeof length + length);
  }
  return host;
}

// This process's children, adopted orphans and unreaped ones included.
std::set<pid_t> children() {
  std::set<pid_t> found;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "children");
    for (pid_t pid; in >> pid;) found.insert(pid);
  }
  return found;
}

// Settings without the update check, and a stand-in yt-dlp that notes every
// address it is asked to probe: the composer's address shows there.
void seed_data_folder(const fs::path& data_dir, const fs::path& asked) {
  fs::create_directories(data_dir);
  AppSettings settings;
  settings.always_check_updates = false;
  settings.save_directory = (testing::PrivateDesktop::get().home() / "Videos").string();
  ASSERT_TRUE(save_settings(data_dir, settings));
  testing::write_text_file(data_dir / "yt-dlp",
                           "#!/bin/sh\n"
                           "[ \"$1\" = --version ] && { echo 2025.01.15; exit 0; }\n"
                           "for address; do :; done\n"
                           "printf '%s\\n' \"$address\" >> '" +
                               asked.string() + "'\necho 'ERROR: no video here' >&2\nexit 1\n",
                           true);
}

std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct ProtocolCase {
  std::string name;
  std::string input;
  std::vector<std::string> answers;
  int status = 0;
};

const std::string kTooLong = "The message from the browser is longer than 64 KiB";
const std::string kEndedEarly = "The message from the browser ended early";
const std::string kNotJson = "The message from the browser is not valid JSON";
const std::string kNoAddress = "The message from the browser holds no address";
const std::string kScheme = "Only http and https URLs are supported";
const std::string kInvalid = "Enter a valid video URL";

// Every message that must be refused, with the answers it gets; none may
// reach or start Pellora.
std::vector<ProtocolCase> refused_cases() {
  std::string largest = "{\"url\":\"ftp://videos.test/\"}";
  largest.resize(64 * 1024, ' ');
  return {
      {"nothing at all", "", {}, 0},
      {"over 64 KiB",
       length_of(64 * 1024 + 1) + std::string(64 * 1024 + 1, ' '),
       {error_answer(kTooLong)},
       1},
      {"a length of 4 GiB", length_of(0xffffffff), {error_answer(kTooLong)}, 1},
      {"64 KiB exactly is read", frame(largest), {error_answer(kScheme)}, 0},
      {"fewer bytes than the length",
       length_of(100) + "{\"url\":\"https://videos.test/",
       {error_answer(kEndedEarly)},
       1},
      {"half a length", std::string("\x10\x00", 2), {error_answer(kEndedEarly)}, 1},
      {"an empty message", frame(""), {error_answer(kNotJson)}, 0},
      {"not JSON", frame("{url: https://videos.test/1}"), {error_answer(kNotJson)}, 0},
      {"JSON and more",
       frame("{\"url\":\"https://videos.test/1\"} {}"),
       {error_answer(kNotJson)},
       0},
      {"invalid UTF-8",
       frame("{\"url\":\"https://videos.test/\xff\"}"),
       {error_answer(kNotJson)},
       0},
      {"the address twice",
       frame("{\"url\":\"https://videos.test/1\",\"url\":\"https://videos.test/2\"}"),
       {error_answer(kNotJson)},
       0},
      {"a list", frame("[\"https://videos.test/1\"]"), {error_answer(kNoAddress)}, 0},
      {"no url", frame("{\"href\":\"https://videos.test/1\"}"), {error_answer(kNoAddress)}, 0},
      {"a number", frame("{\"url\":1}"), {error_answer(kNoAddress)}, 0},
      {"an object",
       frame("{\"url\":{\"href\":\"https://videos.test/1\"}}"),
       {error_answer(kNoAddress)},
       0},
      {"a file", frame("{\"url\":\"file:///etc/passwd\"}"), {error_answer(kScheme)}, 0},
      {"a script", frame("{\"url\":\"javascript:alert(1)\"}"), {error_answer(kScheme)}, 0},
      {"another scheme", frame("{\"url\":\"ftp://videos.test/a\"}"), {error_answer(kScheme)}, 0},
      {"an option", frame("{\"url\":\"--help\"}"), {error_answer(kInvalid)}, 0},
      {"no host", frame("{\"url\":\"https://\"}"), {error_answer(kInvalid)}, 0},
      {"a command",
       frame("{\"url\":\"$(touch /tmp/pellora-host-ran)\"}"),
       {error_answer(kInvalid)},
       0},
      {"several in one run",
       frame("{\"url\":\"file:///\"}") + frame("nope") + length_of(9),
       {error_answer(kScheme), error_answer(kNotJson), error_answer(kEndedEarly)},
       1},
  };
}

void expect_refused_cases_start_nothing() {
  const auto before = children();
  for (const auto& test : refused_cases()) {
    SCOPED_TRACE(test.name);
    auto host = run_host(test.input);
    EXPECT_EQ(host.answers, test.answers);
    EXPECT_EQ(host.rest, "");
    EXPECT_TRUE(host.status.exited);
    EXPECT_EQ(host.status.code, test.status) << host.err;
    EXPECT_EQ(children(), before);
  }
  EXPECT_FALSE(fs::exists("/tmp/pellora-host-ran"));
}

class BrowserHost : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::PrivateBus::get();
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    ASSERT_NO_FATAL_FAILURE(seed_data_folder(desktop.data_home() / "pellora", log));
  }
  bool asked(const std::string& address) {
    return testing::wait_until([&] {
      for (const auto& line : lines_of(log))
        if (line == address) return true;
      return false;
    });
  }
  // Closes the window and reaps the program, whoever started it.
  void close_pellora(unsigned long window, pid_t pid) {
    testing::request_close(window);
    int raw = 0;
    ASSERT_TRUE(testing::wait_until([&] { return waitpid(pid, &raw, WNOHANG) == pid; }));
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw;
  }

  testing::PrivateDesktop& desktop = testing::PrivateDesktop::get();
  fs::path log = desktop.root() / "probed.log";
};

// A running window takes a good address and comes forward, with no process
// started; every other message is answered with its error and reaches it not.
TEST_F(BrowserHost, ARunningPelloraTakesTheAddressAndEveryBadMessageGetsItsError) {
  auto pellora = ChildProcess::spawn(testing::kPelloraProgram, {});
  ASSERT_TRUE(pellora) << pellora.error();
  ASSERT_TRUE(testing::wait_until([] { return !testing::pellora_windows().empty(); }));
  unsigned long window = std::stoul(testing::pellora_windows().front());

  ASSERT_NO_FATAL_FAILURE(expect_refused_cases_start_nothing());

  testing::focus_nothing();
  ASSERT_TRUE(testing::wait_until([] { return testing::focused_window() == 0; }));
  const auto before = children();
  const std::string address = "https://videos.test/watch?v=7&t=1";
  auto started = std::chrono::steady_clock::now();
  auto host = run_host(frame("{\"url\":\"" + address + "\"}") +
                       frame("{\"url\":\"http://videos.test/clip#\\u00fcn\\u00ef\"}"));
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  RecordProperty("two_handovers_ms", static_cast<int>(took.count()));
  EXPECT_EQ(host.answers, (std::vector<std::string>{kOk, kOk})) << host.err;
  EXPECT_TRUE(host.status.success());
  EXPECT_EQ(children(), before);
  // The last one is in the field; yt-dlp gets it as the URL parser writes it.
  EXPECT_TRUE(asked("http://videos.test/clip#%C3%BCn%C3%AF")) << testing::read_text_file(log);
  EXPECT_TRUE(testing::wait_until([&] { return testing::focused_window() == window; }));
  EXPECT_EQ(testing::pellora_windows().size(), 1u);
  for (const auto& line : lines_of(log)) EXPECT_TRUE(line.starts_with("http")) << line;

  ASSERT_NO_FATAL_FAILURE(close_pellora(window, pellora->pid()));
}

// With no Pellora running, refused messages start nothing, and a good one
// starts Pellora with its address, which outlives the host.
TEST_F(BrowserHost, WithoutAPelloraAGoodMessageStartsItAndABadOneNever) {
  ASSERT_NO_FATAL_FAILURE(expect_refused_cases_start_nothing());
  EXPECT_TRUE(testing::pellora_windows().empty());

  const auto before = children();
  const std::string address = "https://videos.test/watch?v=8";
  auto host = run_host(frame("{\"url\":\"" + address + "\"}"));
  EXPECT_EQ(host.answers, std::vector<std::string>{kOk}) << host.err;
  EXPECT_TRUE(host.status.success());
  std::set<pid_t> started;
  for (pid_t pid : children())
    if (!before.contains(pid)) started.insert(pid);
  ASSERT_EQ(started.size(), 1u);
  ASSERT_TRUE(testing::wait_until([] { return !testing::pellora_windows().empty(); }));
  EXPECT_TRUE(asked(address)) << testing::read_text_file(log);
  EXPECT_EQ(lines_of(log), std::vector<std::string>{address});
  unsigned long window = std::stoul(testing::pellora_windows().front());
  ASSERT_NO_FATAL_FAILURE(close_pellora(window, *started.begin()));
}

}  // namespace
}  // namespace pellora
