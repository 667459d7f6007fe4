#include "downloads/download_engine.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/utf8.hpp"
#include "inspection/download_options.hpp"
#include "inspection/inspection.hpp"
#include "tools/ffmpeg.hpp"
#include "tools/js_runtime.hpp"
#include "tools/yt_dlp.hpp"

namespace pellora {
namespace {

// yt-dlp reads "%" in the output template as a field; a folder is literal text.
std::string literal_template_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out.push_back(c);
    if (c == '%') out.push_back('%');
  }
  return out;
}

bool is_marker_line(std::string_view line) {
  return line.starts_with(kProgressMarker) || line.starts_with(kTitleMarker) ||
         line.starts_with(kPathMarker);
}

// The error text of a failed run. yt-dlp prints progress to stdout and its
// error to stderr, and lines of two pipes may arrive in either order, so a
// progress line read after the error must not become the error: marker lines
// are passed over unless nothing else was printed.
std::string failure_text(std::string_view output) {
  if (auto line = last_nonblank_line(output, is_marker_line)) return last_meaningful_line(*line);
  return last_meaningful_line(output);
}

// Output lines of both streams meet here, in arrival order.
class LineChannel {
 public:
  explicit LineChannel(int streams) : open_streams_(streams) {}

  void send(std::string line) {
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(std::move(line));
    }
    ready_.notify_one();
  }

  // A reader's stream has ended.
  void close_stream() {
    {
      std::lock_guard lock(mutex_);
      --open_streams_;
    }
    ready_.notify_one();
  }

  // Waits up to `timeout` for a line. The last stream ending wakes the wait:
  // yt-dlp is exiting, and its end should be noticed now rather than up to a
  // whole timeout later. From then on each wait is a few milliseconds, so a
  // process that closed its streams and lives on is polled, not spun on.
  std::optional<std::string> receive(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    bool woken = false;
    if (open_streams_ == 0) {
      woken =
          ready_.wait_for(lock, std::min(timeout, kPollAfterEnd), [&] { return !lines_.empty(); });
    } else {
      woken = ready_.wait_for(lock, timeout, [&] { return !lines_.empty() || open_streams_ == 0; });
    }
    if (!woken || lines_.empty()) return std::nullopt;
    return pop();
  }

  std::optional<std::string> try_receive() {
    std::lock_guard lock(mutex_);
    if (lines_.empty()) return std::nullopt;
    return pop();
  }

 private:
  std::string pop() {
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
  }

  static constexpr std::chrono::milliseconds kPollAfterEnd{5};

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> lines_;
  int open_streams_;
};

// A reader thread: every line of one stream into the channel. Bytes that are
// not UTF-8 become U+FFFD instead of ending the read, since a reader that
// stopped would close the pipe and kill yt-dlp on its next write.
void stream_lines(UniqueFd stream, LineChannel& channel) {
  std::string pending;
  char buffer[8192];
  auto deliver = [&](std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    channel.send(decode_utf8_lossy(line));
  };
  for (;;) {
    ssize_t n = ::read(stream.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
      deliver(std::string_view(pending).substr(start, end - start));
    pending.erase(0, start);
  }
  if (!pending.empty()) deliver(pending);
  channel.close_stream();
}

}  // namespace

std::vector<std::string> download_arguments(const AppSettings& settings,
                                            const DownloadOptions& options, const std::string& url,
                                            const std::optional<std::filesystem::path>& ffmpeg,
                                            const std::vector<std::string>& js_runtime) {
  const auto output_template =
      std::filesystem::path(literal_template_text(settings.save_directory)) /
      "%(title).180B [%(id)s].%(ext)s";
  std::vector<std::string> args = {
      "--no-playlist",
      "--newline",
      "--no-warnings",
      "--continue",
      "--no-color",
      // --print implies --quiet, which would silence the progress template.
      "--progress",
      "--progress-template",
      "download:__PELLORA_PROGRESS__%(progress._percent_str)s",
      "--output",
      decode_utf8_lossy(output_template.native()),
      // JSON strings: a title with a line break cannot forge a marker line.
      "--print",
      "before_dl:__PELLORA_TITLE__%(title)j",
      "--print",
      "after_move:__PELLORA_PATH__%(filepath)j",
  };
  if (ffmpeg) {
    args.push_back("--ffmpeg-location");
    args.push_back(decode_utf8_lossy(ffmpeg->native()));
  }
  for (auto& arg : format_arguments(options)) args.push_back(std::move(arg));
  for (auto& arg : cookie_arguments(settings)) args.push_back(std::move(arg));
  args.insert(args.end(), js_runtime.begin(), js_runtime.end());
  args.push_back("--");
  args.push_back(url);
  return args;
}

DownloadItem run_download(const std::filesystem::path& yt_dlp, const AppSettings& settings,
                          const DownloadOptions& options, DownloadItem record,
                          const RecordUpdate& update, ProcessMap& active_processes,
                          PausedIds& paused_ids) {
  {
    auto paused = paused_ids.lock();
    if (!paused.broken() && paused->contains(record.id)) {
      record.status = "paused";
      return record;
    }
  }

  auto args = download_arguments(settings, options, record.url, ffmpeg_path(),
                                 js_runtime_arguments(yt_dlp));
  // Its own process group, so a kill also reaches the FFmpeg it runs.
  auto child = ChildProcess::spawn(yt_dlp, args, {.new_process_group = true});
  if (!child) {
    record.status = "failed";
    record.error = child.error();
    return record;
  }
  auto process = std::make_shared<Guarded<ChildProcess>>(std::move(*child));
  {
    auto map = active_processes.lock();
    if (!map.broken()) (*map)[record.id] = process;
  }

  LineChannel channel(2);
  std::thread out_reader, err_reader;
  {
    auto held = process->lock();
    out_reader = std::thread(stream_lines, held->take_stdout(), std::ref(channel));
    err_reader = std::thread(stream_lines, held->take_stderr(), std::ref(channel));
  }

  CollectedOutput output;
  auto handle = [&](const std::string& line) {
    handle_download_line(record, line, output, update);
  };
  ExitStatus status;
  for (;;) {
    if (auto line = channel.receive(std::chrono::milliseconds(100))) handle(*line);
    auto held = process->lock();
    if (auto ended = held->try_wait()) {
      status = *ended;
      break;
    }
  }
  while (auto line = channel.try_receive()) handle(*line);
  out_reader.join();
  err_reader.join();
  while (auto line = channel.try_receive()) handle(*line);

  {
    auto map = active_processes.lock();
    if (!map.broken()) map->erase(record.id);
  }
  bool pause_requested = false;
  {
    auto paused = paused_ids.lock();
    if (!paused.broken()) pause_requested = paused->erase(record.id) > 0;
  }

  record.progress = std::nullopt;
  if (pause_requested) {
    record.status = "paused";
  } else if (status.success()) {
    record.status = "complete";
    record.downloaded_at = unix_timestamp();
  } else {
    record.status = "failed";
    record.error = failure_text(output.text());
  }
  return record;
}

void launch_download_task(Runtime& runtime, DownloadLaunch launch) {
  runtime.spawn_blocking([launch = std::move(launch)] {
    auto update = [&launch](const DownloadItem& copy) {
      update_download_progress(*launch.downloads, launch.data_dir, *launch.events, copy);
    };
    auto final_record = run_download(launch.yt_dlp, launch.settings, launch.options, launch.record,
                                     update, *launch.active_processes, *launch.paused_ids);
    update_download_record(*launch.downloads, launch.data_dir, *launch.events,
                           std::move(final_record), Durability::durable);
  });
}

}  // namespace pellora
