// One level of refinement as values: the gap blocks of an alignment (adjacent deletion and
// insertion runs between anchored regions), each aligned on its own, and the next level's
// alignment stitched from their results in left-to-right order. Blocks of one level depend
// on nothing but their own substrings, so they may be aligned in any order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "align/cigar.hpp"
#include "common/logging.hpp"

namespace corvane {

/// `len1` characters of the first sequence from `st1` and `len2` of the second from `st2`,
/// held by the fragments `fragment` and `fragment + 1` (one D, one I) of the level's Cigar.
struct GapBlock {
  int64_t st1;
  int64_t len1;
  int64_t st2;
  int64_t len2;
  size_t fragment;
};

/// The gap blocks of `cigar`, which aligns the block starting at `st1` and `st2`: every
/// adjacent D and I pair (either order) whose shorter side is at least 2, left to right; a
/// fragment belongs to one block at most (the first pair that claims it).
std::vector<GapBlock> GapBlocksOf(const Cigar& cigar, int64_t st1, int64_t st2);

/// An alignment and the gap blocks left in it.
struct RefinementLevel {
  Cigar cigar;
  std::vector<GapBlock> blocks;
};

/// `level.cigar` with the two fragments of every block replaced by `results[i]` as they are
/// (unmerged), and the gap blocks of each result of more than two fragments, in order.
/// Requires one result per block, each aligning its block.
RefinementLevel Stitch(const RefinementLevel& level, const std::vector<Cigar>& results);

/// Which square blocks AssignMismatches resolves: all of them, or (only_supported) those up
/// to always_up_to columns and longer ones whose equal columns exceed the quarter expected of
/// unrelated sequence by min_sigmas standard deviations; the others stay a deletion and an
/// insertion, since nothing shows that their columns belong together.
struct SquareBlockRule {
  bool only_supported = false;
  int64_t always_up_to = 16;
  double min_sigmas = 4.0;
};

/// `cigar` with every adjacent I and D run of equal length (either order) that `rule` admits
/// replaced by maximal runs of M and X; logs at trace level how many such square blocks of
/// each length were resolved, by ascending length. Checks the result against `first` and
/// `second`.
Cigar AssignMismatches(const Cigar& cigar, std::string_view first, std::string_view second,
                       logging::Logger& logger, const SquareBlockRule& rule = {});

}  // namespace corvane
