// Time per cell of the alignment within diagonal bands that the polishing runs on windows
// around copy-number changes: two copies of a tandem array, one copy fewer in the second,
// aligned within the bands of the two diagonals the deletion joins, or within those and the
// bands some periods either way of them, as a block's window takes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "polish/band_alignment.hpp"
#include "polish/polish.hpp"

namespace {

using corvane::DiagonalBand;

constexpr int64_t kUnit = 1700;
constexpr int64_t kHalfWidth = 16;

std::string RandomBases(size_t length, std::mt19937_64& random) {
  std::string bases(length, 'A');
  for (char& c : bases) c = "ACGT"[random() % 4];
  return bases;
}

// An array of `copies` copies of one unit, each with 1% of its letters changed.
std::string Array(const std::string& unit, int copies, std::mt19937_64& random) {
  std::string array;
  for (int copy = 0; copy < copies; ++copy) {
    std::string variant = unit;
    for (size_t k = random() % 100; k < variant.size(); k += 100) variant[k] = "ACGT"[random() % 4];
    array += variant;
  }
  return array;
}

// state.range(0): the window's length in kb; state.range(1): the periods either way whose
// bands are added (0: only the deletion's two diagonals).
void BM_AlignInBands(benchmark::State& state) {
  std::mt19937_64 random(7);
  const int copies = static_cast<int>(state.range(0) * 1000 / kUnit) + 1;
  const std::string unit = RandomBases(kUnit, random);
  const std::string first = Array(unit, copies, random);
  std::string second = first;
  second.erase(second.size() / 2, kUnit);
  std::vector<int64_t> diagonals{0, -kUnit};
  for (int64_t k = 1; k <= state.range(1); ++k) {
    for (const int64_t d : {int64_t{0}, -kUnit}) {
      diagonals.push_back(d - k * kUnit);
      diagonals.push_back(d + k * kUnit);
    }
  }
  const std::vector<DiagonalBand> bands = corvane::BandsAround(diagonals, kHalfWidth);
  int64_t width = 0;
  for (const DiagonalBand& band : bands) width += band.hi - band.lo + 1;
  const int64_t cells = (static_cast<int64_t>(first.size()) + 1) * width;
  const corvane::Scoring scoring = corvane::PolishOptions{}.scoring;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        corvane::AlignInBands(first, second, bands, scoring, int64_t{1} << 40));
  }
  state.counters["bands"] = static_cast<double>(bands.size());
  state.counters["cells"] = static_cast<double>(cells);
  state.SetItemsProcessed(state.iterations() * cells);  // items per second: cells per second
}

}  // namespace

BENCHMARK(BM_AlignInBands)
    ->Args({10, 0})
    ->Args({10, 4})
    ->Args({30, 0})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
