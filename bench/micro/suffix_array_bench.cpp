// Suffix array construction side by side: Corvane's induced sort (alone, on 1 to 8 threads,
// and with the LCP array), its prefix doubling reference, and libdivsufsort as a yardstick when it
// was found at configure time. Texts: two unrelated random halves, and two related centromere-like
// arrays from the benchmark suite's simulator, joined with "$" and "#".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/micro/bench_sequences.hpp"
#include "bench/micro/heap_usage.hpp"
#include "bench/suite/simulator.hpp"
#include "index/suffix_array.hpp"

#ifdef CORVANE_BENCH_DIVSUFSORT
#include <divsufsort.h>
#endif

namespace {

enum class TextKind { random, centromere };

// A joined text of about `joined_len` characters; generated once per kind and size.
const std::string& Text(TextKind kind, int64_t joined_len) {
  static std::map<std::pair<TextKind, int64_t>, std::string> texts;
  auto [it, inserted] = texts.try_emplace({kind, joined_len});
  if (inserted) {
    if (kind == TextKind::random) {
      const bench::SequencePair pair = bench::MakePair(bench::PairKind::random, joined_len);
      it->second = pair.first + "$" + pair.second + "#";
    } else {
      const bench::SimulatedPair pair =
          bench::SimulatePair(bench::Family::kCentromere, joined_len / 2, 1);
      it->second = pair.first + "$" + pair.second + "#";
    }
  }
  return it->second;
}

// Runs `build` once per iteration and reports the peak of live heap above what existed
// before it, per character of text.
template <class Build>
void Measure(benchmark::State& state, const std::string& text, Build build) {
  int64_t peak_extra = 0;
  for (auto _ : state) {
    bench::ResetHeapPeak();
    const int64_t base = bench::LiveHeapBytes();
    build();
    peak_extra = std::max(peak_extra, bench::PeakHeapBytes() - base);
  }
  const auto n = static_cast<double>(text.size());
  state.counters["n"] = n;
  state.counters["peak_heap_MB"] = static_cast<double>(peak_extra) / 1e6;
  state.counters["peak_bytes_per_char"] = static_cast<double>(peak_extra) / n;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// Every other construction is checked once against the induced sort on the same text.
template <class Array>
void CheckAgainstInducedSort(benchmark::State& state, const std::string& text, const Array& arr) {
  const std::vector<uint32_t> induced = suffix_array::BuildSuffixArray(text);
  if (!std::equal(induced.begin(), induced.end(), arr.begin(), arr.end()))
    state.SkipWithError("the arrays of the induced sort and this construction differ");
}

void BM_InducedSort(benchmark::State& state, TextKind kind) {
  const std::string& text = Text(kind, state.range(0));
  Measure(state, text, [&] {
    const std::vector<uint32_t> arr = suffix_array::BuildSuffixArray(text);
    benchmark::DoNotOptimize(arr.data());
  });
}

// The induced sort on state.range(1) threads; each array is checked once against the one of
// a single thread.
void BM_InducedSortThreads(benchmark::State& state, TextKind kind) {
  const std::string& text = Text(kind, state.range(0));
  const int threads = static_cast<int>(state.range(1));
  std::vector<uint32_t> arr;
  Measure(state, text, [&] {
    arr = suffix_array::BuildSuffixArray(text, threads);
    benchmark::DoNotOptimize(arr.data());
  });
  state.counters["threads"] = threads;
  CheckAgainstInducedSort(state, text, arr);
}

void BM_InducedSortAndLcp(benchmark::State& state, TextKind kind) {
  const std::string& text = Text(kind, state.range(0));
  Measure(state, text, [&] {
    const std::vector<uint32_t> suf_arr = suffix_array::BuildSuffixArray(text);
    const std::vector<uint32_t> lcp = suffix_array::BuildLcpArray(text, suf_arr);
    benchmark::DoNotOptimize(lcp.data());
  });
}

// The LCP array alone, over a suffix array built once beforehand.
void BM_Lcp(benchmark::State& state, TextKind kind) {
  const std::string& text = Text(kind, state.range(0));
  const std::vector<uint32_t> suf_arr = suffix_array::BuildSuffixArray(text);
  Measure(state, text, [&] {
    const std::vector<uint32_t> lcp = suffix_array::BuildLcpArray(text, suf_arr);
    benchmark::DoNotOptimize(lcp.data());
  });
}

void BM_PrefixDoubling(benchmark::State& state, TextKind kind) {
  const std::string& text = Text(kind, state.range(0));
  int passes = 0;
  std::vector<uint32_t> arr;
  Measure(state, text, [&] {
    arr = suffix_array::BuildSuffixArrayByPrefixDoubling(text, passes);
    benchmark::DoNotOptimize(arr.data());
  });
  state.counters["doubling_passes"] = passes;
  CheckAgainstInducedSort(state, text, arr);
}

#ifdef CORVANE_BENCH_DIVSUFSORT
// The library's own work tables are allocated with malloc and are not in the heap count;
// the count holds the 32-bit output array.
void BM_Divsufsort(benchmark::State& state, TextKind kind) {
  const std::string& text = Text(kind, state.range(0));
  std::vector<saidx_t> sa;
  Measure(state, text, [&] {
    sa.assign(text.size(), 0);
    const saint_t status = divsufsort(reinterpret_cast<const sauchar_t*>(text.data()), sa.data(),
                                      static_cast<saidx_t>(text.size()));
    if (status != 0) state.SkipWithError("divsufsort failed");
    benchmark::DoNotOptimize(sa.data());
  });
  CheckAgainstInducedSort(state, text, sa);
}
#endif

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1'000'000)->Arg(10'000'000)->Arg(20'000'000)->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK_CAPTURE(BM_InducedSort, random, TextKind::random)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_InducedSort, centromere, TextKind::centromere)->Apply(Sizes);
void ThreadCounts(benchmark::internal::Benchmark* b) {
  for (const int threads : {1, 2, 4, 8}) b->Args({20'000'000, threads});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK_CAPTURE(BM_InducedSortThreads, random, TextKind::random)->Apply(ThreadCounts);
BENCHMARK_CAPTURE(BM_InducedSortThreads, centromere, TextKind::centromere)->Apply(ThreadCounts);
BENCHMARK_CAPTURE(BM_InducedSortAndLcp, random, TextKind::random)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_InducedSortAndLcp, centromere, TextKind::centromere)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Lcp, random, TextKind::random)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Lcp, centromere, TextKind::centromere)->Apply(Sizes);
#ifdef CORVANE_BENCH_DIVSUFSORT
BENCHMARK_CAPTURE(BM_Divsufsort, random, TextKind::random)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Divsufsort, centromere, TextKind::centromere)->Apply(Sizes);
#endif
BENCHMARK_CAPTURE(BM_PrefixDoubling, random, TextKind::random)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_PrefixDoubling, centromere, TextKind::centromere)->Apply(Sizes);

BENCHMARK_MAIN();
