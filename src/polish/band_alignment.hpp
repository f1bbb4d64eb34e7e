// Alignment restricted to a set of diagonal bands, with gaps of any length between them: the
// exact optimum, under a gap-affine 2-piece scoring, of every alignment whose
// match and mismatch columns lie in the bands. A window around a copy-number change of a
// long repeat needs only the diagonals on either side of it, so this costs the window's
// length times the bands' width, however long the indel is.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "align/cigar.hpp"
#include "polish/scoring.hpp"

namespace corvane {

/// Diagonals lo..hi (inclusive), a diagonal being j - i for position i of the first sequence
/// and j of the second.
struct DiagonalBand {
  int64_t lo;
  int64_t hi;
};

/// The union of [d - half_width, d + half_width] over the diagonals `visited`, as disjoint,
/// non-adjacent bands in increasing order.
std::vector<DiagonalBand> BandsAround(std::vector<int64_t> visited, int64_t half_width);

/// The cheapest alignment of `first` against `second` under `scoring` whose cells lie in
/// `bands`, except that a gap may cross from one band to another (costing gap_open2 plus
/// gap_extend2 times its length). Requires both gap openings of `scoring` above zero, and
/// `bands` as BandsAround gives them, holding diagonal 0 and diagonal |second| - |first|.
/// Empty when the bands hold more than `max_cells` cells. With `jumps`, long gaps between
/// bands only where it allows them: (*jumps)[from][to] for band indices.
Cigar AlignInBands(std::string_view first, std::string_view second,
                   const std::vector<DiagonalBand>& bands, const Scoring& scoring,
                   int64_t max_cells, const std::vector<std::vector<bool>>* jumps = nullptr);

/// The jumps a path through `path`'s diagonals, in that order, makes between `bands` (which
/// must hold every one of them): an alignment in the bands restricted to them moves the
/// path's long gaps but cannot cancel one against another.
std::vector<std::vector<bool>> JumpsAlong(const std::vector<DiagonalBand>& bands,
                                          const std::vector<int64_t>& path);

}  // namespace corvane
