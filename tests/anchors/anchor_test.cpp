/*
 * Checks how AnchorsOf turns collections of minimal intervals into a sorted list of
 * MinFreqInterval anchors, and how a single anchor is scored and compared. Hand-written or random
 * Class and Segment descriptions pass through Collections to become real input, and results are
 * flattened to Fields so that whole lists can be compared. Fixed cases spell out the expected
 * anchors. The property tests instead compare against NaiveAnchors, a slow second implementation,
 * on random collections, on shuffled copies of them and on what MinIntervalFinder yields for short
 * DNA pairs.
 */
#include "anchors/anchor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "anchors/min_interval.hpp"
#include "index/suffix_array.hpp"

namespace corvane {
namespace {

// Every field, for comparing anchors whole and printing them on failure.
using Fields = std::tuple<int, int, int, int, int>;  // fst, snd, len, fst_freq, snd_freq

// Comparing through the tuple matters because operator< on anchors looks at positions only; here a
// wrong length or frequency also shows up as a difference.
Fields FieldsOf(const MinFreqInterval& a) {
  return {a.fst_coord, a.snd_coord, a.len, a.fst_freq, a.snd_freq};
}

std::vector<Fields> FieldsOf(const std::vector<MinFreqInterval>& anchors) {
  std::vector<Fields> fields;
  for (const MinFreqInterval& a : anchors) fields.push_back(FieldsOf(a));
  return fields;
}

// One length shared by start positions on both sides. Each first start pairs with each second
// start, so 2 and 3 starts give 6 anchors, and an empty side gives none.
struct Segment {
  int len;
  std::vector<int> fst_starts;
  std::vector<int> snd_starts;
};

struct Class {
  int fst_freq;
  int snd_freq;
  std::vector<Segment> segments;
};

// Keeps classes, segments and starts exactly in the order given, without sorting or dropping
// repeats, so a test controls the input order that AnchorsOf sees. A class without segments still
// adds an empty collection.
MinIntervalCollections Collections(const std::vector<Class>& classes) {
  MinIntervalCollections cols;
  for (const Class& c : classes) {
    cols.emplace_back(c.fst_freq, c.snd_freq);
    for (const Segment& segment : c.segments) {
      MinInterval interval(segment.len);
      for (const int start : segment.fst_starts) interval.PushBackFst(start);
      for (const int start : segment.snd_starts) interval.PushBackSnd(start);
      cols.back().Add(interval);
    }
  }
  return cols;
}

TEST(MinFreqIntervalTest, ScoreDividesLengthByBothFrequencies) {
  EXPECT_DOUBLE_EQ(MinFreqInterval(6, 2, 3, 0, 0).Score(), 1.0);
  EXPECT_DOUBLE_EQ(MinFreqInterval(6, 1, 1, 0, 0).Score(), 6.0);
  // 5 / (2 * 1) must stay 2.5; integer division would give 2.
  EXPECT_DOUBLE_EQ(MinFreqInterval(5, 2, 1, 0, 0).Score(), 2.5);
}

TEST(MinFreqIntervalTest, OrderedByFirstThenSecondCoordinateOnly) {
  EXPECT_TRUE(MinFreqInterval(9, 1, 1, 2, 7) < MinFreqInterval(1, 1, 1, 3, 0));
  EXPECT_TRUE(MinFreqInterval(9, 1, 1, 3, 0) < MinFreqInterval(1, 1, 1, 3, 1));
  // False in both directions makes these two equivalent under operator<, though length and
  // frequencies differ. Sorting with it alone would therefore leave the order of anchors at equal
  // positions open.
  EXPECT_FALSE(MinFreqInterval(1, 1, 1, 3, 1) < MinFreqInterval(9, 2, 2, 3, 1));
  EXPECT_FALSE(MinFreqInterval(9, 2, 2, 3, 1) < MinFreqInterval(1, 1, 1, 3, 1));
}

struct AnchorsCase {
  // Becomes part of the generated test name, so it must be unique within the suite and free of
  // spaces.
  const char* name;
  std::vector<Class> classes;
  std::vector<Fields> anchors;  // fst, snd, len, fst_freq, snd_freq
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const AnchorsCase& c, std::ostream* os) {
  *os << c.name;
}

class AnchorsOfTest : public testing::TestWithParam<AnchorsCase> {};

TEST_P(AnchorsOfTest, PairsEveryFirstStartWithEverySecondStartInOrder) {
  EXPECT_EQ(FieldsOf(AnchorsOf(Collections(GetParam().classes))), GetParam().anchors);
}

// In the last case the anchor at (5, 6) leads despite its high frequencies, because position
// decides first. The one of length 4 comes last despite having the lowest frequencies, because
// length outranks them.
INSTANTIATE_TEST_SUITE_P(
    Segments, AnchorsOfTest,
    testing::Values(
        AnchorsCase{"NoCollections", {}, {}},
        AnchorsCase{"EmptyCollections", {{1, 1, {}}, {1, 2, {}}}, {}},
        AnchorsCase{"SegmentWithoutSecondStarts", {{1, 1, {{2, {0}, {}}}}}, {}},
        AnchorsCase{"SegmentWithoutFirstStarts", {{1, 1, {{2, {}, {3}}}}}, {}},
        AnchorsCase{"EveryPairing",
                    {{2, 2, {{3, {4, 0}, {4, 0}}}}},
                    {{0, 0, 3, 2, 2}, {0, 4, 3, 2, 2}, {4, 0, 3, 2, 2}, {4, 4, 3, 2, 2}}},
        // Anchors of a later collection and a later segment that start earlier come first.
        AnchorsCase{"AcrossSegmentsAndCollections",
                    {{1, 1, {{5, {9}, {2}}, {2, {1}, {8}}}}, {2, 1, {{1, {3, 0}, {6}}}}},
                    {{0, 6, 1, 2, 1}, {1, 8, 2, 1, 1}, {3, 6, 1, 2, 1}, {9, 2, 5, 1, 1}}},
        // Equal positions: the shorter first, then the smaller first and second frequency.
        AnchorsCase{
            "EqualPositionsByLengthThenFrequencies",
            {{1, 1, {{4, {5}, {7}}}},
             {2, 1, {{3, {5}, {7}}}},
             {1, 2, {{3, {5}, {7}}}},
             {2, 2, {{3, {5}, {7}}}},
             {3, 2, {{3, {5}, {6}}}}},
            {{5, 6, 3, 3, 2}, {5, 7, 3, 1, 2}, {5, 7, 3, 2, 1}, {5, 7, 3, 2, 2}, {5, 7, 4, 1, 1}}}),
    [](const testing::TestParamInfo<AnchorsCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Property: the result of the naive twin, whatever the order of the input.

// The twin enumerates in another order (second starts outermost, collections from the
// last) and sorts by insertion with the documented comparison spelt out.
std::vector<Fields> NaiveAnchors(const MinIntervalCollections& cols) {
  std::vector<Fields> anchors;
  for (auto col = cols.rbegin(); col != cols.rend(); ++col) {
    for (const corvane::MinIntervalRef interval : *col) {
      for (const int snd : interval.GetSndCoords()) {
        for (const int fst : interval.GetFstCoords()) {
          anchors.emplace_back(fst, snd, interval.GetLen(), col->GetFstFreq(), col->GetSndFreq());
        }
      }
    }
  }
  // Compares first start, second start, length, first frequency, then second frequency. Anchors
  // that tie on all five are indistinguishable, so their relative order cannot affect the result.
  const auto before = [](const Fields& a, const Fields& b) {
    const auto& [a_fst, a_snd, a_len, a_ff, a_sf] = a;
    const auto& [b_fst, b_snd, b_len, b_ff, b_sf] = b;
    if (a_fst != b_fst) return a_fst < b_fst;
    if (a_snd != b_snd) return a_snd < b_snd;
    if (a_len != b_len) return a_len < b_len;
    if (a_ff != b_ff) return a_ff < b_ff;
    return a_sf < b_sf;
  };
  // Insertion sort: before each round the first i anchors are already in order, and anchor i sinks
  // until its predecessor is not greater. Repeated anchors are kept.
  for (size_t i = 1; i < anchors.size(); ++i) {
    for (size_t k = i; k > 0 && before(anchors[k], anchors[k - 1]); --k) {
      std::swap(anchors[k], anchors[k - 1]);
    }
  }
  return anchors;
}

using Random = std::mt19937;

// Both bounds are inclusive, and low must not exceed high.
int Uniform(Random& random, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(random);
}

// Collections over few positions, so that equal positions recur across segments and
// classes, with equal lengths and frequencies now and then.
std::vector<Class> RandomClasses(Random& random) {
  std::vector<Class> classes;
  for (int c = Uniform(random, 0, 6); c > 0; --c) {
    Class cls{Uniform(random, 1, 3), Uniform(random, 1, 3), {}};
    for (int s = Uniform(random, 0, 4); s > 0; --s) {
      Segment segment{Uniform(random, 1, 4), {}, {}};
      // Starts are drawn with replacement, so one segment can hold the same start twice. First
      // starts {2, 2} with second start {5} give two equal anchors, and both must appear in the
      // result.
      for (int k = Uniform(random, 0, 3); k > 0; --k)
        segment.fst_starts.push_back(Uniform(random, 0, 6));
      for (int k = Uniform(random, 0, 3); k > 0; --k)
        segment.snd_starts.push_back(Uniform(random, 0, 6));
      cls.segments.push_back(segment);
    }
    classes.push_back(cls);
  }
  return classes;
}

TEST(AnchorsOfPropertyTest, EqualsTheNaiveTwinWhateverTheOrderOfTheInput) {
  // The fixed seed makes runs repeatable with a given standard library; distributions and
  // std::shuffle may draw differently in another.
  Random random(4242);
  int anchors_seen = 0;
  for (int trial = 0; trial < 500; ++trial) {
    std::vector<Class> classes = RandomClasses(random);
    const std::vector<MinFreqInterval> anchors = AnchorsOf(Collections(classes));
    SCOPED_TRACE("trial " + std::to_string(trial) + ", " + std::to_string(anchors.size()) +
                 " anchors");
    ASSERT_EQ(FieldsOf(anchors), NaiveAnchors(Collections(classes)));
    // Also confirms that the finer order agrees with the anchors' own operator<, which the tuple
    // comparison does not exercise.
    ASSERT_TRUE(std::is_sorted(anchors.begin(), anchors.end()));
    anchors_seen += static_cast<int>(anchors.size());
    for (int shuffle = 0; shuffle < 5; ++shuffle) {
      // Shuffles build on one another, while anchors keeps the result for the original order as
      // the reference.
      std::shuffle(classes.begin(), classes.end(), random);
      for (Class& cls : classes) {
        std::shuffle(cls.segments.begin(), cls.segments.end(), random);
        for (Segment& segment : cls.segments) {
          std::shuffle(segment.fst_starts.begin(), segment.fst_starts.end(), random);
          std::shuffle(segment.snd_starts.begin(), segment.snd_starts.end(), random);
        }
      }
      ASSERT_EQ(FieldsOf(AnchorsOf(Collections(classes))), FieldsOf(anchors));
    }
  }
  // Guards against passing on mostly empty input. On average a trial has 3 classes of 2 segments
  // with 1.5 starts a side, so 3 * 2 * 1.5 * 1.5 = 13.5 anchors, or about 6750 over 500 trials.
  EXPECT_GT(anchors_seen, 5000);
}

// letters must be 1 to 4. A small alphabet makes repeats frequent; with 1 the string is all A.
std::string RandomDna(Random& random, int len, int letters) {
  std::string dna;
  for (int i = 0; i < len; ++i) dna += "ACGT"[Uniform(random, 0, letters - 1)];
  return dna;
}

// The collections the finder makes, forced up to every class, on small related pairs.
TEST(AnchorsOfPropertyTest, EqualsTheNaiveTwinOnFinderSegments) {
  Random random(31);
  int anchors_seen = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const std::string first = RandomDna(random, Uniform(random, 0, 40), Uniform(random, 1, 4));
    // The offset is capped at the length because substr throws beyond it; a first string of 3
    // letters with a draw of 5 gives an empty second.
    std::string second = first.substr(std::min<size_t>(first.size(), Uniform(random, 0, 5)));
    // The emptiness check keeps the upper bound of the index draw from becoming -1. A substitution
    // may pick the letter already there.
    for (int k = Uniform(random, 0, 3); k > 0 && !second.empty(); --k) {
      second[Uniform(random, 0, static_cast<int>(second.size()) - 1)] =
          "ACGT"[Uniform(random, 0, 3)];
    }
    SCOPED_TRACE(first + " / " + second);
    // Neither separator occurs in the DNA, so no match between the strings can run across a
    // boundary. The first one sits at index first.size(), the value handed to the finder below.
    const std::string text = first + "$" + second + "#";
    const std::vector<uint32_t> suf_arr = suffix_array::BuildSuffixArray(text);
    const std::vector<uint32_t> lcp = suffix_array::BuildLcpArray(text, suf_arr);
    const MinIntervalCollections cols =
        MinIntervalFinder(10, true).Find(suf_arr, lcp, static_cast<int>(first.size()));
    const std::vector<MinFreqInterval> anchors = AnchorsOf(cols);
    ASSERT_EQ(FieldsOf(anchors), NaiveAnchors(cols));
    anchors_seen += static_cast<int>(anchors.size());
  }
  // Ensures the finder produced enough anchors for the comparisons to mean something, since two
  // empty lists would also be equal.
  EXPECT_GT(anchors_seen, 1000);
}

}  // namespace
}  // namespace corvane
