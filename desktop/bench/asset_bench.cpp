// Serving a page from the embedded table (lookup and Brotli decompression, or
// the bytes decoded once for a large one) against reading the same file from
// disk, for the smallest and the largest embedded asset, and for the largest
// compressed one, whose first serve decodes it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "serve.hpp"
#include "web_assets.hpp"

namespace {

using corvela::assets::Entry;

enum class Pick { smallest, largest, largest_compressed };

const Entry& pick(Pick which) {
  const auto& table = corvela::assets::web_assets();
  const Entry* chosen = nullptr;
  for (std::size_t i = 0; i < table.count; ++i) {
    const Entry& e = table.entries[i];
    if (which == Pick::largest_compressed && !e.brotli) continue;
    if (!chosen || (which == Pick::smallest ? e.size < chosen->size : e.size > chosen->size)) chosen = &e;
  }
  return *chosen;
}

void from_table(benchmark::State& state, Pick which) {
  const Entry& entry = pick(which);
  const std::string path{entry.key};
  for (auto _ : state) {
    auto served = corvela::assets::serve(corvela::assets::web_assets(), path);
    benchmark::DoNotOptimize(served);
  }
  state.SetLabel(path + " (" + std::to_string(entry.size) + " bytes)");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * entry.size));
}

void decoded(benchmark::State& state, Pick which) {
  const Entry& entry = pick(which);
  for (auto _ : state) {
    auto body = corvela::assets::decompress(entry);
    benchmark::DoNotOptimize(body);
  }
  state.SetLabel(std::string{entry.key} + " (" + std::to_string(entry.size) + " bytes, first serve)");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * entry.size));
}

void from_disk(benchmark::State& state, Pick which) {
  // The same bytes as a file of their own, so the board's build need not be in
  // the source tree when the benchmark runs.
  const Entry& entry = pick(which);
  const auto file = std::filesystem::temp_directory_path() / ("corvela-bench-" + std::to_string(::getpid()));
  std::ofstream(file, std::ios::binary) << corvela::assets::decompress(entry).value();
  for (auto _ : state) {
    std::ifstream in(file, std::ios::binary);
    std::string body{std::istreambuf_iterator<char>(in), {}};
    benchmark::DoNotOptimize(body);
  }
  std::filesystem::remove(file);
  state.SetLabel(std::string{entry.key} + " (" + std::to_string(entry.size) + " bytes)");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * entry.size));
}

}  // namespace

BENCHMARK_CAPTURE(from_table, smallest, Pick::smallest)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(from_disk, smallest, Pick::smallest)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(from_table, largest, Pick::largest)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(from_disk, largest, Pick::largest)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(decoded, largest_compressed, Pick::largest_compressed)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(from_disk, largest_compressed, Pick::largest_compressed)->Repetitions(15)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
