// SPDX-License-Identifier: GPL-3.0-or-later
// Removing most of a long history at once, and its Undo, through the page's
// commands, beside one durable write of that history: each should cost
// about one write, whatever the number of entries it moves.
#include <benchmark/benchmark.h>

#include <chrono>

#include "commands/commands.hpp"
#include "sample_history.hpp"
#include "store/store.hpp"
#include "support/app_harness.hpp"

namespace pellora {
namespace {

using testing::CommandHarness;
using testing::PrivateHome;

constexpr std::size_t kHistory = 10000;

struct Program : PrivateHome, CommandHarness {
  Json ids = Json::array();
  Program() {
    std::filesystem::create_directories(data_dir);
    (void)save_settings(data_dir, {false, (root / "videos").string(), false, "chrome"});
    const auto history = bench::sample_history(kHistory);
    (void)persist_downloads(data_dir, history);
    // Four of every five, as a filter of most of the list leaves them.
    for (std::size_t i = 0; i < history.size(); ++i)
      if (i % 5 != 4) ids.push_back(history[i].id);
    start_program();
  }
};

double seconds_of(const auto& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration removes the 8,000 and times that alone; their Undo follows
// outside the timing, so the next one starts from the whole history.
void BM_RemoveMany(benchmark::State& state) {
  Program program;
  for (auto _ : state) {
    CommandResult removed;
    state.SetIterationTime(seconds_of([&] {
      removed = program.call("delete_downloads", {{"ids", program.ids}});
    }));
    if (!removed) return state.SkipWithError(removed.error().c_str());
    if (auto restored = program.call("restore_downloads", {{"ids", program.ids}}); !restored)
      return state.SkipWithError(restored.error().c_str());
  }
  state.counters["removed"] = static_cast<double>(program.ids.size());
}

void BM_RestoreMany(benchmark::State& state) {
  Program program;
  for (auto _ : state) {
    if (auto removed = program.call("delete_downloads", {{"ids", program.ids}}); !removed)
      return state.SkipWithError(removed.error().c_str());
    CommandResult restored;
    state.SetIterationTime(seconds_of([&] {
      restored = program.call("restore_downloads", {{"ids", program.ids}});
    }));
    if (!restored) return state.SkipWithError(restored.error().c_str());
  }
}

// The baseline: the whole history written once, durably, as the commands write.
void BM_OneHistoryWrite(benchmark::State& state) {
  PrivateHome home;
  const auto history = bench::sample_history(kHistory);
  for (auto _ : state) {
    auto written = persist_downloads(home.data_dir, history, Durability::durable);
    if (!written) return state.SkipWithError(written.error().c_str());
  }
}

BENCHMARK(BM_RemoveMany)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestoreMany)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneHistoryWrite)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pellora

BENCHMARK_MAIN();
