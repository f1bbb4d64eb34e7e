#include "chain/gap_cost_chain.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>

#include "common/parallel.hpp"
#include "common/verify.hpp"

namespace corvane {

namespace {

// log2(1 + shift) for the shifts that links mostly have, made once when the program starts
// (a table local to the function would be checked for that on every call).
constexpr int64_t kLogTableSize = int64_t{1} << 16;
const std::vector<double> kLog2OnePlusTable = [] {
  std::vector<double> values(kLogTableSize);
  for (int64_t g = 0; g < kLogTableSize; ++g) values[g] = std::log2(1.0 + static_cast<double>(g));
  return values;
}();

// log2(1 + shift), from the table where it holds the shift.
double Log2OnePlus(int64_t shift) {
  return shift < kLogTableSize ? kLog2OnePlusTable[shift]
                               : std::log2(1.0 + static_cast<double>(shift));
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
// Consecutive anchors whose best score is kept together (see BoundedChainer::ScanWindow).
constexpr int kScoreBlock = 32;
// Shared among threads, the chaining of at least kSharedChaining anchors lets the helpers
// take anchors up to kLead beyond the settled ones, kClaim at a time.
constexpr int kSharedChaining = 2048;
constexpr int kLead = 128;
constexpr int kClaim = 16;
// How far ahead the settler asks for the memory it will read.
constexpr int kPrefetchAhead = 8;

int64_t Diagonal(const MinFreqInterval& anchor) {
  return int64_t{anchor.snd_coord} - anchor.fst_coord;
}

int64_t BandOf(const MinFreqInterval& anchor) {
  const int64_t diagonal = Diagonal(anchor);
  return diagonal >= 0 ? diagonal / kBandWidth : -((-diagonal + kBandWidth - 1) / kBandWidth);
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

// The best link found so far for one anchor: the score of the best chain ending in it and
// the anchor before it there (-1: the chain starts with it).
struct Link {
  double score;
  int predecessor;
};

// The tables of the bounded pass: where each anchor ends in either sequence and its
// diagonal, its chain score once settled, the best settled score of each block of
// kScoreBlock consecutive anchors, and the latest anchors of each diagonal band. Anchors are
// settled in order; the links of an anchor may be sought among settled anchors on any thread.
class BoundedChainer {
 public:
  BoundedChainer(const std::vector<MinFreqInterval>& anchors, const GapCost& cost,
                 const ChainBounds& bounds)
      : anchors_(anchors),
        cost_(cost),
        weights_(anchors.size()),
        scores_(anchors.size()),
        predecessors_(anchors.size(), -1),
        block_best_(anchors.size() / kScoreBlock + 1,
                    BlockBest{-std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()}),
        by_diagonal_(anchors.size() / kScoreBlock + 1),
        first_ends_(anchors.size()),
        second_ends_(anchors.size()),
        diagonals_(anchors.size()),
        window_lows_(anchors.size()),
        band_slots_(anchors.size()) {
    const int size = static_cast<int>(anchors.size());
    int window_start = 0;
    for (int i = 0; i < size; ++i) {
      weights_[i] = AnchorWeight(anchors[i], cost);
      first_ends_[i] = anchors[i].fst_coord + anchors[i].len;
      second_ends_[i] = anchors[i].snd_coord + anchors[i].len;
      diagonals_[i] = static_cast<double>(Diagonal(anchors[i]));
      while (int64_t{anchors[i].fst_coord} - anchors[window_start].fst_coord >
             bounds.max_distance) {
        ++window_start;
      }
      window_lows_[i] = std::max(window_start, i - bounds.max_predecessors);
    }
    // One slot more on either side, so that every anchor's neighbouring bands have one.
    const auto [lowest, highest] = std::minmax_element(
        anchors.begin(), anchors.end(),
        [](const MinFreqInterval& a, const MinFreqInterval& b) { return BandOf(a) < BandOf(b); });
    const int64_t lowest_band = BandOf(*lowest) - 1;
    for (int i = 0; i < size; ++i) {
      band_slots_[i] = static_cast<int32_t>(BandOf(anchors[i]) - lowest_band);
    }
    Band empty;
    empty.latest.fill(-1);
    empty.scores.fill(0.0);
    empty.first_ends.fill(0);
    empty.second_ends.fill(0);
    bands_.assign(static_cast<size_t>(BandOf(*highest) + 1 - lowest_band + 1), empty);
  }

  /// The first anchor of i's window: every anchor starting within max_distance before it in
  /// the first sequence, up to max_predecessors of them.
  int WindowLow(int i) const { return window_lows_[i]; }

  /// Anchor i alone.
  Link Unlinked(int i) const { return {weights_[i], -1}; }

  /// Improves `link` of anchor i with the settled anchors in [from, to), block by block,
  /// the nearest first: chain scores mostly grow along the sequences, so once the nearest
  /// blocks have given a good link, the older ones mostly cannot beat it. A block is passed
  /// over when none of its chains, less the shift cost to this anchor's diagonal d, can beat
  /// the link found: per_shift * |d - d_k| is at least per_shift * (d - d_k) and
  /// per_shift * (d_k - d), so the block's best of score_k + per_shift * d_k and of
  /// score_k - per_shift * d_k bound that from above. A whole block is then bounded again,
  /// side by side of d (see ByDiagonal). In the others, a first test without
  /// branches (one the compiler vectorizes) keeps only the anchors that end before this one
  /// in both sequences and whose chain minus the shift part of the cost could beat it (with
  /// a margin far above any rounding error), and only those are considered in full (a
  /// block where none passes is left at once).
  void ScanWindow(int i, int from, int to, Link& link) const {
    const MinFreqInterval& anchor = anchors_[i];
    const double own = weights_[i];
    const int32_t fst = anchor.fst_coord;
    const int32_t snd = anchor.snd_coord;
    const double diagonal = diagonals_[i];
    const double shifted = cost_.per_shift * diagonal;
    for (int block_end = to; block_end > from;) {
      const int block = (block_end - 1) / kScoreBlock;
      const int block_low = std::max(from, block * kScoreBlock);
      const BlockBest& best = block_best_[block];
      const double threshold = link.score - own - 1e-9 * (1.0 + std::fabs(link.score) + own);
      const bool whole = block_low == block * kScoreBlock && block_end == block_low + kScoreBlock;
      if (best.score + own >= link.score && best.above - shifted >= threshold &&
          best.below + shifted >= threshold &&
          (!whole || by_diagonal_[block].MayLink(fst, Diagonal(anchor), shifted, cost_.per_shift,
                                                 threshold))) {
        const int count = block_end - block_low;
        const int32_t* const ends1 = first_ends_.data() + block_low;
        const int32_t* const ends2 = second_ends_.data() + block_low;
        const double* const chain = scores_.data() + block_low;
        const double* const diag = diagonals_.data() + block_low;
        int64_t may_link[kScoreBlock];
        int64_t any = 0;
        for (int k = 0; k < count; ++k) {
          may_link[k] =
              static_cast<int64_t>(ends1[k] <= fst) & static_cast<int64_t>(ends2[k] <= snd) &
              static_cast<int64_t>(chain[k] - cost_.per_shift * std::fabs(diagonal - diag[k]) >=
                                   threshold);
          any |= may_link[k];
        }
        for (int k = 0; any != 0 && k < count; ++k) {
          if (may_link[k] != 0) Consider(i, block_low + k, chain[k], ends1[k], ends2[k], own, link);
        }
      }
      block_end = block_low;
    }
  }

  /// Completes `link` of anchor i, which already covers the window's part before `from`,
  /// with the bands and the rest of the window, and records it; every anchor before i is
  /// settled. The bands come first: a chain's best link is mostly along its own diagonal, and
  /// once found it lets the scan of the window pass over most other anchors unexamined.
  void LinkAndSettle(int i, Link link, int from) {
    ConsiderBands(i, link);
    ScanWindow(i, from, i, link);
    Settle(i, link);
  }

  /// Asks for the memory that linking anchor i to the bands will read.
  void PrefetchBands(int i) const {
    const Band* const bands = bands_.data() + band_slots_[i];
    __builtin_prefetch(bands - 1);
    __builtin_prefetch(bands);
    __builtin_prefetch(bands + 1);
  }

  /// The best chain over the settled anchors; ties: the one ending first.
  AnchorChain BestChain() const { return TraceBack(scores_, predecessors_, best_); }

 private:
  // Improves `link` of anchor i with the latest settled anchors of its own and the
  // neighbouring diagonal bands, so that a chain can continue along its diagonal across
  // any number of anchors of other diagonals in between.
  void ConsiderBands(int i, Link& link) const {
    const double own = weights_[i];
    const size_t slot = band_slots_[i];
    for (size_t b = slot - 1; b <= slot + 1; ++b) {
      const Band& band = bands_[b];
      for (size_t k = 0; k < kPerBand; ++k) {
        if (band.latest[k] >= 0) {
          Consider(i, band.latest[k], band.scores[k], band.first_ends[k], band.second_ends[k], own,
                   link);
        }
      }
    }
  }

  // A whole block's anchors ordered by diagonal, with the running best of
  // score_k + per_shift * d_k in that order and the block's least end in the first sequence.
  // An anchor k on a diagonal above the anchor's, d_k > d, ends before it in the second
  // sequence only if end1_k + (d_k - d) is at most its start fst there: d_k is at most
  // d + fst - least_end. So the chains that could link lie below d, bounded exactly by the
  // running best up to d less per_shift * d, or within that short reach above it, each
  // counted exactly. In an array most anchors lie off the homologous diagonal, with short
  // chains, and the blocks before them hold the path's high chains on diagonals far above:
  // nine in ten of the blocks the first test leaves are passed over here.
  struct alignas(64) ByDiagonal {
    std::array<int32_t, kScoreBlock> diagonals;
    std::array<double, kScoreBlock> scores;
    std::array<double, kScoreBlock> running_above;
    int32_t least_end = 0;

    bool MayLink(int32_t fst, int64_t diagonal, double shifted, double per_shift,
                 double threshold) const {
      // The number of diagonals at most d, counted in vector lanes (diagonals fit 32 bits:
      // the two lengths sum to less than 2^31).
      const auto d = static_cast<int32_t>(diagonal);
      int below = 0;
      for (int m = 0; m < kScoreBlock; ++m) below += diagonals[m] <= d ? 1 : 0;
      if (below > 0 && running_above[below - 1] - shifted >= threshold) return true;
      const int64_t reach = diagonal + fst - least_end;
      for (int m = below; m < kScoreBlock && diagonals[m] <= reach; ++m) {
        if (scores[m] - per_shift * std::fabs(static_cast<double>(diagonal) - diagonals[m]) >=
            threshold) {
          return true;
        }
      }
      return false;
    }
  };

  // Makes the ordering by diagonal of the block whose last anchor, `last`, was just settled.
  void OrderByDiagonal(int last) {
    const int first = last + 1 - kScoreBlock;
    std::array<int, kScoreBlock> order;
    std::iota(order.begin(), order.end(), first);
    std::sort(order.begin(), order.end(),
              [this](int a, int b) { return diagonals_[a] < diagonals_[b]; });
    ByDiagonal& sorted = by_diagonal_[last / kScoreBlock];
    double running = -std::numeric_limits<double>::infinity();
    for (int m = 0; m < kScoreBlock; ++m) {
      const int k = order[m];
      sorted.diagonals[m] = static_cast<int32_t>(Diagonal(anchors_[k]));
      sorted.scores[m] = scores_[k];
      running = std::max(running, scores_[k] + cost_.per_shift * diagonals_[k]);
      sorted.running_above[m] = running;
    }
    sorted.least_end =
        *std::min_element(first_ends_.begin() + first, first_ends_.begin() + first + kScoreBlock);
  }

  // Puts `value` first in a band's list, the others moving one place back, the last out.
  template <class T>
  static void PushLatest(std::array<T, kPerBand>& list, T value) {
    for (size_t k = kPerBand - 1; k > 0; --k) list[k] = list[k - 1];
    list[0] = value;
  }

  // Records `link` as anchor i's; every anchor before i is settled.
  void Settle(int i, const Link& link) {
    scores_[i] = link.score;
    predecessors_[i] = link.predecessor;
    BlockBest& block_best = block_best_[i / kScoreBlock];
    block_best.score = std::max(block_best.score, link.score);
    block_best.above = std::max(block_best.above, link.score + cost_.per_shift * diagonals_[i]);
    block_best.below = std::max(block_best.below, link.score - cost_.per_shift * diagonals_[i]);
    if (link.score > scores_[best_]) best_ = i;
    Band& band = bands_[band_slots_[i]];
    PushLatest(band.latest, i);
    PushLatest(band.scores, link.score);
    PushLatest(band.first_ends, first_ends_[i]);
    PushLatest(band.second_ends, second_ends_[i]);
    if ((i + 1) % kScoreBlock == 0) OrderByDiagonal(i);
  }

  // Improves `link` of anchor i (weighing `own`) with the settled anchor j, whose chain
  // scores `chain_score` and which ends before `first_end` and `second_end` (the callers
  // have them at hand, where j's own entry would be a load from far back). Costs are never
  // negative: a predecessor whose chain cannot beat the best link found so far is passed over
  // before its cost is computed, and so is one whose link costs too much with the
  // logarithmic term, the expensive part to evaluate, rounded down to an integer. Among
  // equal links the nearest predecessor wins, whatever order they are seen in.
  void Consider(int i, int j, double chain_score, int32_t first_end, int32_t second_end, double own,
                Link& link) const {
    const double reachable = chain_score + own;
    if (reachable < link.score) return;
    const MinFreqInterval& anchor = anchors_[i];
    const int64_t dx = int64_t{anchor.fst_coord} - first_end;
    const int64_t dy = int64_t{anchor.snd_coord} - second_end;
    if (dx < 0 || dy < 0) return;
    const int64_t shift = std::llabs(dx - dy);
    const double linear = cost_.per_link + cost_.per_shift * static_cast<double>(shift);
    const double along = cost_.per_base_along * static_cast<double>(std::min(dx, dy));
    // log2(1 + shift) is at least the integer part, from the bit width alone: the logarithm
    // itself is computed only for a link that could still win.
    const double whole_log =
        static_cast<double>(63 - __builtin_clzll(static_cast<uint64_t>(shift) + 1));
    if (reachable - (linear + cost_.log_weight * whole_log + along) < link.score) return;
    const double linked = reachable - LinkCostOf(linear, shift, std::min(dx, dy), cost_);
    if (linked > link.score ||
        (linked == link.score && link.predecessor != -1 && j > link.predecessor)) {
      link = {linked, j};
    }
  }

  const std::vector<MinFreqInterval>& anchors_;
  const GapCost cost_;
  std::vector<double> weights_;
  std::vector<double> scores_;
  std::vector<int> predecessors_;
  // A block's best score, and its best score plus and minus per_shift times the diagonal, on
  // a cache line of their own: the one settling anchors writes them while others read the
  // blocks before.
  struct alignas(64) BlockBest {
    double score;
    double above;
    double below;
  };
  std::vector<BlockBest> block_best_;
  std::vector<ByDiagonal> by_diagonal_;
  std::vector<int32_t> first_ends_;
  std::vector<int32_t> second_ends_;
  std::vector<double> diagonals_;
  std::vector<int> window_lows_;
  // The latest anchors of a diagonal band, the latest first, with their chain scores and
  // ends (kept beside them, since a band's anchors are mostly far back in the tables).
  struct Band {
    std::array<int, kPerBand> latest;
    std::array<double, kPerBand> scores;
    std::array<int32_t, kPerBand> first_ends;
    std::array<int32_t, kPerBand> second_ends;
  };
  // The bands from one below the lowest anchor's to one above the highest's, and the slot of
  // each anchor's band there.
  std::vector<Band> bands_;
  std::vector<int32_t> band_slots_;
  int best_ = 0;
};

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
                             const ChainBounds& bounds, int threads) {
  VERIFY(bounds.max_predecessors >= 0 && bounds.max_distance >= 0);
  VERIFY(cost.per_link >= 0 && cost.per_shift >= 0 && cost.log_weight >= 0 &&
         cost.per_base_along >= 0);
  if (anchors.empty()) return {};
  BoundedChainer chainer(anchors, cost, bounds);
  const int size = static_cast<int>(anchors.size());
  if (threads <= 1 || size < kSharedChaining) {
    for (int i = 0; i < size; ++i) {
      if (i + kPrefetchAhead < size) chainer.PrefetchBands(i + kPrefetchAhead);
      chainer.LinkAndSettle(i, chainer.Unlinked(i), chainer.WindowLow(i));
    }
    return chainer.BestChain();
  }
  // One member, the settler, settles the anchors in order. The others run ahead of it: each
  // takes an anchor at most kLead beyond the settled ones and links it to the window's
  // settled part, leaving the settler the bands and the few anchors settled since. An
  // anchor the others have not finished when the settler reaches it, the settler links in
  // full itself, so it never waits for them, and a busy machine slows it at most to one
  // thread's pace. The best link over the union does not depend on who saw which candidate
  // (ties go to the nearest predecessor), so the chain is the same as on one thread.
  enum State : uint8_t { kFree, kTaken, kDone, kPassed };
  std::vector<std::atomic<uint8_t>> states(size);
  for (std::atomic<uint8_t>& state : states) state.store(kFree, std::memory_order_relaxed);
  // An early link: the best one to the settled anchors before `settled`.
  struct EarlyLink {
    Link link;
    int settled;
  };
  std::vector<EarlyLink> early(size);
  // Anchors before this are settled; it moves by whole blocks of kScoreBlock, so that the
  // blocks an early link reads are complete.
  std::atomic<int> settled{0};
  std::atomic<int> next_claim{0};
  parallel::RunTeam(threads, [&](int member) {
    if (member == 0) {
      for (int i = 0; i < size; ++i) {
        if (i + kPrefetchAhead < size) {
          chainer.PrefetchBands(i + kPrefetchAhead);
          __builtin_prefetch(&early[i + kPrefetchAhead]);
        }
        Link link = chainer.Unlinked(i);
        int from = chainer.WindowLow(i);
        uint8_t state = kFree;
        if (!states[i].compare_exchange_strong(state, kPassed, std::memory_order_acq_rel) &&
            state == kDone) {
          link = early[i].link;
          from = std::max(from, early[i].settled);
        }
        chainer.LinkAndSettle(i, link, from);
        if ((i + 1) % kScoreBlock == 0) settled.store(i + 1, std::memory_order_release);
      }
      settled.store(size, std::memory_order_release);
      return;
    }
    for (int begin = next_claim.fetch_add(kClaim); begin < size;
         begin = next_claim.fetch_add(kClaim)) {
      for (int i = begin; i < std::min(size, begin + kClaim); ++i) {
        int known = settled.load(std::memory_order_acquire);
        for (parallel::Backoff backoff; known < i - kLead;) {
          backoff.Wait();
          known = settled.load(std::memory_order_acquire);
        }
        uint8_t state = kFree;
        if (!states[i].compare_exchange_strong(state, kTaken, std::memory_order_acq_rel)) {
          continue;  // the settler has passed it
        }
        Link link = chainer.Unlinked(i);
        const int before = std::min(known, i);
        chainer.ScanWindow(i, chainer.WindowLow(i), before, link);
        early[i] = {link, before};
        states[i].store(kDone, std::memory_order_release);
      }
    }
  });
  return chainer.BestChain();
}

AnchorChain ChainWithGapCostQuadratic(const std::vector<MinFreqInterval>& anchors,
                                      const GapCost& cost) {
  return Chain(anchors, cost, [](int) { return 0; });
}

}  // namespace corvane
