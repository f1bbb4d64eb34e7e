#include "index/suffix_array.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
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

std::vector<int64_t> NaiveSuffixArray(const std::string& text) {
  std::vector<int64_t> order(text.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int64_t>(i);
  const std::string_view view(text);
  std::sort(order.begin(), order.end(),
            [&](int64_t a, int64_t b) { return view.substr(a) < view.substr(b); });
  return order;
}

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

int LeastPassesFor(const std::vector<int64_t>& lcp) {
  const int64_t longest = lcp.empty() ? 0 : *std::max_element(lcp.begin(), lcp.end());
  int passes = 0;
  while ((int64_t{1} << passes) <= longest) ++passes;
  return passes;
}

std::vector<int64_t> ByPrefixDoubling(const std::string& text, int* passes = nullptr) {
  std::vector<long> arr;
  const int ran = SuffixArray::BuildByPrefixDoubling(text, arr);
  if (passes != nullptr) *passes = ran;
  return std::vector<int64_t>(arr.begin(), arr.end());
}

struct Example {
  const char* name;
  std::string text;
  std::vector<int64_t> arr;
  std::vector<int64_t> lcp;
  int passes;
};

void PrintTo(const Example& example, std::ostream* os) {
  *os << example.text;
}

class WorkedExample : public testing::TestWithParam<Example> {};

TEST_P(WorkedExample, BothConstructionsGiveTheExpectedArrays) {
  const Example& example = GetParam();
  const SuffixArray suf_arr(example.text);
  const LCP lcp(suf_arr);
  EXPECT_EQ(ArrayOf(suf_arr), example.arr);
  EXPECT_EQ(ArrayOf(lcp), example.lcp);
  EXPECT_EQ(suf_arr.PStr(), &example.text);
  EXPECT_EQ(lcp.PSufArr(), &suf_arr);
  int passes = -1;
  EXPECT_EQ(ByPrefixDoubling(example.text, &passes), example.arr);
  EXPECT_EQ(passes, example.passes);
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

TEST(SuffixArray, LongRunsOfOneLetterNeedTenDoublingPasses) {
  // A^1000 $ A^1000 #: "#", "$A...", then for k = 1..1000 the run of k A's before "#"
  // (position 2001 - k) directly ahead of the one before "$" (position 1000 - k).
  const int run = 1000;
  const std::string text = std::string(run, 'A') + "$" + std::string(run, 'A') + "#";
  std::vector<int64_t> arr = {2 * run + 1, run};
  std::vector<int64_t> lcp = {0, 0};
  for (int64_t k = 1; k <= run; ++k) {
    arr.push_back(2 * run + 1 - k);
    arr.push_back(run - k);
    lcp.push_back(k);
    if (k < run) lcp.push_back(k);
  }
  const SuffixArray suf_arr(text);
  EXPECT_EQ(ArrayOf(suf_arr), arr);
  EXPECT_EQ(ArrayOf(LCP(suf_arr)), lcp);
  int passes = -1;
  EXPECT_EQ(ByPrefixDoubling(text, &passes), arr);
  EXPECT_EQ(passes, 10);
}

TEST(SuffixArray, EmptyTextGivesEmptyArray) {
  const std::string text;
  EXPECT_EQ(SuffixArray(text).size(), 0);
  EXPECT_TRUE(ByPrefixDoubling(text).empty());
}

std::string RandomDna(std::mt19937& rng, size_t len) {
  std::string dna;
  for (size_t i = 0; i < len; ++i) dna += "ACGT"[rng() % 4];
  return dna;
}

std::string Tandem(std::mt19937& rng, size_t unit_len, size_t len) {
  const std::string unit = RandomDna(rng, unit_len);
  std::string dna;
  while (dna.size() < len) dna += unit;
  return dna.substr(0, len);
}

std::string Mutated(std::mt19937& rng, std::string dna, int substitutions) {
  for (int s = 0; s < substitutions && !dna.empty(); ++s)
    dna[rng() % dna.size()] = "ACGT"[rng() % 4];
  return dna;
}

// A Fibonacci word over two letters: its LMS substrings repeat at every level, so the
// induced sort recurses deeply.
std::string FibonacciWord(size_t len, char a, char b) {
  std::string previous(1, a);
  std::string word = std::string(1, a) + b;
  while (word.size() < len) {
    std::string next = word + previous;
    previous = std::move(word);
    word = std::move(next);
  }
  return word.substr(0, len);
}

std::string Join(const std::string& first, const std::string& second) {
  return first + "$" + second + "#";
}

// Joined texts of the kinds the aligner meets: unrelated, tandem repeats of short units
// (with a few changes), long runs of one letter, nearly identical halves and deeply
// self-similar words, from 2 to a few thousand characters.
std::vector<std::string> JoinedTexts() {
  std::mt19937 rng(20240611);
  std::vector<std::string> texts = {"$#", "A$#", "$A#", "GCA$T#", "ACGT$TGCA#"};
  for (int round = 0; round < 60; ++round) {
    const std::string random_first = RandomDna(rng, rng() % 80);
    texts.push_back(Join(random_first, RandomDna(rng, rng() % 80)));
    const std::string tandem = Tandem(rng, 1 + rng() % 7, 20 + rng() % 150);
    texts.push_back(Join(tandem, Mutated(rng, tandem.substr(rng() % 10), rng() % 3)));
    texts.push_back(Join(std::string(rng() % 120, "ACGT"[rng() % 4]),
                         std::string(rng() % 120, "ACGT"[rng() % 4])));
    texts.push_back(Join(random_first, Mutated(rng, random_first, 1 + rng() % 2)));
  }
  for (const size_t len : {500, 1500, 3000}) {
    const std::string tandem = Tandem(rng, 2 + rng() % 20, len);
    texts.push_back(Join(tandem, Mutated(rng, tandem, 3)));
    texts.push_back(Join(Mutated(rng, tandem, 1), tandem.substr(len / 3)));
    const std::string fibonacci = FibonacciWord(len, 'A', 'C');
    texts.push_back(Join(fibonacci, fibonacci));
    texts.push_back(Join(fibonacci, Mutated(rng, fibonacci.substr(len / 2), 1)));
    texts.push_back(Join(RandomDna(rng, len), RandomDna(rng, len / 2)));
  }
  return texts;
}

TEST(SuffixArray, BothConstructionsEqualNaiveSortOfAllSuffixes) {
  for (const std::string& text : JoinedTexts()) {
    SCOPED_TRACE(text);
    const std::vector<int64_t> expected = NaiveSuffixArray(text);
    ASSERT_EQ(ArrayOf(SuffixArray(text)), expected);
    int passes = -1;
    ASSERT_EQ(ByPrefixDoubling(text, &passes), expected);
    EXPECT_EQ(passes, LeastPassesFor(NaiveLcp(text, expected)));
  }
}

// Texts outside DNA that keep the preconditions: a unique last character, which need not
// be the smallest, and codes anywhere in 1..127.
TEST(SuffixArray, BothConstructionsEqualNaiveSortOverOtherAlphabets) {
  std::mt19937 rng(7);
  std::vector<std::string> texts;
  for (int round = 0; round < 200; ++round) {
    const int letters = 1 + static_cast<int>(rng() % 4);
    const char last = static_cast<char>(rng() % 2 ? 1 : 127);
    std::string text;
    const size_t len = 1 + rng() % 300;
    for (size_t i = 0; i < len; ++i) text += static_cast<char>('a' + rng() % letters);
    texts.push_back(text + last);
    for (char& c : text) c = static_cast<char>(2 + rng() % 125);
    texts.push_back(text + last);
  }
  texts.push_back(std::string(1, '\x7f'));
  texts.push_back(FibonacciWord(2000, 'b', 'a') + "z");
  texts.push_back(FibonacciWord(2000, 'b', 'a') + "\x01");
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    const std::vector<int64_t> expected = NaiveSuffixArray(text);
    ASSERT_EQ(ArrayOf(SuffixArray(text)), expected);
    ASSERT_EQ(ByPrefixDoubling(text), expected);
  }
}

// Sizes where the naive sort is too slow: the induced sort against prefix doubling.
TEST(SuffixArray, InducedSortEqualsPrefixDoublingOnLongTexts) {
  std::mt19937 rng(99);
  const size_t half = 50'000;
  const std::string tandem = Tandem(rng, 171, half);
  const std::string fibonacci = FibonacciWord(half, 'A', 'T');
  const std::vector<std::pair<const char*, std::string>> texts = {
      {"random", Join(RandomDna(rng, half), RandomDna(rng, half))},
      {"tandem171 against a mutated copy", Join(tandem, Mutated(rng, tandem, 200))},
      {"short tandem units", Join(Tandem(rng, 3, half), Tandem(rng, 5, half))},
      {"runs of one letter", Join(std::string(half, 'G'), std::string(half - 7, 'G'))},
      {"Fibonacci words", Join(fibonacci, fibonacci.substr(1000))},
  };
  for (const auto& [name, text] : texts) {
    SCOPED_TRACE(name);
    ASSERT_EQ(ArrayOf(SuffixArray(text)), ByPrefixDoubling(text));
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
