#include "core/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "core/errors.hpp"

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

struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttributes {
  posix_spawnattr_t attributes;
  SpawnAttributes() { posix_spawnattr_init(&attributes); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

}  // namespace

std::expected<ChildProcess, std::string> ChildProcess::spawn(const std::filesystem::path& program,
                                                             const std::vector<std::string>& args,
                                                             SpawnOptions options) {
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(system_error_text(errno));
  UniqueFd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return std::unexpected(system_error_text(errno));
  UniqueFd err_read(err_pipe[0]), err_write(err_pipe[1]);

  FileActions files;
  posix_spawn_file_actions_addopen(&files.actions, STDIN_FILENO, options.stdin_path.c_str(),
                                   O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&files.actions, out_write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&files.actions, err_write.get(), STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&files.actions, STDERR_FILENO + 1);

  SpawnAttributes attributes;
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t no_signals, default_signals;
  sigemptyset(&no_signals);
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes.attributes, &no_signals);
  posix_spawnattr_setsigdefault(&attributes.attributes, &default_signals);
  if (options.new_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attributes.attributes, 0);
  }
  posix_spawnattr_setflags(&attributes.attributes, flags);

  std::vector<std::string> argv_storage;
  argv_storage.reserve(args.size() + 1);
  argv_storage.push_back(program.string());
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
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
    std::this_thread::sleep_for(std::chrono::milliseconds(10 * attempt));
  }
  if (error != 0) return std::unexpected(system_error_text(error));
  return ChildProcess(pid, options.new_process_group, std::move(out_read), std::move(err_read));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      group_(other.group_),
      status_(other.status_),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !status_) {
    (void)kill();  // an abandoned child must not outlive its handle unseen
    wait();
  }
}

std::optional<ExitStatus> ChildProcess::try_wait() {
  if (status_) return status_;
  int raw = 0;
  pid_t r;
  do r = ::waitpid(pid_, &raw, WNOHANG);
  while (r < 0 && errno == EINTR);
  if (r == pid_) status_ = decode_status(raw);
  return status_;
}

ExitStatus ChildProcess::wait() {
  if (status_) return *status_;
  int raw = 0;
  pid_t r;
  do r = ::waitpid(pid_, &raw, 0);
  while (r < 0 && errno == EINTR);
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

std::string read_to_end(int fd) {
  std::string data;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return data;
}

std::expected<CapturedOutput, std::string> run_captured(const std::filesystem::path& program,
                                                        const std::vector<std::string>& args,
                                                        SpawnOptions options) {
  auto child = ChildProcess::spawn(program, args, std::move(options));
  if (!child) return std::unexpected(child.error());
  UniqueFd out = child->take_stdout();
  UniqueFd err = child->take_stderr();
  CapturedOutput result;
  pollfd fds[2] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fds[i].fd = -1;
        --open_count;
      } else {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  result.status = child->wait();
  return result;
}

std::optional<std::filesystem::path> find_program(const std::filesystem::path& program) {
  auto runnable = [](const std::filesystem::path& candidate) {
    struct stat info {};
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
    search.resize(search.find('\0') == std::string::npos ? search.size() : search.find('\0'));
  }
  std::string_view rest = search;
  for (;;) {
    auto colon = rest.find(':');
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
