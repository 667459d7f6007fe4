// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/process.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "core/guarded.hpp"
#include "support/local_server.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace pellora {
namespace {

using ::testing::ElementsAre;
using testing::ScopedEnv;
using testing::TempDir;
using testing::wait_until;
using testing::write_shell_script;
using testing::write_text_file;

// Exercises starting, reading, waiting for and killing child processes, using small shell scripts
// and system tools as the children. Captured runs cover exit codes, arguments and large output,
// while the later tests drive a child handle directly, alone or as the leader of a process group.
// Line reading is checked both with and without the kernel's exit notice, and under a kill from
// another thread. The last tests look programs up through PATH, changing it and the working folder
// for a short time, so they affect the whole test process while they run.
CapturedOutput run_ok(const std::filesystem::path& program, const std::vector<std::string>& args) {
  auto run = run_captured(program, args);
  EXPECT_TRUE(run.has_value()) << run.error();
  return run ? *run : CapturedOutput{};
}

// Alive and not a zombie waiting for its reaper.
bool running(pid_t pid) {
  // A process that is gone has no such file, which leaves the text empty and gives false.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // The program's name stands in parentheses and may contain a ")" itself, so the last one is the
  // one to find. In "12 (sh) S 1" it is at index 6 and the state letter follows two places later,
  // at 8.
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

TEST(RunCaptured, ReportsExitCodes) {
  // An exit status carries eight bits, so 255 is the largest code that can arrive.
  for (int code : {0, 1, 3, 100, 255}) {
    SCOPED_TRACE(code);
    auto run = run_ok("sh", {"-c", "exit " + std::to_string(code)});
    EXPECT_TRUE(run.status.exited);
    EXPECT_EQ(run.status.code, code);
    EXPECT_EQ(run.status.success(), code == 0);
  }
}

TEST(RunCaptured, ReportsTheSignalThatEndedTheChild) {
  // The shell sends the signal to itself, so it ends without an exit code and the signal is
  // reported in its place.
  auto run = run_ok("sh", {"-c", "kill -TERM $$"});
  EXPECT_FALSE(run.status.exited);
  EXPECT_EQ(run.status.signal, SIGTERM);
  EXPECT_FALSE(run.status.success());
}

TEST(RunCaptured, PassesArgumentsVerbatimWithoutAShell) {
  auto run = run_ok("printf", {"%s|", "two words", "$HOME", "a;b", "'q'", ""});
  // printf repeats its format for each argument, so the empty last argument shows up as the final
  // bar. The untouched $HOME and quotes show that no shell read them.
  EXPECT_EQ(run.out, "two words|$HOME|a;b|'q'||");
}

// The child alternates between the streams, so reading one to its end before
// the other would leave both processes waiting on a full pipe.
TEST(RunCaptured, CapturesLargeOutputOnBothStreamsWhole) {
  auto run = run_ok("/usr/bin/python3",
                    {"-c",
                     "import sys\n"
                     "for i in range(48):\n"
                     "    sys.stdout.write(chr(97 + i % 26) * 65536); sys.stdout.flush()\n"
                     "    sys.stderr.write(chr(65 + i % 26) * 65536); sys.stderr.flush()\n"});
  ASSERT_TRUE(run.status.success());
  // Each stream carries 48 blocks of 65536 bytes, 3145728 in all, far more than a pipe holds by
  // default.
  ASSERT_EQ(run.out.size(), 48u * 65536);
  ASSERT_EQ(run.err.size(), 48u * 65536);
  for (int i = 0; i < 48; ++i) {
    // Looks at the first byte of each output block and the last byte of each error block. Block 27
    // gives 27 % 26 = 1, so the letters there are b and B.
    EXPECT_EQ(run.out[i * 65536], 'a' + i % 26);
    EXPECT_EQ(run.err[i * 65536 + 65535], 'A' + i % 26);
  }
}

TEST(RunCaptured, KeepsBytesThatAreNotText) {
  auto run = run_ok("printf", {"a\\377\\000b"});
  // The length is given because the string holds a zero byte; without it the text would end after
  // two bytes.
  EXPECT_EQ(run.out, std::string("a\xff\0b", 4));
}

TEST(Spawn, ChildGetsEmptyInputAndNoOtherDescriptors) {
  TempDir dir;
  write_text_file(dir / "open.txt", "x");
  // Opened without close-on-exec, as a careless library might.
  int leaked = ::open((dir / "open.txt").c_str(), O_RDONLY);
  // Must not be one of the standard three, which the script expects to find open.
  ASSERT_GE(leaked, 3);
  auto run =
      run_ok("sh", {"-c", "for fd in 0 1 2 " + std::to_string(leaked) +
                              "; do [ -e /proc/$$/fd/$fd ] && echo open || echo closed; done; "
                              "readlink /proc/$$/fd/0; cat"});
  ::close(leaked);
  // The fourth answer is for the extra descriptor, which the child must not inherit. The closing
  // cat adds nothing, because its input is /dev/null and ends at once.
  EXPECT_EQ(run.out, "open\nopen\nopen\nclosed\n/dev/null\n");
}

TEST(Spawn, ReadsInputFromAChosenFile) {
  TempDir dir;
  write_text_file(dir / "in.txt", "line one\nline two\n");
  auto run = run_captured("cat", {}, {.stdin_path = dir / "in.txt"});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->out, "line one\nline two\n");
}

TEST(Spawn, FailsWithTheSystemErrorTextWhenTheProgramCannotStart) {
  TempDir dir;
  write_text_file(dir / "not-executable", "#!/bin/sh\n");
  std::filesystem::create_directory(dir / "folder");
  struct Case {
    std::filesystem::path program;
    const char* error;
  } cases[] = {
      {"pellora-no-such-program", "No such file or directory (os error 2)"},
      {dir / "missing", "No such file or directory (os error 2)"},
      {dir / "not-executable", "Permission denied (os error 13)"},
      {dir / "folder", "Permission denied (os error 13)"},
  };
  // A bare name is searched for in PATH, while the others are used as paths. Spawning and
  // capturing must report the same text for each, and a folder counts as a refused permission.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    auto child = ChildProcess::spawn(c.program, {});
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error(), c.error);
    auto run = run_captured(c.program, {});
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), c.error);
  }
}

TEST(ChildProcess, TryWaitSeesTheEndAndKillIsRefusedAfterIt) {
  auto child = ChildProcess::spawn("sleep", {"1000"});
  ASSERT_TRUE(child);
  EXPECT_FALSE(child->try_wait());
  ASSERT_TRUE(child->kill());
  std::optional<ExitStatus> status;
  // The signal takes effect a little later, so the end is polled for. The first try_wait that sees
  // it also stores the status for the checks below.
  ASSERT_TRUE(wait_until([&] { return (status = child->try_wait()).has_value(); }));
  EXPECT_FALSE(status->exited);
  EXPECT_EQ(status->signal, SIGKILL);
  // Waiting again returns the remembered status, since the system hands it out only once.
  EXPECT_EQ(child->wait().signal, SIGKILL);
  // After the child is reaped its pid may belong to another process, so a late kill has to be
  // refused.
  EXPECT_FALSE(child->kill());
}

TEST(ChildProcess, WaitReturnsTheExitOfAChildThatAlreadyEnded) {
  auto child = ChildProcess::spawn("true", {});
  ASSERT_TRUE(child);
  auto status = child->wait();
  EXPECT_TRUE(status.success());
  EXPECT_TRUE(child->try_wait()->success());
}

TEST(ChildProcess, DroppingAHandleEndsAndReapsTheChild) {
  pid_t pid = 0;
  {
    auto child = ChildProcess::spawn("sleep", {"1000"});
    ASSERT_TRUE(child);
    pid = child->pid();
  }
  // Signal 0 only asks whether the pid exists. A zombie would still count as existing, so ESRCH
  // shows that the child was reaped and not merely killed.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

// The child starts a grandchild that shares its output pipe and prints its pid.
struct Family {
  // Owns the child, so dropping a Family ends the leader as well.
  ChildProcess leader;
  // The reading end of the pipe. It reports its end only when both the leader and the grandchild
  // have closed theirs.
  UniqueFd out;
  pid_t grandchild;
};

// Returns once the grandchild's pid has been read, so that process has certainly been started. The
// shell's closing wait keeps the leader alive until it is killed. A failed start throws, because a
// function that returns a value cannot use ASSERT.
Family start_family(bool new_group) {
  auto child = ChildProcess::spawn("sh", {"-c", "sleep 1000 & echo $!; wait"},
                                   {.new_process_group = new_group});
  if (!child) throw std::runtime_error(child.error());
  // Taken out before the child is moved into the result, so the pipe can be read here and handed
  // over separately.
  UniqueFd out = child->take_stdout();
  std::string line;
  char c;
  while (::read(out.get(), &c, 1) == 1 && c != '\n') line += c;
  return {std::move(*child), std::move(out), static_cast<pid_t>(std::stoi(line))};
}

TEST(ChildProcess, KillReachesTheWholeGroupWhenTheChildLeadsOne) {
  auto family = start_family(true);
  EXPECT_EQ(::getpgid(family.leader.pid()), family.leader.pid());
  ASSERT_TRUE(running(family.grandchild));
  ASSERT_TRUE(family.leader.kill());
  EXPECT_EQ(family.leader.wait().signal, SIGKILL);
  // The grandchild is not this process's own child and cannot be waited for directly, so its end
  // is polled.
  EXPECT_TRUE(wait_until([&] { return !running(family.grandchild); }));
  // The pipe ends only once the grandchild, which shared it, is gone.
  pollfd entry{family.out.get(), POLLIN, 0};
  // The time limit keeps the read below from blocking for good if some process still holds the
  // pipe open.
  ASSERT_EQ(::poll(&entry, 1, 20000), 1);
  char c;
  EXPECT_EQ(::read(family.out.get(), &c, 1), 0);
}

TEST(ChildProcess, KillWithoutAGroupLeavesTheGrandchild) {
  auto family = start_family(false);
  // Without the option the child stays in the test's own group, so a kill has to aim at the child
  // alone.
  EXPECT_EQ(::getpgid(family.leader.pid()), ::getpgid(0));
  ASSERT_TRUE(family.leader.kill());
  family.leader.wait();
  // The sleeper outlives its parent, so the test ends it by hand; otherwise it would stay for up
  // to 1000 seconds.
  EXPECT_TRUE(running(family.grandchild));
  ::kill(family.grandchild, SIGKILL);
}

// One received line together with its stream, comparable as a whole so that a list can be matched
// in order.
struct ReadLine {
  OutputStream stream;
  std::string text;
  bool operator==(const ReadLine&) const = default;
};

// Reads every line of a `sh -c` script; with `notice` false the child's
// pidfd is dropped first, as on a kernel without them.
std::pair<std::vector<ReadLine>, ExitStatus> read_script_lines(const std::string& script,
                                                               bool notice = true) {
  auto child = ChildProcess::spawn("sh", {"-c", script});
  if (!child) throw std::runtime_error(child.error());
  if (!notice) child->take_exit_notice();
  ChildOutput output(*child);
  std::vector<ReadLine> lines;
  auto status = output.read_lines(
      [&](OutputStream stream, std::string_view line) {
        // Copied into a string, because the view does not own the text and the lines are compared
        // after the reading is over.
        lines.push_back({stream, std::string(line)});
      },
      [&] { return child->try_wait(); });
  return {std::move(lines), status};
}

TEST(ChildOutput, LinesOfBothStreamsInArrivalOrder) {
  using enum OutputStream;
  for (bool notice : {true, false}) {
    SCOPED_TRACE(notice ? "pidfd" : "asking");
    // Pauses between the writes give each stream's lines their own arrival.
    auto [lines, status] = read_script_lines(
        "printf 'one\\r\\nt' ; sleep 0.2; printf 'wo\\n'; echo err1 >&2; sleep 0.2;"
        "printf '\\377\\n\\n'; sleep 0.2; printf 'last' >&2; exit 4",
        notice);
    EXPECT_EQ(status.code, 4);
    // The carriage return is dropped, "t" and "wo" are joined across two writes, and an empty line
    // still counts. "last" arrives although no newline ends it.
    EXPECT_THAT(lines,
                ElementsAre(ReadLine{out, "one"}, ReadLine{out, "two"}, ReadLine{err, "err1"},
                            ReadLine{out, "\xff"}, ReadLine{out, ""}, ReadLine{err, "last"}));
  }
}

// Closed streams are not the end: the child's exit is, whenever it comes.
TEST(ChildOutput, WaitsForTheExitAfterTheStreamsClose) {
  for (bool notice : {true, false}) {
    SCOPED_TRACE(notice ? "pidfd" : "asking");
    // The shell closes both streams and lives on for 0.3 seconds. Code 7 can only be known by
    // waiting past the end of the pipes.
    auto [lines, status] = read_script_lines("echo x; exec >&- 2>&-; sleep 0.3; exit 7", notice);
    EXPECT_EQ(status.code, 7);
    EXPECT_THAT(lines, ElementsAre(ReadLine{OutputStream::out, "x"}));
  }
}

// A kill from another thread (a pause) ends the read: the group's helper,
// which shares the pipes, goes down with it.
TEST(ChildOutput, AKillFromAnotherThreadEndsTheRead) {
  auto child = ChildProcess::spawn("sh", {"-c", "echo started; sleep 1000 & wait"},
                                   {.new_process_group = true});
  ASSERT_TRUE(child);
  Guarded<ChildProcess> shared(std::move(*child));
  std::optional<ChildOutput> output;
  // The lock lasts for this statement alone, so the killer can take it later.
  output.emplace(*shared.lock());
  std::atomic<bool> started = false;
  std::thread killer([&] {
    // Holds the kill back until the first line has been delivered, which means the read is already
    // under way.
    wait_until([&] { return started.load(); });
    (void)shared.lock()->kill();
  });
  // The lock is taken anew for each question about the exit and not held during the read.
  // Otherwise the killer could not reach the child and the read would last as long as the sleeper.
  auto status =
      output->read_lines([&](OutputStream, std::string_view line) { started = line == "started"; },
                         [&] { return shared.lock()->try_wait(); });
  // Joined before the locals it refers to go out of scope.
  killer.join();
  EXPECT_EQ(status.signal, SIGKILL);
}

TEST(ChildOutput, OverlongLinesArriveInBoundedPieces) {
  // A line of 2 * kMax + 5 characters arrives as kMax, kMax and 5, and "end" makes the fourth
  // entry. The newline after the long line adds no empty entry.
  constexpr std::size_t kMax = ChildOutput::kMaxLine;
  auto [lines, status] = read_script_lines("head -c " + std::to_string(2 * kMax + 5) +
                                           " /dev/zero | tr '\\0' a; echo; echo end");
  ASSERT_TRUE(status.success());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].text, std::string(kMax, 'a'));
  EXPECT_EQ(lines[1].text, std::string(kMax, 'a'));
  EXPECT_EQ(lines[2].text, "aaaaa");
  EXPECT_EQ(lines[3].text, "end");
}

TEST(FindProgram, SearchesPathLikeTheExecFamily) {
  TempDir dir;
  std::filesystem::create_directories(dir / "empty");
  // Two false matches follow: a file without the executable flag and a folder with the right name.
  // The search must pass over both and go on.
  write_text_file(dir / "plain" / "tool", "not executable");
  std::filesystem::create_directories(dir / "folder" / "tool");
  write_shell_script(dir / "first" / "tool", "");
  write_shell_script(dir / "second" / "tool", "");
  // Joins the folders with colons in the order given, since the first usable match wins.
  auto folders = [&](std::initializer_list<const char*> names) {
    std::string path;
    for (const char* name : names) path += (path.empty() ? "" : ":") + (dir / name).string();
    return path;
  };
  struct Case {
    std::string path;
    std::optional<std::filesystem::path> found;
  } cases[] = {
      {folders({"empty", "plain", "folder", "first", "second"}), dir / "first" / "tool"},
      {folders({"second", "first"}), dir / "second" / "tool"},
      {folders({"empty", "plain", "folder"}), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ScopedEnv path("PATH", c.path);
    EXPECT_EQ(find_program("tool"), c.found);
  }
}

TEST(FindProgram, MakesRelativeAnswersAbsolute) {
  TempDir dir;
  write_shell_script(dir / "bin" / "tool", "");
  // The working folder belongs to the whole process, so it is remembered here and restored at the
  // end for the tests that follow.
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  {
    ScopedEnv path("PATH", "bin");
    EXPECT_EQ(find_program("tool"), dir / "bin" / "tool");
    EXPECT_EQ(find_program("./bin/tool"), dir / "bin" / "tool");
  }
  {
    ScopedEnv path("PATH", ":/nonexistent");  // an empty entry is the working folder
    // A name with a slash skips PATH and is taken from the working folder.
    EXPECT_EQ(find_program("bin/tool"), dir / "bin" / "tool");
    // The empty entry is searched, but the working folder holds "tool" only inside bin, so nothing
    // is found.
    EXPECT_EQ(find_program("tool"), std::nullopt);
  }
  std::filesystem::current_path(previous);
}

TEST(FindProgram, UsesTheSystemSearchPathWhenPathIsUnset) {
  ScopedEnv path("PATH", std::nullopt);
  auto found = find_program("sh");
  ASSERT_TRUE(found);
  // Either answer is right, depending on which folder the system's default path lists first.
  EXPECT_THAT(found->string(), ::testing::AnyOf("/bin/sh", "/usr/bin/sh"));
}

}  // namespace
}  // namespace pellora
