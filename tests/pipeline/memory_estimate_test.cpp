// The memory estimate against the peaks measured on the benchmark's scaling series, and how
// each length and option moves it.
#include "pipeline/memory_estimate.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using corvane::AlignOptions;
using corvane::EstimateMemory;

namespace {

struct MeasuredRun {
  size_t first_length;
  size_t second_length;
  double unrepeated;  // share of sampled positions not repeated, from the run's log
  bool class_reports;
  uint64_t peak_kib;  // maximum resident set size from /usr/bin/time -v, one thread
};

// bench/suite/run.sh --scaling --with-100mb (centromere family, seed 1; the 100 Mb pair
// without class reports), and the same pairs up to 30 Mb with --class-reports-max 0, at
// f4230c4 (bench/RESULTS.md, "The memory estimate against fresh peaks").
const std::vector<MeasuredRun> kScalingSeries = {
    {100000, 101365, 0.12, false, 10408},         {100000, 101365, 0.12, true, 13540},
    {300000, 310982, 0.10, false, 17096},         {300000, 310982, 0.10, true, 19564},
    {1000000, 1019209, 0.06, false, 41760},       {1000000, 1019209, 0.06, true, 44192},
    {3000000, 3008118, 0.02, false, 118928},      {3000000, 3008118, 0.02, true, 118884},
    {10000000, 10013762, 0.02, false, 377904},    {10000000, 10013762, 0.02, true, 378104},
    {30000000, 30084763, 0.01, false, 1151316},   {30000000, 30084763, 0.01, true, 1151140},
    {100000000, 100073420, 0.01, false, 3712536},
};

TEST(MemoryEstimate, LiesBetweenOneAndOneAndAHalfTimesTheMeasuredPeaks) {
  for (const MeasuredRun& run : kScalingSeries) {
    AlignOptions options;
    options.keep_class_records = run.class_reports;
    const double estimate = static_cast<double>(
        EstimateMemory(run.first_length, run.second_length, options, run.unrepeated).peak);
    const double measured = static_cast<double>(run.peak_kib) * 1024;
    const std::string label = std::to_string(run.first_length) +
                              (run.class_reports ? " with" : " without") + " class reports";
    EXPECT_GE(estimate, measured) << label;
    EXPECT_LE(estimate, 1.5 * measured) << label;
  }
}

// Every way of asking for more work, each against the default run.
TEST(MemoryEstimate, MoreWorkNeverLowersTheEstimate) {
  const struct {
    const char* change;
    size_t first_length;
    size_t second_length;
    void (*apply)(AlignOptions&);
  } cases[] = {
      {"longer first", 2000000, 1000000, [](AlignOptions&) {}},
      {"longer second", 1000000, 2000000, [](AlignOptions&) {}},
      {"more threads", 1000000, 1000000, [](AlignOptions& o) { o.threads = 8; }},
      {"forced search", 1000000, 1000000, [](AlignOptions& o) { o.force_highfreq_search = true; }},
  };
  for (const size_t length : {size_t{1000}, size_t{100000}, size_t{1000000}}) {
    const uint64_t plain = EstimateMemory(length, length, AlignOptions{}).peak;
    AlignOptions lean;
    lean.keep_class_records = false;
    lean.polish = false;
    EXPECT_LT(EstimateMemory(length, length, lean).peak, plain) << length;
    lean.chained.enabled = false;
    EXPECT_LT(EstimateMemory(length, length, lean).peak, plain) << length;
  }
  const uint64_t plain = EstimateMemory(1000000, 1000000, AlignOptions{}).peak;
  for (const auto& c : cases) {
    AlignOptions options;
    c.apply(options);
    EXPECT_GT(EstimateMemory(c.first_length, c.second_length, options).peak, plain) << c.change;
  }
}

TEST(MemoryEstimate, ForcedSearchCountsEveryClassTheBoundAllows) {
  AlignOptions forced;
  forced.force_highfreq_search = true;
  // With a bound of 1 the only class is (1, 1), which the default search fills as well.
  forced.max_count = 1;
  AlignOptions rarest;
  rarest.max_count = 1;
  EXPECT_EQ(EstimateMemory(500000, 500000, forced).peak,
            EstimateMemory(500000, 500000, rarest).peak);
  // The bound 50 allows 148 classes, of 8 bytes per character each: over 2 GB at 1 Mb.
  forced.max_count = 50;
  EXPECT_GT(EstimateMemory(1000000, 1000000, forced).peak, uint64_t{148} * 8 * 2000000);
  // A sequence of 10 bases has at most 10 occurrences of anything: 28 classes.
  EXPECT_LT(EstimateMemory(10, 1000000, forced).peak, EstimateMemory(1000000, 10, forced).peak);
}

TEST(MemoryEstimate, TheLongestAlignablePairNeedsTensOfGigabytes) {
  // Lengths whose joined text reaches the 32-bit bound: the sum must not wrap around.
  const size_t length = (size_t{1} << 30) - 2;
  const uint64_t repetitive = EstimateMemory(length, length, AlignOptions{}, 0.05).peak;
  EXPECT_GT(repetitive, uint64_t{40} << 30);
  EXPECT_LT(repetitive, uint64_t{60} << 30);
  // Unrepeated sequence has an anchor of the rarest class every few bases.
  const uint64_t unrepeated = EstimateMemory(length, length, AlignOptions{}, 1.0).peak;
  EXPECT_GT(unrepeated, uint64_t{80} << 30);
  EXPECT_LT(unrepeated, uint64_t{120} << 30);
}

// Pairs of the benchmark's other families, 1 Mb (one 10 Mb), whose rarest class has up to a
// hundred times the anchors of a centromeric array: with the share of their sampled
// positions not repeated (the log's memory trace) the estimate must still cover the peak.
// Unrelated pairs, whose anchors are chance matches, are over-estimated about twice. Peaks
// of one-thread runs at f4230c4.
TEST(MemoryEstimate, CoversThePeaksOfPairsOfUnrepeatedSequence) {
  const struct {
    const char* family;
    size_t first_length;
    size_t second_length;
    double unrepeated;
    uint64_t peak_kib;
  } runs[] = {
      {"identical", 1000000, 1000000, 1.0, 86728},      {"unique", 1000000, 999883, 1.0, 81912},
      {"unique 10 Mb", 10000000, 9999935, 1.0, 748412}, {"tandem", 1000000, 1013148, 0.89, 80868},
      {"partial", 1000000, 1133542, 0.27, 52068},       {"unrelated", 1000000, 1000000, 1.0, 49848},
  };
  for (const auto& run : runs) {
    const double estimate = static_cast<double>(
        EstimateMemory(run.first_length, run.second_length, AlignOptions{}, run.unrepeated).peak);
    const double measured = static_cast<double>(run.peak_kib) * 1024;
    EXPECT_GE(estimate, measured) << run.family;
    EXPECT_LE(estimate, 2.5 * measured) << run.family;
  }
}

TEST(MemoryEstimate, MoreOfThePairUnrepeatedNeverLowersTheEstimate) {
  for (const size_t length : {size_t{1000}, size_t{1000000}, size_t{100000000}}) {
    uint64_t previous = 0;
    for (const double unrepeated : {0.0, 0.05, 0.3, 0.7, 1.0}) {
      const uint64_t peak = EstimateMemory(length, length, AlignOptions{}, unrepeated).peak;
      EXPECT_GE(peak, previous) << length << " bases, " << unrepeated << " unrepeated";
      previous = peak;
    }
  }
}

}  // namespace
