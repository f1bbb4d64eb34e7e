// Chaining that pays for leaving the diagonal: a chain of co-linear, non-overlapping anchors
// scores the weights of its anchors minus, for every link, a cost that grows with the
// shift between the two anchors' diagonals, so that a jump across copies of a repeat is
// taken only where the anchors on the far diagonal pay for it.
#pragma once

#include <cstdint>
#include <vector>

#include "align/sparse_aligner.hpp"
#include "anchors/anchor.hpp"

namespace corvane {

/// The chain objective. An anchor of length len occurring f and s times weighs
/// len / (f * s)^frequency_exponent. Linking anchor j to a later anchor i, with dx and dy the
/// distances from j's end to i's start in each sequence and g = |dx - dy| the shift of
/// diagonal, costs per_link + per_shift * g + log_weight * log2(1 + g)
/// + per_base_along * min(dx, dy).
struct GapCost {
  double frequency_exponent = 0.5;
  double per_link = 0.0;
  double per_shift = 0.05;
  double log_weight = 2.0;
  double per_base_along = 0.0;
};

/// Weight of one anchor under the objective.
double AnchorWeight(const MinFreqInterval& anchor, const GapCost& cost);
/// Cost of linking `earlier` to `later`; requires CanLink(earlier, later).
double LinkCost(const MinFreqInterval& earlier, const MinFreqInterval& later, const GapCost& cost);
/// `earlier` ends at or before the start of `later` in both sequences.
bool CanLink(const MinFreqInterval& earlier, const MinFreqInterval& later);

/// Which earlier anchors ChainWithGapCost considers as predecessors of an anchor: those that
/// start at most max_distance before it in the first sequence, at most max_predecessors of
/// them (the nearest in sorted order), and in any case the latest few anchors of its own and
/// the neighbouring diagonal bands, so that a chain can continue along its diagonal across
/// a stretch without anchors.
struct ChainBounds {
  int64_t max_distance = 20000;
  int max_predecessors = 1000;
};

/// Best chain over `anchors` sorted by operator<, predecessors bounded by `bounds` (a
/// heuristic: it equals the exact pass whenever the best predecessor lies within the bounds).
/// Ties: the nearest predecessor wins; among equal chains the one ending first. The work is
/// shared among `threads` threads; the chain is the same for any number.
AnchorChain ChainWithGapCost(const std::vector<MinFreqInterval>& anchors, const GapCost& cost,
                             const ChainBounds& bounds, int threads = 1);

/// The same objective over every earlier anchor: exact, quadratic; the reference the bounded
/// pass is measured against.
AnchorChain ChainWithGapCostQuadratic(const std::vector<MinFreqInterval>& anchors,
                                      const GapCost& cost);

}  // namespace corvane
