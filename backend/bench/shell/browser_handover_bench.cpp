// SPDX-License-Identifier: GPL-3.0-or-later
// How long an address from the browser takes to reach the running window:
// pellora-browser-host given one message, from its start to its end (it ends
// once the window has taken the address, since GApplication's Open answers
// after the window's handler ran), beside `pellora URL`, the second start
// that hands the same address over. One window on a private X server and
// bus takes every address; each run is a fresh process.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "desktop.hpp"
#include "private_bus.hpp"
#include "store/store.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace pellora {
namespace {

const std::string kHost = std::string(PELLORA_BIN_DIR) + "/pellora-browser-host";
constexpr const char* kAddress = "https://videos.test/watch?v=1";

// The window the runs hand their addresses to, started once.
class RunningWindow {
 public:
  static RunningWindow& get() {
    static RunningWindow window;
    return window;
  }
  bool ready() const { return ready_; }

 private:
  RunningWindow() {
    testing::PrivateBus::get();
    auto& desktop = testing::PrivateDesktop::get();
    const auto data_dir = desktop.data_home() / "pellora";
    std::filesystem::create_directories(data_dir);
    AppSettings settings;
    settings.always_check_updates = false;
    settings.save_directory = (desktop.home() / "Videos").string();
    if (!save_settings(data_dir, settings)) return;
    // Previews fail at once: the runs measure the hand-over, not a probe.
    testing::write_text_file(data_dir / "yt-dlp",
                             "#!/bin/sh\n[ \"$1\" = --version ] && { echo 2025.01.15; exit 0; }\n"
                             "echo 'ERROR: no video here' >&2\nexit 1\n",
                             true);
    auto child = ChildProcess::spawn(testing::kPelloraProgram, {});
    if (!child) return;
    program_.emplace(std::move(*child));
    ready_ = testing::wait_until([] { return !testing::pellora_windows().empty(); });
  }
  std::optional<ChildProcess> program_;
  bool ready_ = false;
};

std::string frame(const std::string& json) {
  auto length = static_cast<std::uint32_t>(json.size());
  std::string out(sizeof length, '\0');
  std::memcpy(out.data(), &length, sizeof length);
  return out + json;
}

void run_timed(benchmark::State& state, const std::string& program,
               const std::vector<std::string>& args, const SpawnOptions& options,
               const std::string& expected_out) {
  if (!RunningWindow::get().ready()) return state.SkipWithError("no running window");
  for (auto _ : state) {
    auto started = std::chrono::steady_clock::now();
    auto run = run_captured(program, args, options);
    auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started);
    if (!run || !run->status.success() || run->out != expected_out)
      return state.SkipWithError("the hand-over failed");
    state.SetIterationTime(took.count());
  }
}

void BM_BrowserHost(benchmark::State& state) {
  auto input = testing::PrivateDesktop::get().root() / "message";
  testing::write_text_file(input, frame(std::string("{\"url\":\"") + kAddress + "\"}"));
  SpawnOptions options;
  options.stdin_path = input;
  run_timed(state, kHost, {}, options, frame("{\"ok\":true}"));
}

void BM_SecondStart(benchmark::State& state) {
  run_timed(state, testing::kPelloraProgram, {kAddress}, {}, "");
}

BENCHMARK(BM_BrowserHost)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SecondStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace pellora

BENCHMARK_MAIN();
