// The polishing's scoring: gap-affine with two pieces, so that one long gap costs far less
// than many short ones. A match costs nothing; the defaults are the benchmark's scoring (that
// of wfa_compare_2), under which the suite reports every aligner's cost.
#pragma once

#include <algorithm>
#include <cstdint>

namespace corvane {

struct Scoring {
  int64_t mismatch = 4;
  /// A gap of n characters costs min(gap_open1 + gap_extend1 * n, gap_open2 + gap_extend2 * n).
  int64_t gap_open1 = 6;
  int64_t gap_extend1 = 2;
  int64_t gap_open2 = 12;
  int64_t gap_extend2 = 1;

  int64_t Gap(int64_t length) const {
    return std::min(gap_open1 + gap_extend1 * length, gap_open2 + gap_extend2 * length);
  }
};

}  // namespace corvane
