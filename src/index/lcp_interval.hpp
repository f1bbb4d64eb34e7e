// A window of consecutive suffix-array indices with the length of the prefix all its
// suffixes share and how many of them start in the first and in the second sequence;
// each step (widen at the right, trim at the left) costs amortised O(1).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "index/min_queue.hpp"

namespace corvane {

class LCPInterval {
 public:
  using Array = std::vector<uint32_t>;

  /// The window holding index `start` only, over a suffix array and its LCP array. A suffix
  /// starting at a position <= `fst_len` (the "$" included) counts as first, a later one as
  /// second. Both arrays must outlive it.
  LCPInterval(const Array& lcp, const Array& suf_arr, int64_t fst_len, int64_t start = 0);
  LCPInterval(const LCPInterval&) = delete;
  LCPInterval& operator=(const LCPInterval&) = delete;

  /// Adds index right + 1; the window must not yet end at the last index.
  void ExtendRight();
  /// Removes index left; the window must hold at least two indices.
  void TrimLeft();
  /// Length of the prefix shared by every suffix of the window (at least two indices).
  int64_t GetMin() const { return min_queue.GetMin(); }
  int64_t GetFstFreq() const { return fst_freq; }
  int64_t GetSndFreq() const { return snd_freq; }

 private:
  void Count(int64_t index, int64_t delta);

  const Array& lcp;
  const Array& suf_arr;
  const int64_t fst_len;
  int64_t left;
  int64_t right;
  int64_t fst_freq = 0;
  int64_t snd_freq = 0;
  // Minimum of lcp[left] .. lcp[right - 1], the values between neighbours of the window.
  min_queue::MinQueue<Array, std::less<uint32_t>> min_queue;
};

}  // namespace corvane
