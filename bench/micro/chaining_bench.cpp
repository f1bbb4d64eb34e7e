// Time and peak heap of chaining anchors shaped like those between two related centromeric
// arrays: a noisy co-linear run of unique anchors, and repeat anchors pairing every copy of
// a segment in one array with every copy in the other, off the main diagonal.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "align/sparse_aligner.hpp"
#include "anchors/anchor.hpp"
#include "bench/micro/heap_usage.hpp"

namespace {

using corvane::AnchorChain;
using corvane::MinFreqInterval;

constexpr int kHigherOrderRepeat = 2052;  // 12 monomers of 171 bp
constexpr double kRepeatedShare = 0.3;    // of the segments, the rest occur once in each

// About `count` anchors, sorted. Each step along the diagonal places one segment: unique
// with probability 1 - kRepeatedShare, otherwise present fst_freq times in the first array
// and snd_freq times in the second, one higher-order repeat apart, giving every pairing.
std::vector<MinFreqInterval> CentromericAnchors(int count, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<int> segment_len(12, 60);
  std::uniform_int_distribution<int> gap(0, 25);
  std::uniform_int_distribution<int> indel(0, 199);
  std::uniform_int_distribution<int> copies(2, 4);
  std::bernoulli_distribution repeated(kRepeatedShare);
  std::vector<MinFreqInterval> anchors;
  anchors.reserve(count + 16);
  int fst_coord = 0;
  int snd_coord = 0;
  while (static_cast<int>(anchors.size()) < count) {
    const int len = segment_len(random);
    if (!repeated(random)) {
      anchors.emplace_back(len, 1, 1, fst_coord, snd_coord);
    } else {
      const int fst_freq = copies(random);
      const int snd_freq =
          std::clamp(fst_freq + std::uniform_int_distribution<int>(-1, 1)(random), 2, 4);
      for (int a = 0; a < fst_freq; ++a) {
        for (int b = 0; b < snd_freq; ++b) {
          const int fst = fst_coord + a * kHigherOrderRepeat;
          const int snd = snd_coord + (b - snd_freq / 2) * kHigherOrderRepeat;
          if (snd >= 0) anchors.emplace_back(len, fst_freq, snd_freq, fst, snd);
        }
      }
    }
    // Small gaps on both sides, now and then a longer insertion or deletion.
    fst_coord += len + gap(random) + (indel(random) == 0 ? 500 : 0);
    snd_coord += len + gap(random) + (indel(random) == 0 ? 500 : 0);
  }
  anchors.erase(anchors.begin() + count, anchors.end());
  std::sort(anchors.begin(), anchors.end());
  return anchors;
}

const std::vector<MinFreqInterval>& Anchors(int count) {
  static std::map<int, std::vector<MinFreqInterval>> cache;
  auto [it, inserted] = cache.try_emplace(count);
  if (inserted) it->second = CentromericAnchors(count, 20240611 + count);
  return it->second;
}

using ChainFunction = AnchorChain (*)(const std::vector<MinFreqInterval>&);

void BM_Chain(benchmark::State& state, ChainFunction chain_anchors) {
  const std::vector<MinFreqInterval>& anchors = Anchors(static_cast<int>(state.range(0)));
  int64_t peak_extra = 0;
  size_t chain_size = 0;
  for (auto _ : state) {
    bench::ResetHeapPeak();
    const int64_t base = bench::LiveHeapBytes();
    const AnchorChain chain = chain_anchors(anchors);
    peak_extra = std::max(peak_extra, bench::PeakHeapBytes() - base);
    chain_size = chain.indices.size();
    benchmark::DoNotOptimize(chain.max_score);
  }
  state.counters["chain"] = static_cast<double>(chain_size);
  state.counters["peak_heap_MB"] = static_cast<double>(peak_extra) / 1e6;
  state.counters["peak_bytes_per_anchor"] =
      static_cast<double>(peak_extra) / static_cast<double>(anchors.size());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(anchors.size()));
}

}  // namespace

BENCHMARK_CAPTURE(BM_Chain, fast, corvane::ChainAnchors)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);
// The reference pass, for comparison, at sizes where it finishes in seconds.
BENCHMARK_CAPTURE(BM_Chain, quadratic, corvane::ChainAnchorsQuadratic)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
