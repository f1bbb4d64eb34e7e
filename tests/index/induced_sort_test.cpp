#include "index/induced_sort.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using suffix_array::induced_sort::Parallelism;
using suffix_array::induced_sort::SortSuffixes;

// Sorts all suffixes by comparing them whole; a proper prefix comes first.
template <class Char>
std::vector<uint32_t> NaiveOrder(const std::vector<Char>& text) {
  std::vector<uint32_t> order(text.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return std::lexicographical_compare(text.begin() + a, text.end(), text.begin() + b, text.end());
  });
  return order;
}

// The character before each suffix of `order`, 0 before the one at position 0.
template <class Char>
std::vector<Char> CharactersBefore(const std::vector<Char>& text,
                                   const std::vector<uint32_t>& order) {
  std::vector<Char> before;
  for (const uint32_t p : order) before.push_back(p > 0 ? text[p - 1] : Char{0});
  return before;
}

// The transform the sort wrote beside `sa` (with a guard entry on each side, as `sa` has)
// agrees with the array it wrote.
template <class Char>
void ExpectTransformOf(const std::vector<Char>& text, const std::vector<uint32_t>& sa,
                       const std::vector<Char>& bwt, Char guard) {
  EXPECT_EQ(bwt.front(), guard);
  EXPECT_EQ(bwt.back(), guard);
  EXPECT_EQ(std::vector<Char>(bwt.begin() + 1, bwt.end() - 1),
            CharactersBefore(text, std::vector<uint32_t>(sa.begin() + 1, sa.end() - 1)));
}

// Sorted once without the transform and once with it: both arrays must be the same.
template <class Char>
std::vector<uint32_t> InducedOrder(const std::vector<Char>& text, uint32_t alphabet) {
  // One guard entry on each side catches writes outside sa[0..n).
  constexpr uint32_t kGuard = 0xdeadbeef;
  const auto n = static_cast<uint32_t>(text.size());
  std::vector<uint32_t> sa(text.size() + 2, kGuard);
  SortSuffixes(text.data(), n, alphabet, sa.data() + 1);
  EXPECT_EQ(sa.front(), kGuard);
  EXPECT_EQ(sa.back(), kGuard);
  std::vector<uint32_t> with_transform(text.size() + 2, kGuard);
  const auto guard = static_cast<Char>(alphabet > 1 ? alphabet - 1 : 7);
  std::vector<Char> bwt(text.size() + 2, guard);
  SortSuffixes(text.data(), n, alphabet, with_transform.data() + 1, bwt.data() + 1);
  EXPECT_EQ(with_transform, sa);
  ExpectTransformOf(text, with_transform, bwt, guard);
  return std::vector<uint32_t>(sa.begin() + 1, sa.end() - 1);
}

// The same with its passes cut into chunks of at least `block` entries on `threads` threads,
// every recursion level shared however short, and the transform beside it.
template <class Char>
std::vector<uint32_t> SharedOrder(const std::vector<Char>& text, uint32_t alphabet, int threads,
                                  uint32_t block) {
  Parallelism par;
  par.threads = threads;
  par.block = block;
  par.min_length = 0;
  constexpr uint32_t kGuard = 0xdeadbeef;
  std::vector<uint32_t> sa(text.size() + 2, kGuard);
  const auto guard = static_cast<Char>(alphabet > 1 ? alphabet - 1 : 7);
  std::vector<Char> bwt(text.size() + 2, guard);
  SortSuffixes(text.data(), static_cast<uint32_t>(text.size()), alphabet, sa.data() + 1, par,
               bwt.data() + 1);
  EXPECT_EQ(sa.front(), kGuard);
  EXPECT_EQ(sa.back(), kGuard);
  ExpectTransformOf(text, sa, bwt, guard);
  return std::vector<uint32_t>(sa.begin() + 1, sa.end() - 1);
}

std::vector<unsigned char> Bytes(const std::string& text) {
  return std::vector<unsigned char>(text.begin(), text.end());
}

// Any text is sorted, also one whose last character recurs or is not the smallest: the
// construction ends every text with a virtual smallest character of its own.
TEST(InducedSort, SortsHandPickedTextsWithoutTerminator) {
  for (const std::string text : {"", "a", "aa", "ba", "ab", "aaaaaaa", "banana", "abababab",
                                 "mississippi", "cabbage", "zyxwvu", "abcabcabcab"}) {
    SCOPED_TRACE(text);
    const std::vector<unsigned char> bytes = Bytes(text);
    EXPECT_EQ(InducedOrder(bytes, 256), NaiveOrder(bytes));
  }
}

TEST(InducedSort, SortsRandomByteTextsOverSmallAndFullAlphabets) {
  std::mt19937 rng(31);
  for (int round = 0; round < 400; ++round) {
    const uint32_t letters = round % 4 == 3 ? 256 : 1 + rng() % 4;
    std::vector<unsigned char> text(rng() % 200);
    for (unsigned char& c : text) c = static_cast<unsigned char>(rng() % letters);
    SCOPED_TRACE(testing::PrintToString(text));
    ASSERT_EQ(InducedOrder(text, 256), NaiveOrder(text));
  }
}

// Texts of 32-bit symbols are what the recursion sorts; periodic ones with sparse changes
// recurse again, and the alphabet may be as small as the largest symbol plus one.
TEST(InducedSort, SortsTextsOfWideSymbols) {
  std::mt19937 rng(5);
  for (int round = 0; round < 200; ++round) {
    const uint32_t alphabet = 1 + rng() % (round % 2 ? 1000 : 3);
    std::vector<uint32_t> unit(1 + rng() % 6);
    for (uint32_t& c : unit) c = rng() % alphabet;
    std::vector<uint32_t> text;
    const size_t len = rng() % 400;
    while (text.size() < len) text.insert(text.end(), unit.begin(), unit.end());
    for (int change = 0; change < 3 && !text.empty(); ++change)
      text[rng() % text.size()] = rng() % alphabet;
    const uint32_t used = text.empty() ? 1 : *std::max_element(text.begin(), text.end()) + 1;
    SCOPED_TRACE(testing::PrintToString(text));
    ASSERT_EQ(InducedOrder(text, used), NaiveOrder(text));
  }
}

// Shared passes cut the text, the sorted LMS positions and the slots of their names into
// chunks; each chunk reads across its borders (the suffix type and the next LMS position
// after it, the piece before its first rank). Texts whose LMS positions, runs and repeats
// straddle many borders, at chunks of 1, 3, 7 and 64 entries, on 1, 2, 3 and 8 threads,
// give the order of the naive sort.
struct SharedCase {
  const char* name;
  std::string text;
};

void PrintTo(const SharedCase& shared_case, std::ostream* os) {
  *os << shared_case.name;
}

std::string RandomText(std::mt19937& rng, size_t len, const std::string& letters) {
  std::string text;
  for (size_t i = 0; i < len; ++i) text += letters[rng() % letters.size()];
  return text;
}

std::string Repeated(const std::string& unit, size_t len) {
  std::string text;
  while (text.size() < len) text += unit;
  return text.substr(0, len);
}

std::vector<SharedCase> SharedCases() {
  std::mt19937 rng(2024);
  const std::string unit171 = RandomText(rng, 171, "ACGT");
  std::string tandem171 = Repeated(unit171, 1400);
  for (int s = 0; s < 6; ++s) tandem171[rng() % tandem171.size()] = "ACGT"[rng() % 4];
  std::string fibonacci = "A";
  for (std::string next = "AC"; next.size() < 1200;) {
    std::string longer = next + fibonacci;
    fibonacci = std::move(next);
    next = std::move(longer);
  }
  return {
      {"random DNA", RandomText(rng, 900, "ACGT") + "$" + RandomText(rng, 700, "ACGT") + "#"},
      {"long runs of one letter", std::string(500, 'A') + "$" + std::string(499, 'A') + "#"},
      {"runs of changing letters",
       Repeated("AAAAAAACCCGGGGGGGGGTT", 800) + "$" + Repeated("TTTTGGGGGGAAAAAAAAAAC", 600) + "#"},
      {"tandem repeat of a short unit", Repeated("ACG", 900) + "$" + Repeated("ACG", 850) + "#"},
      {"tandem repeat of a long unit", tandem171 + "$" + Repeated(unit171, 1300) + "#"},
      {"N and both separators",
       RandomText(rng, 600, "ACGTNNNNNN") + "$" + RandomText(rng, 600, "ACGTN") + "#"},
      {"Fibonacci word", fibonacci + "$" + fibonacci.substr(300) + "#"},
      {"tiny", "GCA$T#"},
  };
}

class SharedSort : public testing::TestWithParam<SharedCase> {};

TEST_P(SharedSort, EqualsNaiveSortForEveryThreadCountAndChunkLength) {
  const std::vector<unsigned char> text = Bytes(GetParam().text);
  const std::vector<uint32_t> expected = NaiveOrder(text);
  ASSERT_EQ(InducedOrder(text, 256), expected);
  for (const int threads : {1, 2, 3, 8}) {
    for (const uint32_t block : {1, 3, 7, 64}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, chunks of " << block);
      ASSERT_EQ(SharedOrder(text, 256, threads, block), expected);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, SharedSort, testing::ValuesIn(SharedCases()),
                         [](const testing::TestParamInfo<SharedCase>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// Texts of wide symbols over alphabets from 2 to several thousand: the recursion's texts,
// whose counts take a table per chunk only when the alphabet is small against the text.
TEST(SharedSortOfWideSymbols, EqualsNaiveSortOnSeveralThreads) {
  std::mt19937 rng(11);
  for (int round = 0; round < 60; ++round) {
    const uint32_t alphabet = round % 3 == 0 ? 5000 : 2 + rng() % 6;
    std::vector<uint32_t> unit(1 + rng() % 9);
    for (uint32_t& c : unit) c = rng() % alphabet;
    std::vector<uint32_t> text;
    while (text.size() < 600) text.insert(text.end(), unit.begin(), unit.end());
    for (int change = 0; change < 4; ++change) text[rng() % text.size()] = rng() % alphabet;
    SCOPED_TRACE(testing::PrintToString(text));
    const std::vector<uint32_t> expected = NaiveOrder(text);
    for (const int threads : {2, 3, 8}) {
      ASSERT_EQ(SharedOrder(text, alphabet, threads, 1 + rng() % 40), expected);
    }
  }
}

}  // namespace
