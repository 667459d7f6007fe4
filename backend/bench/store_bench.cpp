// SPDX-License-Identifier: GPL-3.0-or-later
// History rewrites happen on every progress step while other downloads wait
// for the lock, so a rewrite should cost little more than writing its bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "sample_history.hpp"
#include "store/store.hpp"
#include "support/temp_dir.hpp"

namespace pellora {

using bench::sample_history;

// Times saving and loading the download history at several list sizes, and splits the cost of a
// save into parts. Each benchmark builds its list or bytes before the timed loop, so the loop
// holds only the step under test. At 10000 entries the relaxed save can be read against
// serializing alone and a bare write of the same JSON.
void BM_PersistDownloads(benchmark::State& state) {
  testing::TempDir dir;
  auto list = sample_history(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto result = persist_downloads(dir.path(), list, Durability::relaxed);
    if (!result) state.SkipWithError(result.error().c_str());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The floor: the same bytes written in place with plain write(2).
void BM_PlainWrite(benchmark::State& state) {
  testing::TempDir dir;
  // Serialized once outside the loop, so the floor leaves out the cost of making the JSON.
  const std::string bytes =
      to_json(sample_history(static_cast<std::size_t>(state.range(0))), Layout::pretty);
  const auto path = dir / "downloads.json";
  for (auto _ : state) {
    // O_TRUNC empties the file on each pass, so it never grows beyond one copy of the bytes.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
    ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

void BM_PersistDownloadsDurable(benchmark::State& state) {
  testing::TempDir dir;
  auto list = sample_history(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) (void)persist_downloads(dir.path(), list, Durability::durable);
}

// The file is written once, untimed; every pass then reads that same file.
void BM_ReadHistoryAtStart(benchmark::State& state) {
  testing::TempDir dir;
  (void)persist_downloads(dir.path(), sample_history(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(read_history(dir.path()));
}

BENCHMARK(BM_PersistDownloads)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainWrite)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PersistDownloadsDurable)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadHistoryAtStart)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace pellora

// Expands to main, so it must stand outside the namespace. Registration runs during static
// initialization, so the benchmark registered below it still runs.
BENCHMARK_MAIN();
namespace pellora {
void BM_SerializeOnly(benchmark::State& state) {
  auto list = sample_history(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(to_json(list, Layout::pretty));
}
BENCHMARK(BM_SerializeOnly)->Arg(10000)->Unit(benchmark::kMicrosecond);
}  // namespace pellora
