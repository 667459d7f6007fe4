// SPDX-License-Identifier: GPL-3.0-or-later
// pellora-host: the backend's commands over stdin/stdout, without a window.
// One JSON request per input line, one JSON answer or event per output line.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "commands/commands.hpp"
#include "commands/dispatcher.hpp"
#include "core/i18n.hpp"
#include "core/task_queue.hpp"
#include "downloads/download_hours.hpp"
#include "downloads/download_records.hpp"
#include "downloads/session.hpp"
#include "downloads/watch_timer.hpp"
#include "store/store.hpp"

namespace pellora {
namespace {

// Every output line goes through here, whole, so lines never interleave.
class Output {
 public:
  void line(const std::string& text) {
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

  // Ends the process between two lines, never inside one.
  [[noreturn]] void exit(int code) {
    std::lock_guard lock(mutex_);
    // Not fflush(nullptr): that would wait for stdin, which the reader holds.
    std::fflush(stdout);
    ::_exit(code);
  }

 private:
  std::mutex mutex_;
};

class StdoutEvents : public EventSink {
 public:
  explicit StdoutEvents(Output& output) : output_(output) {}
  void emit(std::string_view event, std::string payload_json) override {
    JsonWriter out;
    out.begin_object();
    out.field("event", std::string(event));
    out.key("payload");
    out.raw(payload_json);
    out.end_object();
    output_.line(out.take());
  }

 private:
  Output& output_;
};

std::string answer_line(const Json& id, const CommandResult& result) {
  JsonWriter out;
  out.begin_object();
  out.key("id");
  out.raw(id.dump());
  if (result) {
    out.key("ok");
    out.raw(*result);
  } else {
    out.field("error", result.error());
  }
  out.end_object();
  return out.take();
}

int host_main(int argc, char** argv) {
  start_translations();  // Messages only: numbers in JSON keep the C locale.
  ReleaseSource release = default_release_source();
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--release-host" && i + 1 < argc) {
      release.origin = argv[++i];
    } else if (arg == "--ca-file" && i + 1 < argc) {
      release.ca_file = argv[++i];
    } else {
      std::fprintf(stderr, "usage: pellora-host [--release-host ORIGIN] [--ca-file PATH]\n");
      return 2;
    }
  }

  // Blocked in every thread from here on, and taken by the one thread below;
  // children start with them unblocked.
  sigset_t quit_signals;
  sigemptyset(&quit_signals);
  sigaddset(&quit_signals, SIGTERM);
  sigaddset(&quit_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &quit_signals, nullptr);

  const auto folder = data_folder();
  if (!folder.empty()) use_language(load_settings(folder).language);
  auto session = downloads::open_session(folder);
  if (!session) {
    std::fprintf(stderr, "error while running Pellora: %s\n", session.error().c_str());
    return 1;
  }

  static Output output;  // outlives the quit thread, which is never joined
  TaskQueue loop;
  Runtime runtime([&loop](Task task) { loop.post(std::move(task)); });
  CommandContext context;
  context.state = session->state;
  context.events = std::make_shared<StdoutEvents>(output);
  context.runtime = &runtime;
  context.release = release;
  // The host carries nothing out: it tells the countdown as the window does.
  context.state->when_done->connect(context.events, nullptr);
  Dispatcher dispatcher(context);
  downloads::continue_queue(commands::download_services(context));
  downloads::HoursTimer hours_timer(commands::download_services(context));
  downloads::WatchTimer watch_timer(commands::download_services(context));

  std::size_t outstanding = 0;  // touched on the main thread only
  bool input_ended = false;

  auto handle = [&](const std::string& line) {
    auto request = parse_json_strict(line);
    Json id = nullptr;
    if (request && request->is_object() && request->contains("id")) id = (*request)["id"];
    if (!request || !request->is_object() || !request->contains("cmd") ||
        !(*request)["cmd"].is_string()) {
      std::string why = request ? "a request is a JSON object with a string \"cmd\""
                                : "invalid request: " + request.error();
      output.line(answer_line(id, std::unexpected(why)));
      return;
    }
    Json args = request->contains("args") ? (*request)["args"] : Json::object();
    ++outstanding;
    dispatcher.dispatch((*request)["cmd"].get<std::string>(), std::move(args),
                        [&, id](CommandResult result) {
                          output.line(answer_line(id, result));
                          --outstanding;
                        });
  };

  // A quit stops the downloads as a pause does, stores them "paused", and ends the process.
  std::thread([quit_signals, state = context.state] {
    int signal = 0;
    while (sigwait(&quit_signals, &signal) != 0) {
    }
    downloads::shut_down(*state);
    output.exit(0);
  }).detach();

  std::thread reader([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      loop.post([&handle, line] { handle(line); });
    }
    loop.post([&] { input_ended = true; });
  });
  loop.run_until([&] { return input_ended && outstanding == 0 && runtime.idle(); });
  reader.join();
  watch_timer.stop();
  hours_timer.stop();
  flush_download_progress(*context.state->downloads, context.state->data_dir);
  return 0;
}

}  // namespace
}  // namespace pellora

int main(int argc, char** argv) { return pellora::host_main(argc, argv); }
