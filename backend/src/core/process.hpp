// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/unique_fd.hpp"

namespace pellora {

struct ExitStatus {
  bool exited = false;  // ended normally (not by a signal)
  int code = 0;         // exit code when `exited`
  int signal = 0;       // terminating signal otherwise
  bool success() const { return exited && code == 0; }
};

struct SpawnOptions {
  // The child leads a new process group and kill() reaches the whole group,
  // so helpers it starts (FFmpeg under yt-dlp) end with it.
  bool new_process_group = false;
  // What the child reads as standard input.
  std::filesystem::path stdin_path = "/dev/null";
  // The child's working folder; empty for this process's own.
  std::filesystem::path working_dir = {};
};

// A child started with posix_spawnp: no shell, an argument vector, stdin from
// /dev/null (unless told otherwise), stdout and stderr on pipes, every other descriptor closed.
// The destructor kills and reaps a child that was never waited for.
class ChildProcess {
 public:
  static std::expected<ChildProcess, std::string> spawn(const std::filesystem::path& program,
                                                        const std::vector<std::string>& args,
                                                        SpawnOptions options = {});
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  UniqueFd take_stdout() { return std::move(stdout_); }
  UniqueFd take_stderr() { return std::move(stderr_); }
  // A pidfd that becomes readable when the child ends; empty where the kernel has none.
  UniqueFd take_exit_notice() { return std::move(exit_notice_); }

  // Non-blocking: the status once the child has ended, nothing while it runs.
  std::optional<ExitStatus> try_wait();
  // Blocks without a time limit.
  ExitStatus wait();
  // SIGKILL to the child (or its group). Killing a child already reaped is an error.
  std::expected<void, std::string> kill();

 private:
  ChildProcess(pid_t pid, bool group, UniqueFd out, UniqueFd err, UniqueFd exit_notice)
      : pid_(pid),
        group_(group),
        stdout_(std::move(out)),
        stderr_(std::move(err)),
        exit_notice_(std::move(exit_notice)) {}

  pid_t pid_ = -1;
  bool group_ = false;
  std::optional<ExitStatus> status_;
  UniqueFd stdout_;
  UniqueFd stderr_;
  UniqueFd exit_notice_;
};

enum class OutputStream { out, err };

// The output of one child read by one thread: both pipes and the child's end
// are waited on together with poll(), so the streams never block each other
// and an end is seen at once, also after the streams have closed. Without a
// pidfd the end is asked for every 50 ms instead.
class ChildOutput {
 public:
  // Takes the child's streams and exit notice; the child stays with its
  // owner, who may kill it meanwhile.
  explicit ChildOutput(ChildProcess& child);

  using ChunkHandler = std::function<void(OutputStream, std::string_view)>;
  using LineHandler = std::function<void(OutputStream, std::string_view)>;
  // Asks, without blocking, whether the child has ended (and reaps it).
  using ExitCheck = std::function<std::optional<ExitStatus>()>;

  // Runs until both streams have ended and `ended` has reported the end.
  ExitStatus read_chunks(const ChunkHandler& on_chunk, const ExitCheck& ended);
  // Lines cut at "\n" (a "\r" before it dropped; a last unfinished line still
  // delivered) as raw bytes, in the order they arrive. A line longer than
  // kMaxLine is delivered in pieces of that size, so memory stays bounded.
  ExitStatus read_lines(const LineHandler& on_line, const ExitCheck& ended);

  static constexpr std::size_t kMaxLine = 1024 * 1024;

 private:
  UniqueFd streams_[2];
  UniqueFd exit_notice_;
};

struct CapturedOutput {
  ExitStatus status;
  std::string out;  // raw bytes
  std::string err;  // raw bytes
};

// Runs to the end, capturing both streams whole. Fails (system error text) only
// when the program cannot be started.
std::expected<CapturedOutput, std::string> run_captured(const std::filesystem::path& program,
                                                        const std::vector<std::string>& args,
                                                        SpawnOptions options = {});

// Where starting `program` would find it: itself when it holds a "/", else
// the first executable file of that name in the folders of PATH (the system's
// default search path when PATH is unset); made absolute. Nothing when
// there is none.
std::optional<std::filesystem::path> find_program(const std::filesystem::path& program);

}  // namespace pellora
