/*
 * Checks a sliding window over the suffix array of two joined sequences, "first$second#", where
 * the window reports how many of its suffixes start in each sequence and the shortest prefix they
 * all share. Fixed cases pin down known values, a random test recomputes every window by brute
 * force, and death tests cover the calls that abort. A window starts on index 0 alone and moves by
 * ExtendRight followed by TrimLeft.
 */
#include "index/lcp_interval.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "index/suffix_array.hpp"

namespace {

using corvane::LCPInterval;

// Members initialise in declaration order, and each array is built from those above it, so text,
// suf_arr and lcp must stay in this order.
struct Indexed {
  explicit Indexed(std::string joined)
      : text(std::move(joined)),
        suf_arr(suffix_array::BuildSuffixArray(text)),
        lcp(suffix_array::BuildLcpArray(text, suf_arr)) {}
  std::string text;
  LCPInterval::Array suf_arr;
  LCPInterval::Array lcp;
};

TEST(LCPInterval, SlidesOverTheSameSequenceTwice) {
  const Indexed indexed("ACGT$ACGT#");
  LCPInterval window(indexed.lcp, indexed.suf_arr, 4);
  window.ExtendRight();
  // Indices 0..1: "#" is second, "$..." (position 4 = fst_len) is first.
  EXPECT_EQ(window.GetFstFreq(), 1);
  EXPECT_EQ(window.GetSndFreq(), 1);
  EXPECT_EQ(window.GetMin(), 0);
  for (int step = 0; step < 2; ++step) {
    // Extending before trimming keeps at least two indices in the window at every step.
    window.ExtendRight();
    window.TrimLeft();
  }
  // Indices 2..3: ACGT# and ACGT$ACGT#.
  EXPECT_EQ(window.GetFstFreq(), 1);
  EXPECT_EQ(window.GetSndFreq(), 1);
  EXPECT_EQ(window.GetMin(), 4);
}

int64_t SharedPrefix(const std::string& text, int64_t a, int64_t b) {
  int64_t len = 0;
  while (a + len < static_cast<int64_t>(text.size()) &&
         b + len < static_cast<int64_t>(text.size()) && text[a + len] == text[b + len]) {
    ++len;
  }
  return len;
}

TEST(LCPInterval, MatchesDirectCountsAndSharedPrefixOfEveryWindow) {
  std::mt19937 rng(11);
  for (int round = 0; round < 40; ++round) {
    std::string first;
    std::string second;
    const int alphabet = 1 + rng() % 4;
    for (unsigned i = 0, len = rng() % 40; i < len; ++i) first += "ACGT"[rng() % alphabet];
    for (unsigned i = 0, len = rng() % 40; i < len; ++i) second += "ACGT"[rng() % alphabet];
    const Indexed indexed(first + "$" + second + "#");
    const int64_t n = static_cast<int64_t>(indexed.suf_arr.size());
    const int64_t fst_len = static_cast<int64_t>(first.size());
    // Widths start at 2 because a single index has no minimum; even two empty sequences give "$#",
    // so n is at least 2.
    for (int64_t w = 2; w <= std::min<int64_t>(n, 8); ++w) {
      LCPInterval window(indexed.lcp, indexed.suf_arr, fst_len);
      for (int64_t k = 1; k < w; ++k) window.ExtendRight();
      for (int64_t left = 0;; ++left) {
        int64_t fst_freq = 0;
        // A suffix compared with itself yields its full length, an upper bound that the loop
        // lowers.
        int64_t shared = SharedPrefix(indexed.text, indexed.suf_arr[left], indexed.suf_arr[left]);
        for (int64_t r = left; r < left + w; ++r) {
          // Position fst_len holds "$", which counts towards the first sequence, hence <=.
          fst_freq += indexed.suf_arr[r] <= fst_len ? 1 : 0;
          shared = std::min(shared,
                            SharedPrefix(indexed.text, indexed.suf_arr[left], indexed.suf_arr[r]));
        }
        ASSERT_EQ(window.GetMin(), shared) << indexed.text << " w " << w << " left " << left;
        ASSERT_EQ(window.GetFstFreq(), fst_freq) << indexed.text << " w " << w << " left " << left;
        ASSERT_EQ(window.GetSndFreq(), w - fst_freq);
        // Stop before extending, since ExtendRight aborts at the last index.
        if (left + w == n) break;
        window.ExtendRight();
        window.TrimLeft();
      }
    }
  }
}

TEST(LCPIntervalDeathTest, MinimumOfASingleIndex) {
  const Indexed indexed("AC$A#");
  LCPInterval window(indexed.lcp, indexed.suf_arr, 2);
  EXPECT_DEATH(window.GetMin(), "count > 0");
}

TEST(LCPIntervalDeathTest, ExtendPastTheLastIndex) {
  const Indexed indexed("AC$A#");
  LCPInterval window(indexed.lcp, indexed.suf_arr, 2);
  // Five suffixes have four neighbouring pairs, so four calls reach index 4 and a fifth has no LCP
  // entry left.
  for (int k = 0; k < 4; ++k) window.ExtendRight();
  EXPECT_DEATH(window.ExtendRight(), "right < static_cast<int64_t>\\(lcp\\.size\\(\\)\\)");
}

TEST(LCPIntervalDeathTest, TrimTheOnlyIndex) {
  const Indexed indexed("AC$A#");
  LCPInterval window(indexed.lcp, indexed.suf_arr, 2);
  EXPECT_DEATH(window.TrimLeft(), "left!=right");
}

}  // namespace
