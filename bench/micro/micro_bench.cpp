// Time and peak heap of building the suffix array and the LCP array, and of the
// rare-segment finder over them, on 1 Mb and 10 Mb joined texts of two kinds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "anchors/min_interval.hpp"
#include "bench/micro/bench_sequences.hpp"
#include "bench/micro/heap_usage.hpp"
#include "index/suffix_array.hpp"

namespace {

using bench::PairKind;

// A joined text with its index. Members are initialised in declaration order and each array reads
// the ones before it, so text must stay ahead of suf_arr, and suf_arr ahead of lcp.
struct Indexed {
  explicit Indexed(const bench::SequencePair& pair)
      : text(pair.first + "$" + pair.second + "#"),
        fst_len(static_cast<int>(pair.first.size())),
        suf_arr(suffix_array::BuildSuffixArray(text)),
        lcp(suffix_array::BuildLcpArray(text, suf_arr)) {}
  std::string text;
  int fst_len;
  std::vector<uint32_t> suf_arr;
  std::vector<uint32_t> lcp;
};

// Inputs are generated once per kind and size and shared by the benchmarks.
const bench::SequencePair& Pair(PairKind kind, int64_t joined_len) {
  // A map keeps references to its elements valid when others are inserted, so a pair handed out
  // earlier survives later calls.
  static std::map<std::pair<PairKind, int64_t>, bench::SequencePair> pairs;
  auto [it, inserted] = pairs.try_emplace({kind, joined_len});
  if (inserted) it->second = bench::MakePair(kind, joined_len);
  return it->second;
}

// Builds the index on the first request for a kind and size and keeps it for the rest of the
// process. Indexed has no default constructor, so the map holds pointers that start out null and
// are filled here.
const Indexed& IndexedPair(PairKind kind, int64_t joined_len) {
  static std::map<std::pair<PairKind, int64_t>, std::unique_ptr<Indexed>> indexed;
  std::unique_ptr<Indexed>& slot = indexed[{kind, joined_len}];
  if (!slot) slot = std::make_unique<Indexed>(Pair(kind, joined_len));
  return *slot;
}

// Expects peak_extra in bytes above the live heap at the start of an iteration, and n in
// characters. A peak of 12,000,000 over 1,000,000 characters shows as 12 MB and 12 bytes per
// character.
void ReportPeak(benchmark::State& state, int64_t peak_extra, int64_t n) {
  state.counters["peak_heap_MB"] = static_cast<double>(peak_extra) / 1e6;
  state.counters["peak_bytes_per_char"] = static_cast<double>(peak_extra) / static_cast<double>(n);
  state.SetItemsProcessed(state.iterations() * n);
}

// The text is joined before the loop, so it is neither timed nor charged to the peak: it is
// already part of base.
void BM_SuffixArrayAndLcp(benchmark::State& state, PairKind kind) {
  const bench::SequencePair& pair = Pair(kind, state.range(0));
  const std::string text = pair.first + "$" + pair.second + "#";
  int64_t peak_extra = 0;
  for (auto _ : state) {
    bench::ResetHeapPeak();
    // Right after the reset the peak equals the live count, so the difference taken below cannot
    // be negative. The arrays die at the end of each iteration and do not raise the next base.
    const int64_t base = bench::LiveHeapBytes();
    const std::vector<uint32_t> suf_arr = suffix_array::BuildSuffixArray(text);
    const std::vector<uint32_t> lcp = suffix_array::BuildLcpArray(text, suf_arr);
    benchmark::DoNotOptimize(lcp.data());
    peak_extra = std::max(peak_extra, bench::PeakHeapBytes() - base);
  }
  // The doubling pass count describes how repetitive the text is. It is taken after the loop, so
  // this extra construction affects neither the time nor peak_extra.
  int passes = 0;
  suffix_array::BuildSuffixArrayByPrefixDoubling(text, passes);
  state.counters["doubling_passes"] = passes;
  ReportPeak(state, peak_extra, static_cast<int64_t>(text.size()));
}

// Measures the finder alone: the index comes ready from the cache, and its arrays sit in base
// rather than in the reported peak.
void BM_RareSegmentFinder(benchmark::State& state, PairKind kind) {
  const Indexed& indexed = IndexedPair(kind, state.range(0));
  const corvane::MinIntervalFinder finder(50, false);
  int64_t peak_extra = 0;
  size_t classes = 0;
  size_t segments = 0;
  for (auto _ : state) {
    bench::ResetHeapPeak();
    const int64_t base = bench::LiveHeapBytes();
    const corvane::MinIntervalCollections cols =
        finder.Find(indexed.suf_arr, indexed.lcp, indexed.fst_len);
    peak_extra = std::max(peak_extra, bench::PeakHeapBytes() - base);
    classes = cols.size();
    // Restarted each iteration, so the counter holds the segments of one run and not a sum over
    // all iterations.
    segments = 0;
    for (const corvane::MinIntervalCollection& col : cols) segments += col.size();
  }
  state.counters["classes"] = static_cast<double>(classes);
  state.counters["segments"] = static_cast<double>(segments);
  ReportPeak(state, peak_extra, static_cast<int64_t>(indexed.text.size()));
}

// The argument is the joined length that the benchmarks read back as state.range(0).
void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK_CAPTURE(BM_SuffixArrayAndLcp, random, PairKind::random)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_SuffixArrayAndLcp, tandem171, PairKind::tandem)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_RareSegmentFinder, random, PairKind::random)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_RareSegmentFinder, tandem171, PairKind::tandem)->Apply(Sizes);

BENCHMARK_MAIN();
