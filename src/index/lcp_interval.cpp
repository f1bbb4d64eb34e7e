/*
 * Steps both window ends rightwards only, updating frequencies and LCP queue together, so the
 * queue holds one value fewer than the window has indices.
 */
#include "index/lcp_interval.hpp"

#include "common/verify.hpp"

namespace corvane {

LCPInterval::LCPInterval(const Array& lcp, const Array& suf_arr, int64_t fst_len, int64_t start)
    : lcp(lcp),
      suf_arr(suf_arr),
      fst_len(fst_len),
      left(start),
      right(start),
      min_queue(lcp, start) {
  if (start < static_cast<int64_t>(suf_arr.size())) Count(start, +1);
}

void LCPInterval::ExtendRight() {
  // With one LCP value fewer than suffixes, this also keeps right + 1 inside suf_arr.
  VERIFY(right < static_cast<int64_t>(lcp.size()));
  Count(right + 1, +1);
  min_queue.PushBack();
  ++right;
}

void LCPInterval::TrimLeft() {
  // clang-format off
  VERIFY(left!=right);
  // clang-format on
  Count(left, -1);
  min_queue.PopFront();
  ++left;
}

void LCPInterval::Count(int64_t index, int64_t delta) {
  // With fst_len 5, position 5 counts as first and 6 as second.
  if (int64_t{suf_arr[index]} > fst_len) {
    snd_freq += delta;
  } else {
    fst_freq += delta;
  }
}

}  // namespace corvane
