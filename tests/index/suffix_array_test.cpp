#include "index/suffix_array.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using suffix_array::BuildLcpArray;
using suffix_array::BuildSuffixArray;
using suffix_array::BuildSuffixArrayByPrefixDoubling;

std::vector<int64_t> Widened(const std::vector<uint32_t>& values) {
  return std::vector<int64_t>(values.begin(), values.end());
}

std::vector<int64_t> InducedSort(std::string_view text) {
  return Widened(BuildSuffixArray(text));
}

std::vector<int64_t> LcpOf(std::string_view text) {
  return Widened(BuildLcpArray(text, BuildSuffixArray(text)));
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

std::vector<int64_t> ByPrefixDoubling(std::string_view text, int* passes = nullptr) {
  int ran = -1;
  const std::vector<uint32_t> arr = BuildSuffixArrayByPrefixDoubling(text, ran);
  if (passes != nullptr) *passes = ran;
  return Widened(arr);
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
  const std::vector<uint32_t> suf_arr = BuildSuffixArray(example.text);
  EXPECT_EQ(Widened(suf_arr), example.arr);
  EXPECT_EQ(Widened(BuildLcpArray(example.text, suf_arr)), example.lcp);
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
  EXPECT_EQ(InducedSort(text), arr);
  EXPECT_EQ(LcpOf(text), lcp);
  int passes = -1;
  EXPECT_EQ(ByPrefixDoubling(text, &passes), arr);
  EXPECT_EQ(passes, 10);
}

TEST(SuffixArray, EmptyTextGivesEmptyArrays) {
  const std::string text;
  EXPECT_TRUE(BuildSuffixArray(text).empty());
  EXPECT_TRUE(BuildLcpArray(text, {}).empty());
  int passes = -1;
  EXPECT_TRUE(ByPrefixDoubling(text, &passes).empty());
  EXPECT_EQ(passes, 0);
}

// The length check comes before any character is read, so a text of the forbidden length
// can be mapped without being backed by memory.
TEST(SuffixArray, TextOfTwoToTheThirtyOneMinusOneCharactersIsTooLong) {
  const size_t length = suffix_array::induced_sort::kMaxLength;
  ASSERT_EQ(length, (size_t{1} << 31) - 1);
  void* pages =
      mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  const std::string_view text(static_cast<const char*>(pages), length);
  try {
    BuildSuffixArray(text);
    ADD_FAILURE() << "no error for a text of " << length << " characters";
  } catch (const std::length_error& error) {
    EXPECT_STREQ(error.what(), "suffix array: a text of 2147483647 characters is too long");
  }
  munmap(pages, length);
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
    ASSERT_EQ(InducedSort(text), expected);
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
    ASSERT_EQ(InducedSort(text), expected);
    ASSERT_EQ(ByPrefixDoubling(text), expected);
  }
}

// The induced sort takes any byte value, codes 128..255 included (prefix doubling is only
// defined up to 127); a view compares its characters as unsigned, as the sort does.
TEST(SuffixArray, InducedSortEqualsNaiveSortOverHighByteValues) {
  std::mt19937 rng(255);
  for (int round = 0; round < 200; ++round) {
    // Codes 2..253, from a few letters or many, low or high; the last is 0 or 255.
    const int low = rng() % 2 ? 2 : 128;
    const int letters = round % 3 == 0 ? 3 : 126;
    std::string text;
    for (size_t i = 0, len = 1 + rng() % 300; i < len; ++i) {
      text += static_cast<char>(low + rng() % letters);
    }
    text += rng() % 2 ? '\xff' : '\0';
    SCOPED_TRACE(testing::PrintToString(text));
    ASSERT_EQ(InducedSort(text), NaiveSuffixArray(text));
    ASSERT_EQ(LcpOf(text), NaiveLcp(text, NaiveSuffixArray(text)));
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
    ASSERT_EQ(InducedSort(text), ByPrefixDoubling(text));
  }
}

TEST(LCP, EqualsNaiveComparisonOfNeighbours) {
  for (const std::string& text : JoinedTexts()) {
    SCOPED_TRACE(text);
    const std::vector<int64_t> lcp = LcpOf(text);
    ASSERT_EQ(lcp.size(), text.size() - 1);
    ASSERT_EQ(lcp, NaiveLcp(text, NaiveSuffixArray(text)));
  }
}

// The array is built in chunks of a million positions when threads share it: over texts of
// several chunks, long repeats crossing their borders among them, every thread count gives
// the array of one thread, which equals direct comparison of the neighbours.
TEST(LCP, IsTheSameForAnyNumberOfThreads) {
  std::mt19937 rng(7);
  const std::string tandem = Tandem(rng, 2000, 1'300'000);
  const std::vector<std::pair<const char*, std::string>> texts = {
      {"random", Join(RandomDna(rng, 1'300'000), RandomDna(rng, 1'300'000))},
      {"tandem2000 against a mutated copy", Join(tandem, Mutated(rng, tandem, 3000))},
  };
  for (const auto& [name, text] : texts) {
    SCOPED_TRACE(name);
    const std::vector<uint32_t> suf_arr = BuildSuffixArray(text);
    const std::vector<uint32_t> one = BuildLcpArray(text, suf_arr, 1);
    for (const int threads : {3, 8}) ASSERT_EQ(BuildLcpArray(text, suf_arr, threads), one);
    for (size_t r = 0; r + 1 < suf_arr.size(); r += 997) {
      ASSERT_EQ(one[r], suffix_array::CommonPrefixLength(text, suf_arr[r], suf_arr[r + 1], 0));
    }
  }
}

// The capped array against a naive twin: the neighbours' common prefix, stopped at the first
// N, over joined texts with N runs at the ends, in the middle and at the same place in both
// sequences; a text without N keeps its array exactly.
TEST(LCP, CappedAtNEqualsNaiveComparisonStoppingAtN) {
  std::mt19937 rng(17);
  std::vector<std::string> texts = {"N$N#", "NNNN$NNNN#", "ACGTNACGT$ACGTNACGT#", "ACGT$ACGT#"};
  for (int k = 0; k < 60; ++k) {
    std::string first = RandomDna(rng, 1 + rng() % 200);
    std::string second = k % 2 == 0 ? first : RandomDna(rng, 1 + rng() % 200);
    for (std::string* sequence : {&first, &second}) {
      const size_t runs = rng() % 4;
      for (size_t r = 0; r < runs; ++r) {
        const size_t at = rng() % sequence->size();
        const size_t length = 1 + rng() % 12;
        sequence->replace(at, std::min(length, sequence->size() - at), std::string(length, 'N'));
      }
    }
    if (k % 3 == 0) first = "NN" + first + "N";
    texts.push_back(first + "$" + second + "#");
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::vector<uint32_t> order = BuildSuffixArray(text);
    std::vector<uint32_t> lcp = BuildLcpArray(text, order);
    const std::vector<uint32_t> uncapped = lcp;
    suffix_array::CapLcpAtN(text, order, lcp);
    std::vector<int64_t> expected;
    for (size_t r = 0; r + 1 < order.size(); ++r) {
      int64_t len = 0;
      while (text[order[r] + len] == text[order[r + 1] + len] && text[order[r] + len] != 'N') ++len;
      expected.push_back(len);
    }
    ASSERT_EQ(Widened(lcp), expected);
    if (text.find('N') == std::string::npos) {
      ASSERT_EQ(lcp, uncapped);
    }
  }
}

// Both arrays depend on the characters of the view alone: a view into the middle of a longer
// buffer, and one whose storage ends with its last character (no terminator to lean on; the
// sanitizer build reports any read past it), give the arrays of the text as a string.
TEST(SuffixArray, ArraysOfAViewAreThoseOfItsCharactersAlone) {
  for (const std::string& text : JoinedTexts()) {
    SCOPED_TRACE(text);
    const std::vector<uint32_t> suf_arr = BuildSuffixArray(text);
    const std::vector<uint32_t> lcp = BuildLcpArray(text, suf_arr);

    // The surrounding characters continue the text, so a read outside it would change matches.
    const std::string padded = text + text + text;
    const std::string_view middle = std::string_view(padded).substr(text.size(), text.size());
    ASSERT_EQ(BuildSuffixArray(middle), suf_arr);
    ASSERT_EQ(BuildLcpArray(middle, suf_arr), lcp);
    int passes = 0;
    ASSERT_EQ(BuildSuffixArrayByPrefixDoubling(middle, passes), suf_arr);

    const std::unique_ptr<char[]> exact(new char[text.size()]);
    std::copy(text.begin(), text.end(), exact.get());
    const std::string_view unterminated(exact.get(), text.size());
    ASSERT_EQ(BuildSuffixArray(unterminated), suf_arr);
    ASSERT_EQ(BuildLcpArray(unterminated, suf_arr), lcp);
    ASSERT_EQ(BuildSuffixArrayByPrefixDoubling(unterminated, passes), suf_arr);
  }
}

// Texts long enough for the default sharing (its shortest shared level is 65536 characters):
// every thread count gives the array of one thread, which equals prefix doubling, and the
// character before each of its suffixes.
TEST(SuffixArray, IsTheSameForAnyNumberOfThreads) {
  std::mt19937 rng(3);
  const size_t half = 150'000;
  const std::string tandem = Tandem(rng, 171, half);
  std::string with_n = RandomDna(rng, half);
  for (size_t at = 0; at + 500 < with_n.size(); at += 20'000) with_n.replace(at, 300, 300, 'N');
  const std::vector<std::pair<const char*, std::string>> texts = {
      {"random", Join(RandomDna(rng, half), RandomDna(rng, half))},
      {"tandem171 against a mutated copy", Join(tandem, Mutated(rng, tandem, 300))},
      {"runs of one letter", Join(std::string(half, 'C'), std::string(half - 3, 'C'))},
      {"runs of N", Join(with_n, Mutated(rng, with_n, 50))},
  };
  for (const auto& [name, text] : texts) {
    SCOPED_TRACE(name);
    const std::vector<uint32_t> one = BuildSuffixArray(text, 1);
    int passes = 0;
    ASSERT_EQ(one, BuildSuffixArrayByPrefixDoubling(text, passes));
    std::string expected_bwt;
    for (const uint32_t p : one) expected_bwt += p > 0 ? text[p - 1] : '\0';
    for (const int threads : {1, 2, 3, 8}) {
      std::string bwt;
      ASSERT_EQ(BuildSuffixArray(text, threads, &bwt), one);
      ASSERT_EQ(bwt, expected_bwt) << threads << " threads";
    }
  }
}

}  // namespace
