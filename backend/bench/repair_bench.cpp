// SPDX-License-Identifier: GPL-3.0-or-later
// Twenty downloads that fail because yt-dlp fell behind a site: how many
// updates they cause (one) and how soon after the update's end the first of
// them runs again, beside how soon a plain resume runs yt-dlp, in one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "core/json.hpp"
#include "store/store.hpp"
#include "support/app_harness.hpp"
#include "support/local_server.hpp"
#include "support/temp_dir.hpp"

namespace pellora {
namespace {

constexpr std::size_t kJobs = 20;

// Each line of the file as seconds since the epoch.
std::vector<double> times_in(const std::filesystem::path& file) {
  std::vector<double> times;
  std::ifstream in(file);
  for (double t; in >> t;) times.push_back(t);
  return times;
}

struct Program : testing::PrivateHome, testing::CommandHarness {
  std::filesystem::path gate = root / "gate";
  std::filesystem::path updates = root / "updates";  // the update's end, once per run
  std::filesystem::path starts = root / "starts";    // every run of the new version

  Program() {
    std::filesystem::create_directories(data_dir);
    // Out of date until "-U" (held at the gate) puts a version in its place
    // that notes each start and fails at once, as any other site error.
    testing::write_shell_script(
        data_dir / "yt-dlp",
        "[ \"$1\" = --version ] && { echo 2000.01.01; exit 0; }\n"
        "if [ \"$1\" = -U ]; then\n"
        "  while [ ! -e '" +
            gate.string() +
            "' ]; do sleep 0.001; done\n"
            "  cat > \"$0.new\" <<'NEW'\n"
            "#!/bin/sh\n"
            "[ \"$1\" = --version ] && { echo 2099.01.01; exit 0; }\n"
            "date +%s.%N >> '" +
            starts.string() +
            "'\n"
            "exit 1\n"
            "NEW\n"
            "  chmod 755 \"$0.new\"; mv \"$0.new\" \"$0\"\n"
            "  date +%s.%N >> '" +
            updates.string() +
            "'\n  exit 0\nfi\n"
            "echo 'ERROR: [youtube] x: Unable to extract yt initial data; Confirm you are on the "
            "latest version using  yt-dlp -U' >&2\nexit 1\n");
    AppSettings settings{true, (root / "videos").string(), false, "chrome"};
    settings.max_concurrent_downloads = 10;
    (void)save_settings(data_dir, settings);
    start_program();
  }

  std::size_t told_updating() {
    std::size_t count = 0;
    for (const auto& event : events->events())
      count += Json::parse(event.payload).value("updating", false) ? 1 : 0;
    return count;
  }
};

void BM_OutdatedRepair(benchmark::State& state) {
  for (auto _ : state) {
    Program program;
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < kJobs; ++i) {
      auto answer = program.call("start_download",
                                 {{"url", "https://videos.test/watch?v=" + std::to_string(i)},
                                  {"options", {{"quality", "best"}, {"format", "mp4"}}}});
      if (!answer) return state.SkipWithError(answer.error().c_str());
      ids.push_back(Json::parse(*answer)["id"]);
    }
    // All twenty failed and wait for the one update; it ends when the gate opens.
    if (!program.ui.run_until([&] { return program.told_updating() >= kJobs; }))
      return state.SkipWithError("the downloads did not all wait for the update");
    testing::write_text_file(program.gate, "");
    if (!program.ui.run_until([&] { return times_in(program.starts).size() >= kJobs; }))
      return state.SkipWithError("the repaired downloads did not all run again");
    program.runtime.wait_idle();
    const auto updates = times_in(program.updates);
    const auto starts = times_in(program.starts);
    const double retry = *std::ranges::min_element(starts) - updates.front();

    // The baseline: a plain resume of one of them, to its yt-dlp's start.
    const auto before = starts.size();
    const double asked =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    (void)program.call("resume_download", {{"id", ids.front()}});
    if (!program.ui.run_until([&] { return times_in(program.starts).size() > before; }))
      return state.SkipWithError("the resume did not run yt-dlp");
    program.runtime.wait_idle();
    const double resume = times_in(program.starts).back() - asked;

    state.SetIterationTime(retry);
    state.counters["retry_start_s"] = retry;
    state.counters["resume_start_s"] = resume;
    state.counters["update_runs"] = static_cast<double>(updates.size());
  }
}
BENCHMARK(BM_OutdatedRepair)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pellora

BENCHMARK_MAIN();
