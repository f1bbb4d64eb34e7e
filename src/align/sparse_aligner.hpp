// Turns the anchors of one alignment task into a complete alignment: the best co-linear
// chain of non-overlapping anchors is widened by exact matches and written as match runs
// separated by D-then-I gaps.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "align/cigar.hpp"
#include "anchors/anchor.hpp"
#include "common/logging.hpp"

namespace corvane {

/// The chain chosen among a list of anchors: indices into that list, ascending, and its score.
struct AnchorChain {
  std::vector<int> indices;
  double max_score = 0;
};

/// Best-scoring chain over `anchors` sorted by operator<, where a link requires the earlier
/// anchor to end at or before the later one's start in both sequences. Quadratic time; the
/// reference that ChainAnchors is tested against.
/// Ties: among equal predecessors the last in order wins; among equal maximal chains the one
/// ending first. No anchors give an empty chain with score 0.
AnchorChain ChainAnchorsQuadratic(const std::vector<MinFreqInterval>& anchors);

/// The result of ChainAnchorsQuadratic, bit for bit (chain, ties and max_score, rounding of
/// the score sums included), in O(N log N) time and linear memory. Requires sorted anchors of
/// length at least 1. Each earlier chain whose score differs from the best but rounds to the
/// same sum costs an extra O(log N).
AnchorChain ChainAnchors(const std::vector<MinFreqInterval>& anchors);

/// The alignment of `fst` and `snd` through `chain`, co-linear anchors that do not overlap in
/// either text, each widened by exact matches up to its neighbours, with a deletion then an
/// insertion between consecutive match runs. Checked against both texts.
Cigar CigarOfChain(std::vector<MinFreqInterval> chain, std::string_view fst, std::string_view snd);

class SparseAligner {
 public:
  explicit SparseAligner(logging::Logger& logger) : logger(logger) {}

  /// Aligns target `fst` with query `snd` through `anchors`, sorted as AnchorsOf sorts them
  /// (coordinates relative to the two texts, each an exact shared segment). The result, of
  /// M, I and D runs only, has been checked against both texts.
  Cigar Align(const std::vector<MinFreqInterval>& anchors, std::string_view fst,
              std::string_view snd);

 private:
  std::vector<MinFreqInterval> GetAlignmentVec(const std::vector<MinFreqInterval>& vec);

  logging::Logger& logger;
};

}  // namespace corvane
