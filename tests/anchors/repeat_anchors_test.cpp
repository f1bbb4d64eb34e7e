#include "anchors/repeat_anchors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "index/suffix_array.hpp"

namespace corvane {
namespace {

// Every field, for comparing anchors whole and printing them on failure.
using Fields = std::tuple<int, int, int, int, int>;  // fst, snd, len, fst_freq, snd_freq

std::vector<Fields> FieldsOf(const std::vector<MinFreqInterval>& anchors) {
  std::vector<Fields> fields;
  for (const MinFreqInterval& a : anchors) {
    fields.emplace_back(a.fst_coord, a.snd_coord, a.len, a.fst_freq, a.snd_freq);
  }
  return fields;
}

RepeatAnchorOptions Options(int max_count, int rank_window, int min_length) {
  RepeatAnchorOptions options;
  options.max_count = max_count;
  options.rank_window = rank_window;
  options.min_length = min_length;
  return options;
}

// RepeatAnchors over the joined text of the two sequences, built as the pipeline builds it.
std::vector<Fields> AnchorsOf(const std::string& first, const std::string& second,
                              const RepeatAnchorOptions& options, int threads = 1) {
  const std::string joined = first + "$" + second + "#";
  std::string bwt;
  const std::vector<uint32_t> suffix_array = suffix_array::BuildSuffixArray(joined, 1, &bwt);
  std::vector<uint32_t> lcp = suffix_array::BuildLcpArray(joined, suffix_array);
  suffix_array::CapLcpAtN(joined, suffix_array, lcp);
  return FieldsOf(RepeatAnchors(joined, suffix_array, lcp, bwt, static_cast<int>(first.size()),
                                options, threads));
}

// ---------------------------------------------------------------------------------------
// The naive twin, straight from the definition: every left-maximal pair of starts, the
// shortest prefix of its match that is rare enough in both sequences, the copy ranks of the
// pair among that prefix's occurrences, and the rank window.

// Starts in `text` of the `k` characters of `pattern` from `from`, given the starts of its
// first k - 1 characters (overlapping occurrences included).
std::vector<int> Narrow(const std::string& text, const std::vector<int>& starts,
                        const std::string& pattern, int from, int k) {
  std::vector<int> kept;
  for (const int p : starts) {
    if (p + k <= static_cast<int>(text.size()) && text[p + k - 1] == pattern[from + k - 1]) {
      kept.push_back(p);
    }
  }
  return kept;
}

std::vector<int> AllStarts(const std::string& text) {
  std::vector<int> starts(text.size());
  for (size_t p = 0; p < text.size(); ++p) starts[p] = static_cast<int>(p);
  return starts;
}

int IndexOf(const std::vector<int>& sorted, int value) {
  return static_cast<int>(std::lower_bound(sorted.begin(), sorted.end(), value) - sorted.begin());
}

// Rank b of s in the second sequence goes with rank a of f in the first (the header's rule).
bool InRankWindow(int a, int f, int b, int s, int window) {
  if (s >= f) return b >= a - window && b <= a + (s - f) + window;
  return a >= b - window && a <= b + (f - s) + window;
}

std::vector<Fields> NaiveRepeatAnchors(const std::string& first, const std::string& second,
                                       const RepeatAnchorOptions& options) {
  const int n1 = static_cast<int>(first.size());
  const int n2 = static_cast<int>(second.size());
  std::vector<Fields> anchors;
  for (int pf = 0; pf < n1; ++pf) {
    for (int ps = 0; ps < n2; ++ps) {
      // An N agrees with nothing, not even another N.
      if (pf > 0 && ps > 0 && first[pf - 1] == second[ps - 1] && first[pf - 1] != 'N') continue;
      int length = 0;
      while (pf + length < n1 && ps + length < n2 && first[pf + length] == second[ps + length] &&
             first[pf + length] != 'N') {
        ++length;
      }
      std::vector<int> in_first = AllStarts(first);
      std::vector<int> in_second = AllStarts(second);
      bool rare = false;
      for (int k = 1; k <= length && !rare; ++k) {
        in_first = Narrow(first, in_first, first, pf, k);
        in_second = Narrow(second, in_second, first, pf, k);
        rare = static_cast<int>(in_first.size()) <= options.max_count &&
               static_cast<int>(in_second.size()) <= options.max_count;
      }
      if (!rare) continue;
      const int f = static_cast<int>(in_first.size());
      const int s = static_cast<int>(in_second.size());
      if (!InRankWindow(IndexOf(in_first, pf), f, IndexOf(in_second, ps), s, options.rank_window)) {
        continue;
      }
      if (length >= options.min_length) anchors.emplace_back(pf, ps, length, f, s);
    }
  }
  std::sort(anchors.begin(), anchors.end());
  return anchors;
}

// ---------------------------------------------------------------------------------------
// Small cases worked out by hand.

struct HandCase {
  const char* name;
  std::string first;
  std::string second;
  RepeatAnchorOptions options;
  std::vector<Fields> anchors;
};

void PrintTo(const HandCase& c, std::ostream* os) {
  *os << c.name;
}

std::string Copies(const std::string& unit, int count) {
  std::string text;
  for (int k = 0; k < count; ++k) text += unit;
  return text;
}

// "ACGT" at 1 + 6a in the first sequence (after G, before G) and at 1 + 6b in the second
// (after T, before T): the only matches of two or more characters, each exactly "ACGT",
// counted f and s times. `ranks` holds, per rank a, the first and last rank b that the rank
// window admits.
struct RankRange {
  int a;
  int first_b;
  int last_b;
};

std::vector<Fields> AcgtPairs(int f, int s, const std::vector<RankRange>& ranks) {
  std::vector<Fields> anchors;
  for (const RankRange& range : ranks) {
    for (int b = range.first_b; b <= range.last_b; ++b) {
      anchors.emplace_back(1 + 6 * range.a, 1 + 6 * b, 4, f, s);
    }
  }
  std::sort(anchors.begin(), anchors.end());
  return anchors;
}

class RepeatAnchorsByHand : public testing::TestWithParam<HandCase> {};

TEST_P(RepeatAnchorsByHand, GivesTheWorkedOutAnchors) {
  const HandCase& c = GetParam();
  EXPECT_EQ(AnchorsOf(c.first, c.second, c.options), c.anchors);
  EXPECT_EQ(NaiveRepeatAnchors(c.first, c.second, c.options), c.anchors);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RepeatAnchorsByHand,
    testing::Values(
        HandCase{"BothEmpty", "", "", Options(50, 2, 1), {}},
        HandCase{"FirstEmpty", "", "ACGT", Options(50, 2, 1), {}},
        HandCase{"SecondEmpty", "ACGT", "", Options(50, 2, 1), {}},
        HandCase{"NoSharedCharacter", "ACACCA", "GTTGTG", Options(50, 2, 1), {}},
        HandCase{"MaxCountZero", "ACGTTGCA", "ACGTTGCA", Options(0, 2, 1), {}},
        HandCase{"IdenticalUniqueText",
                 "ACGTTGCA",
                 "ACGTTGCA",
                 Options(1, 2, 1),
                 // Each letter occurs twice and each pair of letters once: any other match
                 // is a single letter, too frequent, or extends to the left.
                 {{0, 0, 8, 1, 1}}},
        // The segment occurs 3 and 5 times: rank a pairs with b in [a - w, a + 2 + w].
        HandCase{"MoreCopiesInTheSecondWindowZero", Copies("GACGTG", 3), Copies("TACGTT", 5),
                 Options(5, 0, 2), AcgtPairs(3, 5, {{0, 0, 2}, {1, 1, 3}, {2, 2, 4}})},
        HandCase{"MoreCopiesInTheSecondWindowOne", Copies("GACGTG", 3), Copies("TACGTT", 5),
                 Options(5, 1, 2), AcgtPairs(3, 5, {{0, 0, 3}, {1, 0, 4}, {2, 1, 4}})},
        // And symmetrically: b pairs with a in [b - w, b + 2 + w].
        HandCase{"MoreCopiesInTheFirstWindowZero", Copies("GACGTG", 5), Copies("TACGTT", 3),
                 Options(5, 0, 2),
                 AcgtPairs(5, 3, {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {3, 1, 2}, {4, 2, 2}})},
        // Every copy is preceded by an N, which agrees with nothing: each pair of the window
        // is left-maximal, however many of them lie side by side.
        HandCase{"PrecededByAnNInEveryCopy", Copies("NACGTG", 3), Copies("NACGTT", 5),
                 Options(5, 1, 2), AcgtPairs(3, 5, {{0, 0, 3}, {1, 0, 4}, {2, 1, 4}})},
        HandCase{"EqualCopiesPairTheSameRank", Copies("GACGTG", 4), Copies("TACGTT", 4),
                 Options(4, 0, 2), AcgtPairs(4, 4, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}})},
        // Five copies in the second sequence exceed the bound: nothing is admissible.
        HandCase{
            "SegmentAboveTheBound", Copies("GACGTG", 3), Copies("TACGTT", 5), Options(4, 2, 2), {}},
        // The matches are four long: a minimum of five leaves them out.
        HandCase{"ShorterThanTheMinimum",
                 Copies("GACGTG", 3),
                 Copies("TACGTT", 5),
                 Options(5, 2, 5),
                 {}}),
    [](const testing::TestParamInfo<HandCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Property: the naive twin on random and repetitive pairs.

using Random = std::mt19937;

int Uniform(Random& random, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(random);
}

std::string RandomDna(Random& random, int length, int alphabet = 4) {
  std::string dna(length, 'A');
  for (char& c : dna) c = "ACGT"[Uniform(random, 0, alphabet - 1)];
  return dna;
}

std::string WithSubstitutions(Random& random, std::string dna, int count) {
  for (int k = 0; k < count && !dna.empty(); ++k) {
    // A different letter, never the same one.
    char& c = dna[Uniform(random, 0, static_cast<int>(dna.size()) - 1)];
    c = "ACGT"[(std::string("ACGT").find(c) + Uniform(random, 1, 3)) % 4];
  }
  return dna;
}

// Copies of `unit` cut to `length`, with a few substitutions.
std::string TandemArray(Random& random, const std::string& unit, int length) {
  std::string array;
  while (static_cast<int>(array.size()) < length) array += unit;
  array.resize(length);
  return WithSubstitutions(random, array, Uniform(random, 0, 3));
}

struct PropertyCounts {
  int pairs = 0;
  int with_anchors = 0;
  int with_repeated_anchors = 0;
};

void ExpectAgreement(const std::string& first, const std::string& second,
                     const RepeatAnchorOptions& options, PropertyCounts& counts) {
  SCOPED_TRACE("first " + first + " second " + second + " max_count " +
               std::to_string(options.max_count) + " rank_window " +
               std::to_string(options.rank_window) + " min_length " +
               std::to_string(options.min_length));
  const std::vector<Fields> expected = NaiveRepeatAnchors(first, second, options);
  ASSERT_EQ(AnchorsOf(first, second, options), expected);
  // Cut into ranges of a few ranks, an interval reaching over a cut must still be paired
  // whole, and once.
  for (const int chunk : {1, 3, 16}) {
    RepeatAnchorOptions cut = options;
    cut.ranks_per_range = chunk;
    ASSERT_EQ(AnchorsOf(first, second, cut, 3), expected) << "ranges of " << chunk << " ranks";
  }
  ++counts.pairs;
  counts.with_anchors += !expected.empty();
  counts.with_repeated_anchors +=
      std::any_of(expected.begin(), expected.end(),
                  [](const Fields& a) { return std::get<3>(a) > 1 || std::get<4>(a) > 1; });
}

// Bounds from unique segments only to every copy of a short unit in a 300-long array.
RepeatAnchorOptions RandomOptions(Random& random) {
  const int max_counts[] = {1, 2, 3, 5, 8, 20, 50, 150};
  return Options(max_counts[Uniform(random, 0, 7)], Uniform(random, 0, 3), Uniform(random, 1, 6));
}

TEST(RepeatAnchorsProperty, EqualsTheNaiveTwinOnRandomPairs) {
  Random random(20240611);
  PropertyCounts counts;
  for (int trial = 0; trial < 300; ++trial) {
    const int alphabet = Uniform(random, 2, 4);
    const std::string first = RandomDna(random, Uniform(random, 20, 150), alphabet);
    // Half of the pairs share most of their sequence.
    const std::string second = Uniform(random, 0, 1) == 0
                                   ? RandomDna(random, Uniform(random, 20, 150), alphabet)
                                   : WithSubstitutions(random, first.substr(Uniform(random, 0, 10)),
                                                       Uniform(random, 1, 8));
    ExpectAgreement(first, second, RandomOptions(random), counts);
  }
  // Most pairs have anchors, most of them of a repeated class.
  EXPECT_GT(counts.with_anchors, 250);
  EXPECT_GT(counts.with_repeated_anchors, 200);
}

// `array` with `copies` units of `unit_length` removed (negative) or repeated (positive) at
// a copy boundary: a copy-number change.
std::string WithCopyNumberChange(Random& random, const std::string& array, int unit_length,
                                 int copies) {
  const int units = static_cast<int>(array.size()) / unit_length;
  const int at = unit_length * Uniform(random, 0, std::max(0, units - std::abs(copies)));
  const int span = unit_length * std::abs(copies);
  if (copies < 0)
    return array.substr(0, at) + array.substr(std::min<size_t>(at + span, array.size()));
  return array.substr(0, at) + array.substr(at, span) + array.substr(at);
}

TEST(RepeatAnchorsProperty, EqualsTheNaiveTwinOnTandemArrays) {
  Random random(171);
  PropertyCounts counts;
  for (int trial = 0; trial < 150; ++trial) {
    const int unit_length = Uniform(random, 2, 12);
    const std::string unit = RandomDna(random, unit_length);
    const std::string first = TandemArray(random, unit, Uniform(random, 20, 250));
    // Either an array of the same unit of its own, or the first with copies lost or gained
    // and substitutions of its own.
    const std::string second =
        Uniform(random, 0, 2) == 0
            ? TandemArray(random, unit, Uniform(random, 20, 250))
            : WithSubstitutions(
                  random, WithCopyNumberChange(random, first, unit_length, Uniform(random, -3, 3)),
                  Uniform(random, 0, 3));
    ExpectAgreement(first, second, RandomOptions(random), counts);
  }
  EXPECT_GT(counts.with_repeated_anchors, 80);
}

// On several threads the suffix array is cut into ranges, each searched and paired by one
// thread: on an array of 120 diverged copies of a 2 kb unit with copy-number changes, whose
// segments make tens of thousands of intervals, every thread count and range length (a
// thousand ranks, the default) gives the same anchors.
TEST(RepeatAnchors, AreTheSameForAnyNumberOfThreadsAndRanges) {
  Random random(5);
  const std::string unit = RandomDna(random, 2000);
  std::string first;
  for (int copy = 0; copy < 120; ++copy) first += WithSubstitutions(random, unit, 40);
  const std::string second =
      WithSubstitutions(random, WithCopyNumberChange(random, first, 2000, 2), 1200);
  RepeatAnchorOptions options = Options(50, 2, 12);
  const std::vector<Fields> one = AnchorsOf(first, second, options, 1);
  EXPECT_GT(one.size(), 30000U);
  for (const int chunk : {1000, RepeatAnchorOptions{}.ranks_per_range}) {
    options.ranks_per_range = chunk;
    for (const int threads : {1, 2, 5}) {
      EXPECT_EQ(AnchorsOf(first, second, options, threads), one)
          << threads << " threads, ranges of " << chunk;
    }
  }
}

}  // namespace
}  // namespace corvane
