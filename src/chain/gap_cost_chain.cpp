#include "chain/gap_cost_chain.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_map>

#include "common/verify.hpp"

namespace corvane {

namespace {

// log2(1 + shift), from a table for the shifts that links mostly have.
double Log2OnePlus(int64_t shift) {
  constexpr int64_t kTableSize = int64_t{1} << 16;
  static const std::vector<double> table = [] {
    std::vector<double> values(kTableSize);
    for (int64_t g = 0; g < kTableSize; ++g) values[g] = std::log2(1.0 + static_cast<double>(g));
    return values;
  }();
  return shift < kTableSize ? table[shift] : std::log2(1.0 + static_cast<double>(shift));
}

// The link cost from its linear part per_link + per_shift * shift, summed in the same order
// wherever it is computed, so that leaving out the non-negative later terms gives a lower
// bound that rounding cannot break.
double LinkCostOf(double linear, int64_t shift, int64_t along, const GapCost& cost) {
  return linear + cost.log_weight * Log2OnePlus(shift) +
         cost.per_base_along * static_cast<double>(along);
}

// Width of the diagonal bands, and how many of a band's latest anchors stay candidates.
constexpr int64_t kBandWidth = 32;
constexpr size_t kPerBand = 4;
// Consecutive anchors whose best score is kept together (see ChainWithGapCost).
constexpr int kScoreBlock = 32;

int64_t Diagonal(const MinFreqInterval& anchor) {
  return int64_t{anchor.snd_coord} - anchor.fst_coord;
}

int64_t Band(const MinFreqInterval& anchor) {
  const int64_t diagonal = Diagonal(anchor);
  return diagonal >= 0 ? diagonal / kBandWidth : -((-diagonal + kBandWidth - 1) / kBandWidth);
}

std::array<int, kPerBand> MakeEmptyBand() {
  std::array<int, kPerBand> empty;
  empty.fill(-1);
  return empty;
}

AnchorChain TraceBack(const std::vector<double>& scores, const std::vector<int>& backtracks,
                      int best) {
  AnchorChain chain;
  chain.max_score = scores[best];
  for (int idx = best; idx != -1; idx = backtracks[idx]) chain.indices.push_back(idx);
  std::reverse(chain.indices.begin(), chain.indices.end());
  return chain;
}

// Best chain over `anchors` with predecessors of i taken from [first_predecessor(i), i).
template <class FirstPredecessor>
AnchorChain Chain(const std::vector<MinFreqInterval>& anchors, const GapCost& cost,
                  FirstPredecessor first_predecessor) {
  if (anchors.empty()) return {};
  const int size = static_cast<int>(anchors.size());
  std::vector<double> scores(size);
  std::vector<int> backtracks(size, -1);
  int best = 0;
  for (int i = 0; i < size; ++i) {
    const MinFreqInterval& anchor = anchors[i];
    double score = AnchorWeight(anchor, cost);
    const double own = score;
    int backtrack = -1;
    // Scanning downwards with a strict comparison keeps the nearest of equal predecessors.
    for (int j = i - 1; j >= first_predecessor(i); --j) {
      if (!CanLink(anchors[j], anchor)) continue;
      const double linked = scores[j] + own - LinkCost(anchors[j], anchor, cost);
      if (linked > score) {
        score = linked;
        backtrack = j;
      }
    }
    scores[i] = score;
    backtracks[i] = backtrack;
    if (score > scores[best]) best = i;
  }
  return TraceBack(scores, backtracks, best);
}

}  // namespace

double AnchorWeight(const MinFreqInterval& anchor, const GapCost& cost) {
  const double occurrences =
      static_cast<double>(anchor.fst_freq) * static_cast<double>(anchor.snd_freq);
  return static_cast<double>(anchor.len) / std::pow(occurrences, cost.frequency_exponent);
}

bool CanLink(const MinFreqInterval& earlier, const MinFreqInterval& later) {
  return int64_t{later.fst_coord} >= int64_t{earlier.fst_coord} + earlier.len &&
         int64_t{later.snd_coord} >= int64_t{earlier.snd_coord} + earlier.len;
}

double LinkCost(const MinFreqInterval& earlier, const MinFreqInterval& later, const GapCost& cost) {
  const int64_t dx = int64_t{later.fst_coord} - earlier.fst_coord - earlier.len;
  const int64_t dy = int64_t{later.snd_coord} - earlier.snd_coord - earlier.len;
  VERIFY(dx >= 0 && dy >= 0);
  const int64_t shift = std::llabs(dx - dy);
  return LinkCostOf(cost.per_link + cost.per_shift * static_cast<double>(shift), shift,
                    std::min(dx, dy), cost);
}

AnchorChain ChainWithGapCost(const std::vector<MinFreqInterval>& anchors, const GapCost& cost,
                             const ChainBounds& bounds) {
  VERIFY(bounds.max_predecessors >= 0 && bounds.max_distance >= 0);
  VERIFY(cost.per_link >= 0 && cost.per_shift >= 0 && cost.log_weight >= 0 &&
         cost.per_base_along >= 0);
  if (anchors.empty()) return {};
  const int size = static_cast<int>(anchors.size());
  std::vector<double> scores(size);
  std::vector<int> backtracks(size, -1);
  // The best score among the anchors of each block of kScoreBlock consecutive ones seen so
  // far, for passing over whole blocks of predecessors.
  std::vector<double> block_best(size / kScoreBlock + 1, -std::numeric_limits<double>::infinity());
  // Where each anchor ends in either sequence, and its diagonal, beside the scores.
  std::vector<int32_t> first_ends(size);
  std::vector<int32_t> second_ends(size);
  std::vector<double> diagonals(size);
  for (int i = 0; i < size; ++i) {
    first_ends[i] = anchors[i].fst_coord + anchors[i].len;
    second_ends[i] = anchors[i].snd_coord + anchors[i].len;
    diagonals[i] = static_cast<double>(Diagonal(anchors[i]));
  }
  // The latest anchors of each diagonal band, so that a chain can continue along its
  // diagonal across any number of anchors of other diagonals in between.
  std::unordered_map<int64_t, std::array<int, kPerBand>> bands;
  int best = 0;
  int window_start = 0;
  for (int i = 0; i < size; ++i) {
    const MinFreqInterval& anchor = anchors[i];
    const double own = AnchorWeight(anchor, cost);
    double score = own;
    int backtrack = -1;
    const auto consider = [&](int j) {
      // Costs are never negative: a predecessor whose chain cannot beat the best link found
      // so far is passed over before its cost is computed, and so is one whose link costs
      // too much without the logarithmic term, the expensive part to evaluate.
      const double reachable = scores[j] + own;
      if (reachable < score) return;
      const MinFreqInterval& earlier = anchors[j];
      const int64_t dx = int64_t{anchor.fst_coord} - earlier.fst_coord - earlier.len;
      const int64_t dy = int64_t{anchor.snd_coord} - earlier.snd_coord - earlier.len;
      if (dx < 0 || dy < 0) return;
      const int64_t shift = std::llabs(dx - dy);
      const double linear = cost.per_link + cost.per_shift * static_cast<double>(shift);
      const double along = cost.per_base_along * static_cast<double>(std::min(dx, dy));
      if (reachable - (linear + along) < score) return;
      const double linked = reachable - LinkCostOf(linear, shift, std::min(dx, dy), cost);
      if (linked > score || (linked == score && backtrack != -1 && j > backtrack)) {
        score = linked;
        backtrack = j;
      }
    };
    // The predecessors: every anchor starting within max_distance before this one in the
    // first sequence, up to max_predecessors of them, and the latest anchors of the nearby
    // diagonal bands. The bands come first: a chain's best link is mostly along its own
    // diagonal, and once found it lets the scan pass over most other anchors unexamined (an
    // anchor seen twice changes nothing, since ties go to the nearest predecessor).
    while (int64_t{anchor.fst_coord} - anchors[window_start].fst_coord > bounds.max_distance) {
      ++window_start;
    }
    const int window_low = std::max(window_start, i - bounds.max_predecessors);
    const int64_t band = Band(anchor);
    for (int64_t b = band - 1; b <= band + 1; ++b) {
      const auto found = bands.find(b);
      if (found == bands.end()) continue;
      for (const int j : found->second) {
        if (j >= 0) consider(j);
      }
    }
    // The window goes block by block. A block whose best chain cannot beat the link found
    // is passed over; in the others, a first test without branches (one the compiler
    // vectorizes) keeps only the anchors that end before this one in both sequences and
    // whose chain minus the shift part of the cost could beat it (with a margin far above
    // any rounding error), and only those are considered in full.
    const int32_t fst = anchor.fst_coord;
    const int32_t snd = anchor.snd_coord;
    const double diagonal = diagonals[i];
    for (int block_low = window_low; block_low < i;) {
      const int block = block_low / kScoreBlock;
      const int block_end = std::min(i, (block + 1) * kScoreBlock);
      if (block_best[block] + own >= score) {
        const double threshold = score - own - 1e-9 * (1.0 + std::fabs(score) + own);
        const int count = block_end - block_low;
        const int32_t* const ends1 = first_ends.data() + block_low;
        const int32_t* const ends2 = second_ends.data() + block_low;
        const double* const chain = scores.data() + block_low;
        const double* const diag = diagonals.data() + block_low;
        int64_t may_link[kScoreBlock];
        for (int k = 0; k < count; ++k) {
          may_link[k] =
              static_cast<int64_t>(ends1[k] <= fst) & static_cast<int64_t>(ends2[k] <= snd) &
              static_cast<int64_t>(chain[k] - cost.per_shift * std::fabs(diagonal - diag[k]) >=
                                   threshold);
        }
        for (int k = 0; k < count; ++k) {
          if (may_link[k] != 0) consider(block_low + k);
        }
      }
      block_low = block_end;
    }
    scores[i] = score;
    backtracks[i] = backtrack;
    block_best[i / kScoreBlock] = std::max(block_best[i / kScoreBlock], score);
    if (score > scores[best]) best = i;
    std::array<int, kPerBand>& latest = bands.try_emplace(band, MakeEmptyBand()).first->second;
    std::rotate(latest.rbegin(), latest.rbegin() + 1, latest.rend());
    latest[0] = i;
  }
  return TraceBack(scores, backtracks, best);
}

AnchorChain ChainWithGapCostQuadratic(const std::vector<MinFreqInterval>& anchors,
                                      const GapCost& cost) {
  return Chain(anchors, cost, [](int) { return 0; });
}

}  // namespace corvane
