#include "align/sparse_aligner.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <tuple>
#include <utility>

#include "common/verify.hpp"

namespace corvane {

namespace {

// `earlier` ends at or before the start of `later` in both sequences: touching is allowed,
// overlap is not.
bool CanPrecede(const MinFreqInterval& earlier, const MinFreqInterval& later) {
  return later.fst_coord >= earlier.fst_coord + earlier.len &&
         later.snd_coord >= earlier.snd_coord + earlier.len;
}

int64_t FstEnd(const MinFreqInterval& anchor) {
  return int64_t{anchor.fst_coord} + anchor.len;
}

int64_t SndEnd(const MinFreqInterval& anchor) {
  return int64_t{anchor.snd_coord} + anchor.len;
}

// The chain scores of a set of anchors: the largest (`max`), the largest strictly below it
// (`below_max`), and the largest anchor index among those scoring `max` (`best`).
struct ScoreSummary {
  double max = -std::numeric_limits<double>::infinity();
  double below_max = -std::numeric_limits<double>::infinity();
  int best = -1;
};

void Merge(ScoreSummary& into, const ScoreSummary& other) {
  if (other.max > into.max) {
    into.below_max = std::max(into.max, other.below_max);
    into.max = other.max;
    into.best = other.best;
  } else if (other.max == into.max) {
    into.below_max = std::max(into.below_max, other.below_max);
    into.best = std::max(into.best, other.best);
  } else {
    into.below_max = std::max(into.below_max, other.max);
  }
}

// The chain ending at one anchor: its score and the predecessor's index, or -1.
struct Link {
  double score;
  int predecessor;
};

// Prefix maxima of chain scores over anchors ranked 1..size by their end in the second
// sequence, one rank per anchor (a Fenwick tree: node k summarises ranks k - LowBit(k) + 1
// to k). Anchors are inserted once their chain score is final.
//
// The chaining pass links anchor i to the predecessor j maximising own + scores[j] as
// rounded, the largest j among equal sums. Rounding is monotone, so the best sum comes from
// the best score, but a slightly lower score may round to the same sum and then wins when
// its index is larger. The `below_max` of a node tells whether it holds such a score; only
// then is the node searched further.
class PredecessorTree {
 public:
  explicit PredecessorTree(std::vector<int> anchor_of_rank)
      : anchor_of_rank(std::move(anchor_of_rank)),
        nodes(this->anchor_of_rank.size()),
        leaf_scores(this->anchor_of_rank.size(), -std::numeric_limits<double>::infinity()) {}

  void Insert(int rank, double score) {
    leaf_scores[rank - 1] = score;
    const ScoreSummary leaf{score, -std::numeric_limits<double>::infinity(),
                            anchor_of_rank[rank - 1]};
    for (int node = rank; node <= Size(); node += LowBit(node)) Merge(nodes[node - 1], leaf);
  }

  /// The chain of an anchor scoring `own` whose compatible predecessors are the inserted
  /// anchors among ranks 1..count.
  Link Extend(int count, double own) const {
    ScoreSummary prefix;
    for (int node = count; node > 0; node -= LowBit(node)) Merge(prefix, nodes[node - 1]);
    const double sum = own + prefix.max;
    if (!(sum > own)) return {own, -1};
    if (!(own + prefix.below_max == sum)) return {sum, prefix.best};
    int predecessor = -1;
    for (int node = count; node > 0; node -= LowBit(node))
      predecessor = std::max(predecessor, LargestReaching(node, own, sum));
    return {sum, predecessor};
  }

 private:
  static int LowBit(int node) { return node & -node; }
  int Size() const { return static_cast<int>(nodes.size()); }

  // The largest anchor index under `node` whose score added to `own` gives `sum`, or -1.
  // The node covers its own rank and the nodes node - 1, node - 2, node - 4, ... below
  // node - LowBit(node).
  int LargestReaching(int node, double own, double sum) const {
    const ScoreSummary& summary = nodes[node - 1];
    if (!(own + summary.max == sum)) return -1;
    int largest = summary.best;
    if (!(own + summary.below_max == sum)) return largest;
    if (own + leaf_scores[node - 1] == sum) largest = std::max(largest, anchor_of_rank[node - 1]);
    for (int step = 1; step < LowBit(node); step <<= 1)
      largest = std::max(largest, LargestReaching(node - step, own, sum));
    return largest;
  }

  std::vector<int> anchor_of_rank;
  std::vector<ScoreSummary> nodes;
  std::vector<double> leaf_scores;  // -infinity until inserted
};

// Anchor indices ordered by `key` (an end, below 2^31), ties by index, and the keys in that
// order. Key and index are sorted as one 64-bit word: half the memory of a pair, on a
// task's whole anchor set.
template <class Key>
std::pair<std::vector<int>, std::vector<int32_t>> OrderBy(
    const std::vector<MinFreqInterval>& anchors, Key key) {
  std::vector<uint64_t> keyed(anchors.size());
  for (size_t i = 0; i < anchors.size(); ++i) {
    const int64_t k = key(anchors[i]);
    VERIFY(k >= 0 && k <= std::numeric_limits<int32_t>::max());
    keyed[i] = (static_cast<uint64_t>(k) << 32) | static_cast<uint32_t>(i);
  }
  std::sort(keyed.begin(), keyed.end());
  std::vector<int> order(keyed.size());
  std::vector<int32_t> keys(keyed.size());
  for (size_t r = 0; r < keyed.size(); ++r) {
    keys[r] = static_cast<int32_t>(keyed[r] >> 32);
    order[r] = static_cast<int>(keyed[r] & 0xFFFFFFFFu);
  }
  return {std::move(order), std::move(keys)};
}

// The number of values in `sorted` (ascending) up to `value`, searched outward from `near`, a
// count close to it: anchors in sorted order mostly start close together in the second
// sequence too, so the search takes a few steps where a binary search over all would take
// twenty.
int CountUpTo(const std::vector<int32_t>& sorted, int32_t value, int near) {
  const int size = static_cast<int>(sorted.size());
  // The count lies in [low, high]; steps doubling away from `near` find such a range.
  int low = 0;
  int high = size;
  if (near == size || sorted[near] > value) {
    high = near;
    for (int step = 1;; step *= 2) {
      const int probe = high - step;
      if (probe < 0) break;
      if (sorted[probe] <= value) {
        low = probe + 1;
        break;
      }
      high = probe;
    }
  } else {
    low = near + 1;
    for (int step = 1;; step *= 2) {
      const int probe = low - 1 + step;
      if (probe >= size) break;
      if (sorted[probe] > value) {
        high = probe;
        break;
      }
      low = probe + 1;
    }
  }
  return static_cast<int>(std::upper_bound(sorted.begin() + low, sorted.begin() + high, value) -
                          sorted.begin());
}

// Follows the back links from `last` to a chain start; returns the chain in ascending order.
std::vector<int> TraceBack(const std::vector<int>& backtracks, int last) {
  std::vector<int> chain;
  for (int idx = last; idx != -1; idx = backtracks[idx]) chain.push_back(idx);
  std::reverse(chain.begin(), chain.end());
  return chain;
}

// Start of the exact match that ends in the anchor on its diagonal, reaching back no further
// than the borders (the end of the previous match run). The conditions are tested in this
// order so that nothing before a border is read.
std::pair<int, int> WidenLeft(const MinFreqInterval& anchor, int left_border_fst,
                              int left_border_snd, std::string_view fst, std::string_view snd) {
  int left_fst = anchor.fst_coord;
  int left_snd = anchor.snd_coord;
  while (left_fst >= left_border_fst && left_snd >= left_border_snd &&
         fst[left_fst] == snd[left_snd] && fst[left_fst] != 'N') {
    --left_fst;
    --left_snd;
  }
  return {left_fst + 1, left_snd + 1};
}

// End (exclusive) of the exact match along the anchor's diagonal, stopping at the borders.
std::pair<int, int> WidenRight(const MinFreqInterval& anchor, int right_border_fst,
                               int right_border_snd, std::string_view fst, std::string_view snd) {
  int right_fst = anchor.fst_coord + anchor.len;
  int right_snd = anchor.snd_coord + anchor.len;
  while (right_fst < right_border_fst && right_snd < right_border_snd &&
         fst[right_fst] == snd[right_snd] && fst[right_fst] != 'N') {
    ++right_fst;
    ++right_snd;
  }
  return {right_fst, right_snd};
}

}  // namespace

AnchorChain ChainAnchorsQuadratic(const std::vector<MinFreqInterval>& anchors) {
  if (anchors.empty()) return {};
  const int size = static_cast<int>(anchors.size());
  // scores[i]: best chain ending at anchor i; backtracks[i]: its predecessor, or -1.
  std::vector<double> scores(size);
  std::vector<int> backtracks(size, -1);
  scores[0] = anchors[0].Score();
  double max_score = scores[0];
  int argmax_score = 0;
  for (int i = 1; i < size; ++i) {
    const double own_score = anchors[i].Score();
    double score = own_score;
    int backtrack = -1;
    // Scanning downwards with a strict comparison keeps the last of equal predecessors.
    for (int j = i - 1; j >= 0; --j) {
      if (!CanPrecede(anchors[j], anchors[i])) continue;
      const double new_score = own_score + scores[j];
      if (new_score > score) {
        score = new_score;
        backtrack = j;
      }
    }
    scores[i] = score;
    backtracks[i] = backtrack;
    if (score > max_score) {
      max_score = score;
      argmax_score = i;
    }
  }
  return {TraceBack(backtracks, argmax_score), max_score};
}

AnchorChain ChainAnchors(const std::vector<MinFreqInterval>& anchors) {
  if (anchors.empty()) return {};
  VERIFY(std::is_sorted(anchors.begin(), anchors.end()));
  // With len >= 1 every compatible predecessor comes earlier in sorted order, and an anchor
  // can be inserted once the sweep passes its end in the first sequence.
  VERIFY(std::all_of(anchors.begin(), anchors.end(),
                     [](const MinFreqInterval& anchor) { return anchor.len >= 1; }));
  const int size = static_cast<int>(anchors.size());
  auto [by_fst_end, fst_ends] = OrderBy(anchors, FstEnd);
  auto [by_snd_end, snd_ends] = OrderBy(anchors, SndEnd);
  std::vector<int> rank_of(size);
  for (int r = 0; r < size; ++r) rank_of[by_snd_end[r]] = r + 1;
  PredecessorTree tree(std::move(by_snd_end));

  std::vector<double> scores(size);
  std::vector<int> backtracks(size);
  double max_score = 0;
  int argmax_score = -1;
  int inserted = 0;
  int compatible = 0;  // of the anchor before
  for (int i = 0; i < size; ++i) {
    const MinFreqInterval& anchor = anchors[i];
    for (; inserted < size && fst_ends[inserted] <= anchor.fst_coord; ++inserted) {
      const int j = by_fst_end[inserted];
      tree.Insert(rank_of[j], scores[j]);
    }
    compatible = CountUpTo(snd_ends, anchor.snd_coord, compatible);
    const Link link = tree.Extend(compatible, anchor.Score());
    scores[i] = link.score;
    backtracks[i] = link.predecessor;
    if (argmax_score == -1 || link.score > max_score) {
      max_score = link.score;
      argmax_score = i;
    }
  }
  return {TraceBack(backtracks, argmax_score), max_score};
}

Cigar SparseAligner::Align(const std::vector<MinFreqInterval>& anchors, std::string_view fst,
                           std::string_view snd) {
  // The wording of this line is kept although chaining is no longer quadratic.
  logger.trace() << "Running quadratic on " << anchors.size() << "...\n";
  const std::vector<MinFreqInterval> alignment_vec = GetAlignmentVec(anchors);
  logger.trace() << "Chained " << alignment_vec.size() << " anchors, widening...\n";
  return CigarOfChain(alignment_vec, fst, snd);
}

std::vector<MinFreqInterval> SparseAligner::GetAlignmentVec(
    const std::vector<MinFreqInterval>& vec) {
  if (vec.empty()) return {};
  const AnchorChain chain = ChainAnchors(vec);
  std::vector<MinFreqInterval> alignment_vec;
  alignment_vec.reserve(chain.indices.size());
  for (const int idx : chain.indices) alignment_vec.push_back(vec[idx]);
  logger.debug() << "Max score " << chain.max_score << "; Alignment vector " << alignment_vec.size()
                 << "\n";
  return alignment_vec;
}

Cigar CigarOfChain(std::vector<MinFreqInterval> vec, std::string_view fst, std::string_view snd) {
  const int fst_size = static_cast<int>(fst.size());
  const int snd_size = static_cast<int>(snd.size());
  const size_t n = vec.size();
  vec.emplace_back(0, 0, 0, fst_size, snd_size);  // end marker: the right border of the last
  Cigar cigar;
  int left_border_fst = 0;
  int left_border_snd = 0;
  for (size_t i = 0; i < n; ++i) {
    const MinFreqInterval& cur = vec[i];
    const MinFreqInterval& next = vec[i + 1];
    const auto [left_fst, left_snd] = WidenLeft(cur, left_border_fst, left_border_snd, fst, snd);
    const auto [right_fst, right_snd] = WidenRight(cur, next.fst_coord, next.snd_coord, fst, snd);
    cigar.extend(left_fst - left_border_fst, CigarMode::D);
    cigar.extend(left_snd - left_border_snd, CigarMode::I);
    cigar.extend(right_fst - left_fst, CigarMode::M);
    left_border_fst = right_fst;
    left_border_snd = right_snd;
  }
  cigar.extend(fst_size - left_border_fst, CigarMode::D);
  cigar.extend(snd_size - left_border_snd, CigarMode::I);
  cigar.AssertValidity(fst, snd);
  return cigar;
}

}  // namespace corvane
