/*
 * Checks suffix arrays and the common prefix lengths of neighbouring suffixes against written-out
 * answers and against slow but plain recomputation. ArrayOf copies either structure into a vector,
 * so that one comparison covers it whole. The naive sort feeds the naive prefix lengths, and their
 * maximum feeds the expected number of passes, so these expected values do not depend on the
 * classes under test. Apart from the empty text, each input joins two sequences as first$second#.
 */
#include "tools/suffix_array/suffix_array.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using SuffixArray = suffix_array::SuffixArray<std::string, long>;
using LCP = suffix_array::LCP<std::string>;

std::vector<int64_t> ArrayOf(const SuffixArray& suf_arr) {
  std::vector<int64_t> values;
  for (int64_t r = 0; r < suf_arr.size(); ++r) values.push_back(suf_arr[r]);
  return values;
}

std::vector<int64_t> ArrayOf(const LCP& lcp) {
  std::vector<int64_t> values;
  for (int64_t r = 0; r < lcp.size(); ++r) values.push_back(lcp[r]);
  return values;
}

// string_view compares characters as unsigned bytes and puts a prefix before the longer text, so #
// (35) sorts before $ (36) and both before the letters. substr on the view copies no characters.
std::vector<int64_t> NaiveSuffixArray(const std::string& text) {
  std::vector<int64_t> order(text.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int64_t>(i);
  const std::string_view view(text);
  std::sort(order.begin(), order.end(),
            [&](int64_t a, int64_t b) { return view.substr(a) < view.substr(b); });
  return order;
}

// Entry r belongs to the suffixes at ranks r and r + 1, so the result is one shorter than order.
// Writing the bound as r + 1 also suits an empty order, where size() - 1 would wrap around.
std::vector<int64_t> NaiveLcp(const std::string& text, const std::vector<int64_t>& order) {
  std::vector<int64_t> lcp;
  for (size_t r = 0; r + 1 < order.size(); ++r) {
    int64_t len = 0;
    while (order[r] + len < static_cast<int64_t>(text.size()) &&
           order[r + 1] + len < static_cast<int64_t>(text.size()) &&
           text[order[r] + len] == text[order[r + 1] + len]) {
      ++len;
    }
    lcp.push_back(len);
  }
  return lcp;
}

// The smallest p with 2^p greater than the longest common prefix: 4 needs 3 passes, as 2^2 = 4 is
// not enough, 3 needs 2, and 0 needs none.
int LeastPassesFor(const std::vector<int64_t>& lcp) {
  const int64_t longest = lcp.empty() ? 0 : *std::max_element(lcp.begin(), lcp.end());
  int passes = 0;
  while ((int64_t{1} << passes) <= longest) ++passes;
  return passes;
}

struct Example {
  const char* name;
  std::string text;
  std::vector<int64_t> arr;
  std::vector<int64_t> lcp;
  int passes;
};

class WorkedExample : public testing::TestWithParam<Example> {};

TEST_P(WorkedExample, GivesTheExpectedArraysAfterTheExpectedPasses) {
  const Example& example = GetParam();
  const SuffixArray suf_arr(example.text);
  const LCP lcp(suf_arr);
  EXPECT_EQ(ArrayOf(suf_arr), example.arr);
  EXPECT_EQ(ArrayOf(lcp), example.lcp);
  // Addresses are compared, not contents: the array refers to the caller's string and the LCP to
  // the caller's array.
  EXPECT_EQ(suf_arr.PStr(), &example.text);
  EXPECT_EQ(lcp.PSufArr(), &suf_arr);
  std::vector<long> rebuilt;
  EXPECT_EQ(SuffixArray::Build(example.text, rebuilt), example.passes);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WorkedExample,
    testing::Values(
        Example{"BothSequencesEmpty", "$#", {1, 0}, {0}, 0},
        Example{"AllCharactersDiffer", "GCA$T#", {5, 3, 2, 1, 0, 4}, {0, 0, 0, 0, 0}, 0},
        Example{"SameSequenceTwice",
                "ACGT$ACGT#",
                {9, 4, 5, 0, 6, 1, 7, 2, 8, 3},
                {0, 0, 4, 0, 3, 0, 2, 0, 1},
                3},
        Example{"RepeatedLetter", "AAC$AAC#", {7, 3, 4, 0, 5, 1, 6, 2}, {0, 0, 3, 1, 2, 0, 1}, 2}),
    [](const testing::TestParamInfo<Example>& info) { return std::string(info.param.name); });

TEST(SuffixArray, LongRunsOfOneLetterNeedTenPasses) {
  // A^1000 $ A^1000 #: "#", "$A...", then for k = 1..1000 the run of k A's before "#"
  // (position 2001 - k) directly ahead of the one before "$" (position 1000 - k).
  const int run = 1000;
  const std::string text = std::string(run, 'A') + "$" + std::string(run, 'A') + "#";
  std::vector<int64_t> arr = {2 * run + 1, run};
  std::vector<int64_t> lcp = {0, 0};
  for (int64_t k = 1; k <= run; ++k) {
    arr.push_back(2 * run + 1 - k);
    arr.push_back(run - k);
    // The pair just added shares k letters, and so do its second suffix and the first one of the
    // next k, which has one A more. The last k has no successor, so 2002 suffixes give 2001
    // values.
    lcp.push_back(k);
    if (k < run) lcp.push_back(k);
  }
  const SuffixArray suf_arr(text);
  EXPECT_EQ(ArrayOf(suf_arr), arr);
  EXPECT_EQ(ArrayOf(LCP(suf_arr)), lcp);
  std::vector<long> rebuilt;
  EXPECT_EQ(SuffixArray::Build(text, rebuilt), 10);
}

TEST(SuffixArray, EmptyTextGivesEmptyArray) {
  const std::string text;
  EXPECT_EQ(SuffixArray(text).size(), 0);
}

std::string RandomDna(std::mt19937& rng, size_t len) {
  std::string dna;
  for (size_t i = 0; i < len; ++i) dna += "ACGT"[rng() % 4];
  return dna;
}

// unit_len must be at least 1 when len is not 0, or the loop never ends. A unit ACG and len 7 give
// ACGACGA.
std::string Tandem(std::mt19937& rng, size_t unit_len, size_t len) {
  const std::string unit = RandomDna(rng, unit_len);
  std::string dna;
  while (dna.size() < len) dna += unit;
  return dna.substr(0, len);
}

// A draw can hit the same place twice or pick the letter already there, so substitutions is an
// upper limit on the differences.
std::string Mutated(std::mt19937& rng, std::string dna, int substitutions) {
  for (int s = 0; s < substitutions && !dna.empty(); ++s)
    dna[rng() % dna.size()] = "ACGT"[rng() % 4];
  return dna;
}

// Joined texts of the kinds the aligner meets: unrelated, tandem repeats of short units
// (with a few changes), long runs of one letter, and nearly identical halves.
std::vector<std::string> JoinedTexts() {
  std::mt19937 rng(20240611);
  std::vector<std::string> texts;
  for (int round = 0; round < 60; ++round) {
    const std::string random_first = RandomDna(rng, rng() % 80);
    texts.push_back(random_first + "$" + RandomDna(rng, rng() % 80) + "#");
    // Units of 1 to 7 letters fill 20 to 169, so the substr below, which drops up to 9 letters,
    // starts inside the text.
    const std::string tandem = Tandem(rng, 1 + rng() % 7, 20 + rng() % 150);
    texts.push_back(tandem + "$" + Mutated(rng, tandem.substr(rng() % 10), rng() % 3) + "#");
    texts.push_back(std::string(rng() % 120, "ACGT"[rng() % 4]) + "$" +
                    std::string(rng() % 120, "ACGT"[rng() % 4]) + "#");
    texts.push_back(random_first + "$" + Mutated(rng, random_first, 1 + rng() % 2) + "#");
  }
  return texts;
}

TEST(SuffixArray, EqualsNaiveSortOfAllSuffixes) {
  for (const std::string& text : JoinedTexts()) {
    SCOPED_TRACE(text);
    const SuffixArray suf_arr(text);
    const std::vector<int64_t> expected = NaiveSuffixArray(text);
    ASSERT_EQ(ArrayOf(suf_arr), expected);
    std::vector<long> rebuilt;
    EXPECT_EQ(SuffixArray::Build(text, rebuilt), LeastPassesFor(NaiveLcp(text, expected)));
  }
}

TEST(LCP, EqualsNaiveComparisonOfNeighbours) {
  for (const std::string& text : JoinedTexts()) {
    SCOPED_TRACE(text);
    const SuffixArray suf_arr(text);
    ASSERT_EQ(ArrayOf(LCP(suf_arr)), NaiveLcp(text, NaiveSuffixArray(text)));
  }
}

}  // namespace
