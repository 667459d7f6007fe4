// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "core/debug_log.hpp"
#include "core/errors.hpp"

// Starts programs with posix_spawnp, reads their two output pipes and reports how they ended.
// spawn hands back a ChildProcess that owns the pid, the read ends and, where the kernel offers
// one, a pidfd; ChildOutput takes over those descriptors and runs the poll loop that read_lines
// and run_captured build on. The child's end reaches that loop through a callback, usually
// try_wait, and the recorded status then stops any further wait or kill on the pid. find_program
// stands apart and only searches the file system.
extern char** environ;

namespace pellora {
namespace {

ExitStatus decode_status(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) {
    status.exited = true;
    status.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    status.signal = WTERMSIG(raw);
  }
  return status;
}

// Ties the destroy call to scope, so each early return in spawn releases the list. It has to live
// until posix_spawnp has returned, since that call reads it.
struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

// A pidfd for a child not yet reaped (its pid cannot be reused meanwhile);
// empty on kernels before 5.3 or when it is refused.
UniqueFd open_exit_notice(pid_t pid) {
#ifdef SYS_pidfd_open
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return UniqueFd(static_cast<int>(fd));
  }
#else
  (void)pid;
#endif
  // An empty handle is no failure of the spawn: read_chunks then falls back to asking at
  // intervals.
  return UniqueFd();
}

struct SpawnAttributes {
  posix_spawnattr_t attributes;
  SpawnAttributes() { posix_spawnattr_init(&attributes); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

}  // namespace

std::expected<ChildProcess, std::string> ChildProcess::spawn(const std::filesystem::path& program,
                                                             const std::vector<std::string>& args,
                                                             SpawnOptions options) {
  if (debug_enabled()) log_debug("run " + command_line_text(program, args));
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(system_error_text(errno));
  // Each pair gets its owners straight after it is made, so a failing second pipe2 still closes
  // the first pair.
  UniqueFd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return std::unexpected(system_error_text(errno));
  UniqueFd err_read(err_pipe[0]), err_write(err_pipe[1]);

  FileActions files;
  // File actions run in the child in the order added. Standard input is opened before the change
  // of folder, so a relative stdin_path counts from this process's folder.
  posix_spawn_file_actions_addopen(&files.actions, STDIN_FILENO, options.stdin_path.c_str(),
                                   O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&files.actions, out_write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&files.actions, err_write.get(), STDERR_FILENO);
  // Must follow the two dup2 actions, whose sources are pipe descriptors this would close.
  posix_spawn_file_actions_addclosefrom_np(&files.actions, STDERR_FILENO + 1);
  if (!options.working_dir.empty())
    posix_spawn_file_actions_addchdir_np(&files.actions, options.working_dir.c_str());

  SpawnAttributes attributes;
  // Signal mask and ignored signals survive an exec. The child therefore starts with nothing
  // blocked and SIGPIPE at its default, whatever this process has set for itself.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t no_signals, default_signals;
  sigemptyset(&no_signals);
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes.attributes, &no_signals);
  posix_spawnattr_setsigdefault(&attributes.attributes, &default_signals);
  if (options.new_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 means a new group whose id is the child's own pid, which is why kill() can address
    // it as -pid_.
    posix_spawnattr_setpgroup(&attributes.attributes, 0);
  }
  posix_spawnattr_setflags(&attributes.attributes, flags);

  std::vector<std::string> argv_storage;
  argv_storage.reserve(args.size() + 1);
  argv_storage.push_back(program.string());
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken only once argv_storage is complete; a later push_back could move the
  // strings and leave them dangling.
  for (auto& arg : argv_storage) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  int error = 0;
  // A file just written (a fetched yt-dlp) can be held open for writing for a
  // moment by a child another thread is starting; the exec then fails busy.
  for (int attempt = 1; attempt <= 5; ++attempt) {
    error = ::posix_spawnp(&pid, argv_storage[0].c_str(), &files.actions, &attributes.attributes,
                           argv.data(), environ);
    if (error != ETXTBSY) break;
    // The pauses grow by 10 ms each, 10 + 20 + 30 + 40 + 50, so a file that stays busy costs about
    // 150 ms before the error is returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(10 * attempt));
  }
  if (error != 0) return std::unexpected(system_error_text(error));
  // The write ends are still owned by locals here and close on return. If this process kept them,
  // the pipes would never report their end.
  return ChildProcess(pid, options.new_process_group, std::move(out_read), std::move(err_read),
                      open_exit_notice(pid));
}

// Leaves -1 in the source, so its destructor neither kills nor waits for the child that now
// belongs here.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      group_(other.group_),
      status_(other.status_),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)),
      exit_notice_(std::move(other.exit_notice_)) {}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !status_) {
    (void)kill();  // an abandoned child must not outlive its handle unseen
    wait();
  }
}

std::optional<ExitStatus> ChildProcess::try_wait() {
  // Once reaped, the pid may belong to another process, so the stored answer is returned without
  // asking the kernel again.
  if (status_) return status_;
  int raw = 0;
  pid_t r;
  do r = ::waitpid(pid_, &raw, WNOHANG);
  while (r < 0 && errno == EINTR);
  // waitpid gives 0 while the child runs, which leaves the status empty.
  if (r == pid_) status_ = decode_status(raw);
  return status_;
}

ExitStatus ChildProcess::wait() {
  if (status_) return *status_;
  int raw = 0;
  pid_t r;
  do r = ::waitpid(pid_, &raw, 0);
  while (r < 0 && errno == EINTR);
  // A failed waitpid is recorded as a default status: not exited, signal 0, success() false.
  status_ = r == pid_ ? decode_status(raw) : ExitStatus{};
  return *status_;
}

std::expected<void, std::string> ChildProcess::kill() {
  if (status_) return std::unexpected("invalid argument: can't kill an exited process");
  // While unreaped the pid (and the group id) cannot be reused, so this never hits a stranger.
  if (::kill(group_ ? -pid_ : pid_, SIGKILL) != 0) {
    // The leader may be gone while the group lives on, or the reverse.
    if (group_ && ::kill(pid_, SIGKILL) == 0) return {};
    return std::unexpected(system_error_text(errno));
  }
  return {};
}

ChildOutput::ChildOutput(ChildProcess& child)
    : streams_{child.take_stdout(), child.take_stderr()}, exit_notice_(child.take_exit_notice()) {}

ExitStatus ChildOutput::read_chunks(const ChunkHandler& on_chunk, const ExitCheck& ended) {
  constexpr int kAskEvery = 50;  // milliseconds, only without a pidfd
  std::optional<ExitStatus> status;
  bool open[2] = {static_cast<bool>(streams_[0]), static_cast<bool>(streams_[1])};
  char buffer[65536];
  bool ask = true;  // at first, then only when the notice wakes (or always without one)
  for (;;) {
    if (!status && (ask || !exit_notice_)) status = ended();
    ask = false;
    if (status && !open[0] && !open[1]) return *status;
    pollfd fds[3];
    int count = 0, stream_at[2] = {-1, -1}, notice_at = -1;
    // Only open streams go in, packed without gaps. With stdout ended and stderr open, stream_at
    // is {-1, 0} and the notice sits at 1.
    for (int i = 0; i < 2; ++i)
      if (open[i]) {
        stream_at[i] = count;
        fds[count++] = {streams_[i].get(), POLLIN, 0};
      }
    if (!status && exit_notice_) {
      notice_at = count;
      fds[count++] = {exit_notice_.get(), POLLIN, 0};
    }
    // With no stream open and no notice, count is 0 and poll simply sleeps 50 ms between two
    // questions.
    int timeout = status || exit_notice_ ? -1 : kAskEvery;
    int ready = ::poll(fds, static_cast<nfds_t>(count), timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      // Cannot wait any more: what is left of the output is given up, the end is not.
      for (int i = 0; i < 2; ++i) open[i] = false;
      exit_notice_.reset();
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event counts, not just POLLIN: a hang-up arrives as POLLHUP, and the read below then
      // returns 0 and closes the stream.
      if (stream_at[i] < 0 || fds[stream_at[i]].revents == 0) continue;
      ssize_t n;
      do n = ::read(streams_[i].get(), buffer, sizeof buffer);
      while (n < 0 && errno == EINTR);
      if (n <= 0) {
        open[i] = false;
        streams_[i].reset();
      } else {
        // The view points into the shared buffer, which the next read overwrites, so a handler
        // must copy what it wants to keep.
        on_chunk(i == 0 ? OutputStream::out : OutputStream::err,
                 std::string_view(buffer, static_cast<std::size_t>(n)));
      }
    }
    if (notice_at >= 0 && fds[notice_at].revents != 0) {
      // A notice that woke with no end to report (the check failed) is
      // dropped: from then on the end is asked for with a timeout, not spun on.
      if (!(status = ended())) exit_notice_.reset();
    }
  }
}

ExitStatus ChildOutput::read_lines(const LineHandler& on_line, const ExitCheck& ended) {
  std::string pending[2];
  auto deliver = [&](OutputStream stream, std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    on_line(stream, line);
  };
  auto status = read_chunks(
      [&](OutputStream stream, std::string_view chunk) {
        // Each stream has its own remainder, so half a line from stdout is never joined to text
        // from stderr.
        std::string& text = pending[static_cast<int>(stream)];
        text.append(chunk);
        std::size_t start = 0;
        for (;;) {
          std::size_t end = text.find('\n', start);
          const std::size_t length = (end == std::string::npos ? text.size() : end) - start;
          // A line of exactly kMaxLine still goes out whole. One of 2.5 MiB gives two pieces of 1
          // MiB here, then the last 0.5 MiB as an ordinary line.
          if (length > kMaxLine) {
            on_line(stream, std::string_view(text).substr(start, kMaxLine));
            start += kMaxLine;
            continue;
          }
          if (end == std::string::npos) break;
          deliver(stream, std::string_view(text).substr(start, end - start));
          start = end + 1;
        }
        // Erasing once, after the loop, keeps the views handed to on_line valid during their calls
        // and avoids shifting the text for every line.
        text.erase(0, start);
      },
      ended);
  // "a\nb" delivers "a" in the loop and "b" here; output ending in "\n" leaves nothing, so no
  // extra blank line appears.
  for (int i = 0; i < 2; ++i)
    if (!pending[i].empty()) deliver(static_cast<OutputStream>(i), pending[i]);
  return status;
}

std::expected<CapturedOutput, std::string> run_captured(const std::filesystem::path& program,
                                                        const std::vector<std::string>& args,
                                                        SpawnOptions options) {
  auto child = ChildProcess::spawn(program, args, std::move(options));
  if (!child) return std::unexpected(child.error());
  CapturedOutput result;
  ChildOutput output(*child);
  result.status = output.read_chunks(
      [&](OutputStream stream, std::string_view chunk) {
        (stream == OutputStream::out ? result.out : result.err).append(chunk);
      },
      [&] { return child->try_wait(); });
  // A child that exits with an error code still yields a value; callers have to look at status.
  return result;
}

std::optional<std::filesystem::path> find_program(const std::filesystem::path& program) {
  auto runnable = [](const std::filesystem::path& candidate) {
    struct stat info {};
    // Folders usually carry the execute bit too, hence the test for a regular file. stat follows
    // links, so a link to a program qualifies.
    return ::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(candidate.c_str(), X_OK) == 0;
  };
  std::error_code error;
  if (program.native().find('/') != std::string::npos) {
    if (!runnable(program)) return std::nullopt;
    auto absolute = std::filesystem::absolute(program, error);
    return error ? std::nullopt : std::optional(absolute.lexically_normal());
  }
  std::string search;
  if (const char* path = std::getenv("PATH")) {
    search = path;
  } else {
    search.resize(::confstr(_CS_PATH, nullptr, 0));
    ::confstr(_CS_PATH, search.data(), search.size());
    // confstr counts the closing NUL in its size; left in, it would become part of the last
    // folder's name.
    search.resize(search.find('\0') == std::string::npos ? search.size() : search.find('\0'));
  }
  std::string_view rest = search;
  for (;;) {
    auto colon = rest.find(':');
    // "/usr/bin::/bin" yields "/usr/bin", "" and "/bin". At the last entry colon is npos and
    // substr takes all that remains.
    std::string_view folder = rest.substr(0, colon);
    // An empty entry is the working folder, as for the exec family.
    auto candidate = std::filesystem::path(folder.empty() ? "." : folder) / program;
    if (runnable(candidate)) {
      auto absolute = std::filesystem::absolute(candidate, error);
      if (!error) return absolute.lexically_normal();
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace pellora
