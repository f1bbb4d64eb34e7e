#include "index/induced_sort.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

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

template <class Char>
std::vector<uint32_t> InducedOrder(const std::vector<Char>& text, uint32_t alphabet) {
  // One guard entry on each side catches writes outside sa[0..n).
  constexpr uint32_t kGuard = 0xdeadbeef;
  std::vector<uint32_t> sa(text.size() + 2, kGuard);
  SortSuffixes(text.data(), static_cast<uint32_t>(text.size()), alphabet, sa.data() + 1);
  EXPECT_EQ(sa.front(), kGuard);
  EXPECT_EQ(sa.back(), kGuard);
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

}  // namespace
