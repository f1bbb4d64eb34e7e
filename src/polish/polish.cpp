#include "polish/polish.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/parallel.hpp"
#include "common/verify.hpp"
#include "polish/band_alignment.hpp"
#include "seqio/nucl.hpp"

// WFA2-lib's headers are not self-contained: utils/commons.h brings in the standard headers
// the others use, so it must come first. The C headers carry no linkage block of their own.
extern "C" {
#include "utils/commons.h"
#include "wavefront/wavefront_align.h"
}

namespace corvane {

namespace {

// How far the period of a tandem array may differ from the length of an indel in it.
constexpr int64_t kPeriodSlack = 8;

// The length of the k-mers that tell copies of an array apart from other sequence.
constexpr int kKmer = 16;

int64_t RunCost(CigarMode mode, int64_t length, const Scoring& scoring) {
  switch (mode) {
    case CigarMode::M:
      return 0;
    case CigarMode::X:
      return scoring.mismatch * length;
    default:
      return scoring.Gap(length);
  }
}

// The alignment's columns: the run holding each, and the positions a column stands at.
class Columns {
 public:
  explicit Columns(const std::vector<AlignmentRun>& runs) : runs(runs) {
    total = runs.empty() ? 0 : runs.back().column + runs.back().length;
  }

  int64_t Total() const { return total; }

  /// Index of the run holding column `c` (0 <= c < Total()).
  size_t RunAt(int64_t c) const {
    const auto after =
        std::upper_bound(runs.begin(), runs.end(), c,
                         [](int64_t col, const AlignmentRun& run) { return col < run.column; });
    return static_cast<size_t>(after - runs.begin()) - 1;
  }

  /// Positions in the first and second sequence before column `c` (0 <= c <= Total()).
  std::pair<int64_t, int64_t> PositionsAt(int64_t c) const {
    if (c == total) {
      const AlignmentRun& last = runs.back();
      return {last.first_begin + (last.mode != CigarMode::I ? last.length : 0),
              last.second_begin + (last.mode != CigarMode::D ? last.length : 0)};
    }
    const AlignmentRun& run = runs[RunAt(c)];
    const int64_t k = c - run.column;
    return {run.first_begin + (run.mode != CigarMode::I ? k : 0),
            run.second_begin + (run.mode != CigarMode::D ? k : 0)};
  }

  bool IsMatch(int64_t c) const { return runs[RunAt(c)].mode == CigarMode::M; }

  /// Moves a window's ends outwards until the column before `begin` and the column at `end`
  /// are matches, or `begin` reaches `lo` and `end` reaches `hi`, so that no gap crosses a
  /// window's border except at those limits.
  std::pair<int64_t, int64_t> Snap(int64_t begin, int64_t end, int64_t lo, int64_t hi) const {
    while (begin > lo && !IsMatch(begin - 1)) begin = std::max(lo, runs[RunAt(begin - 1)].column);
    while (end < hi && !IsMatch(end)) {
      const AlignmentRun& run = runs[RunAt(end)];
      end = std::min(hi, run.column + run.length);
    }
    return {begin, end};
  }

 private:
  const std::vector<AlignmentRun>& runs;
  int64_t total = 0;
};

struct Window {
  int64_t begin;  // columns [begin, end)
  int64_t end;
};

// A window where a pass left a copy-number change near an edge, and which edges those are.
struct PressedWindow {
  Window window;
  bool left;
  bool right;
};

class WfaAligner {
 public:
  WfaAligner(bool exact, const Scoring& scoring) {
    wavefront_aligner_attr_t attributes = wavefront_aligner_attr_default;
    attributes.distance_metric = gap_affine_2p;
    attributes.affine2p_penalties.match = 0;
    attributes.affine2p_penalties.mismatch = static_cast<int>(scoring.mismatch);
    attributes.affine2p_penalties.gap_opening1 = static_cast<int>(scoring.gap_open1);
    attributes.affine2p_penalties.gap_extension1 = static_cast<int>(scoring.gap_extend1);
    attributes.affine2p_penalties.gap_opening2 = static_cast<int>(scoring.gap_open2);
    attributes.affine2p_penalties.gap_extension2 = static_cast<int>(scoring.gap_extend2);
    // The adaptive search runs on windows of up to 100 kb whose alignments may cost tens of
    // thousands: there the bidirectional mode's memory, linear in that cost, is a fifth of
    // the piggyback mode's (D21Z1: 82 against 377 MiB) at about a sixth more time.
    attributes.memory_mode = exact ? wavefront_memory_med : wavefront_memory_ultralow;
    // The library's default is its adaptive wavefront reduction.
    if (exact) attributes.heuristic.strategy = wf_heuristic_none;
    aligner = wavefront_aligner_new(&attributes);
    // The library checks the score of its two directions' searches together, and a step or
    // two may pass before it sees that they meet: a margin of two mismatches and two long
    // gaps' openings covers that, so that no result costing less than a bound is lost.
    bound_margin_ = 2 * (scoring.mismatch + scoring.gap_open2 + scoring.gap_extend2);
    VERIFY(aligner != nullptr);
  }
  ~WfaAligner() { wavefront_aligner_delete(aligner); }
  WfaAligner(const WfaAligner&) = delete;
  WfaAligner& operator=(const WfaAligner&) = delete;

  /// The end-to-end alignment of `first` (the library's pattern: its characters alone are D)
  /// against `second`, or an empty Cigar when the library gives none. The search may give up
  /// once its score passes `bound` (plus a margin): a caller bounds it by the cost of the
  /// cheapest alignment it already has, which any result it keeps must beat.
  Cigar Align(std::string_view first, std::string_view second, int64_t bound) {
    Cigar result;
    // Below the bound the search is the same step for step, so a result it finds there is the
    // one it would find without.
    wavefront_aligner_set_max_alignment_score(
        aligner, static_cast<int>(std::min<int64_t>(bound + bound_margin_, kNoBound)));
    const int status = wavefront_align(aligner, first.data(), static_cast<int>(first.size()),
                                       second.data(), static_cast<int>(second.size()));
    if (status != WF_STATUS_SUCCESSFUL || aligner->cigar == nullptr) return result;
    const cigar_t* cigar = aligner->cigar;
    for (int k = cigar->begin_offset; k < cigar->end_offset; ++k) {
      switch (cigar->operations[k]) {
        case 'M':
          result.extend(1, CigarMode::M);
          break;
        case 'X':
          result.extend(1, CigarMode::X);
          break;
        case 'I':
          result.extend(1, CigarMode::I);
          break;
        case 'D':
          result.extend(1, CigarMode::D);
          break;
        default:
          VERIFY(false);
      }
    }
    return result;
  }

 private:
  static constexpr int64_t kNoBound = std::numeric_limits<int>::max();
  wavefront_aligner_t* aligner = nullptr;
  int64_t bound_margin_ = 0;
};

// A stretch of an alignment's runs.
struct RunRange {
  const AlignmentRun* first = nullptr;
  const AlignmentRun* last = nullptr;
  const AlignmentRun* begin() const { return first; }
  const AlignmentRun* end() const { return last; }
  bool empty() const { return first == last; }
};

RunRange AllOf(const std::vector<AlignmentRun>& runs) {
  return {runs.data(), runs.data() + runs.size()};
}

// The runs inside a window (its borders lie in match runs, so every run but those two is
// wholly inside).
RunRange RunsIn(const std::vector<AlignmentRun>& runs, const Columns& columns,
                const Window& window) {
  if (window.begin >= columns.Total()) return {};
  size_t end = columns.RunAt(window.begin);
  const size_t first = end;
  while (end < runs.size() && runs[end].column < window.end) ++end;
  return {runs.data() + first, runs.data() + end};
}

bool IsIndel(const AlignmentRun& run) {
  return run.mode == CigarMode::I || run.mode == CigarMode::D;
}

// The longest indel run among `runs`.
int64_t LongestIndel(RunRange runs) {
  int64_t longest = 0;
  for (const AlignmentRun& run : runs) {
    if (IsIndel(run)) longest = std::max(longest, run.length);
  }
  return longest;
}

// The bases in the runs of `mode` at least `min_length` long among `runs`.
int64_t BasesIn(RunRange runs, CigarMode mode, int64_t min_length = 0) {
  int64_t bases = 0;
  for (const AlignmentRun& run : runs) {
    if (run.mode == mode && run.length >= min_length) bases += run.length;
  }
  return bases;
}

// The most mismatches among any `span` consecutive columns of `alignment`.
int64_t DensestMismatches(const Cigar& alignment, int64_t span) {
  std::vector<int64_t> mismatch_columns;
  int64_t column = 0;
  for (const CigarFragment& fragment : alignment) {
    if (fragment.mode == CigarMode::X) {
      for (int64_t k = 0; k < fragment.length; ++k) mismatch_columns.push_back(column + k);
    }
    column += fragment.length;
  }
  int64_t densest = 0;
  size_t oldest = 0;
  for (size_t k = 0; k < mismatch_columns.size(); ++k) {
    while (mismatch_columns[k] - mismatch_columns[oldest] >= span) ++oldest;
    densest = std::max(densest, static_cast<int64_t>(k - oldest + 1));
  }
  return densest;
}

// Walks `runs` in order: calls on_long_gap(run) for each gap of at least `long_gap`, and
// on_stretch(begin, end, aligned) for each stretch of runs [begin, end) between them (or
// between one and an end), `aligned` the columns it aligns.
template <class OnLongGap, class OnStretch>
void ForEachStretchBetweenLongGaps(const std::vector<AlignmentRun>& runs, int64_t long_gap,
                                   OnLongGap on_long_gap, OnStretch on_stretch) {
  const auto is_long_gap = [&](size_t r) { return IsIndel(runs[r]) && runs[r].length >= long_gap; };
  for (size_t r = 0; r < runs.size();) {
    if (is_long_gap(r)) {
      on_long_gap(runs[r++]);
      continue;
    }
    size_t end = r;
    int64_t aligned = 0;
    while (end < runs.size() && !is_long_gap(end)) {
      if (!IsIndel(runs[end])) aligned += runs[end].length;
      ++end;
    }
    on_stretch(r, end, aligned);
    r = end;
  }
}

// How many columns at the start and at the end of a stretch kept beside a long gap (before
// it when `gap_before`, after it when `gap_after`) join that gap: a kept stretch begins and
// ends with kEdgeMatches matches, and the columns up to the last mismatch or short gap that
// has fewer matches than that before the next are chance, aligned only to save a little of
// the long gap. `modes` are the stretch's columns.
std::pair<size_t, size_t> ChanceEdges(const std::vector<CigarMode>& modes, bool gap_before,
                                      bool gap_after) {
  constexpr size_t kEdgeMatches = 8;
  const auto trimmed = [](auto begin, auto stop) {
    size_t cut = 0;
    for (size_t k = 0; k < cut + kEdgeMatches && begin + k < stop; ++k) {
      if (begin[k] != CigarMode::M) cut = k + 1;
    }
    return cut;
  };
  const size_t front = gap_before ? trimmed(modes.begin(), modes.end()) : 0;
  const size_t back =
      gap_after ? trimmed(modes.rbegin(), modes.rend() - static_cast<std::ptrdiff_t>(front)) : 0;
  return {front, back};
}

// `alignment` with every stretch between two gaps of at least `long_gap` (or between one
// and an end of the alignment, where `at_start` / `at_end` say the cigar's ends are) that
// aligns fewer than `min_claim` columns turned into a deletion and an insertion: a few
// chance matches at the corner of an unsupported block, short gaps among them or not, are
// no evidence. Each gap block comes out as its deletion followed by its insertion.
Cigar WithoutChanceFragments(const Cigar& alignment, bool at_start, bool at_end, int64_t min_claim,
                             int64_t long_gap) {
  const std::vector<AlignmentRun> runs = MergedRuns(alignment);
  Cigar result;
  int64_t deleted = 0;
  int64_t inserted = 0;
  const auto add_gap = [&](const AlignmentRun& run) {
    (run.mode == CigarMode::D ? deleted : inserted) += run.length;
  };
  const auto flush_gaps = [&] {
    result.extend(deleted, CigarMode::D);
    result.extend(inserted, CigarMode::I);
    deleted = inserted = 0;
  };
  const auto join_gap = [&](CigarMode mode) {
    if (mode != CigarMode::I) ++deleted;
    if (mode != CigarMode::D) ++inserted;
  };
  ForEachStretchBetweenLongGaps(
      runs, long_gap, add_gap, [&](size_t r, size_t end, int64_t aligned) {
        const bool gap_before = r > 0;
        const bool gap_after = end < runs.size();
        if (aligned < min_claim && (gap_before || gap_after) && (gap_before || at_start) &&
            (gap_after || at_end)) {
          for (size_t k = r; k < end; ++k) {
            if (IsIndel(runs[k])) {
              add_gap(runs[k]);
            } else {
              deleted += runs[k].length;
              inserted += runs[k].length;
            }
          }
          return;
        }
        std::vector<CigarMode> modes;
        for (size_t k = r; k < end; ++k) modes.insert(modes.end(), runs[k].length, runs[k].mode);
        const auto [front, back] = ChanceEdges(modes, gap_before, gap_after);
        for (size_t k = 0; k < front; ++k) join_gap(modes[k]);
        flush_gaps();
        for (size_t k = front; k + back < modes.size(); ++k) result.extend(1, modes[k]);
        for (size_t k = modes.size() - back; k < modes.size(); ++k) join_gap(modes[k]);
      });
  flush_gaps();
  return result;
}

// Whether `runs`, a window's new alignment, aligns fewer than `min_claim` columns in a
// stretch that reaches an end of the window where the old alignment keeps no match column
// (`kept_start`, `kept_end`: it begins or ends with one), and not one where it keeps one,
// bounded otherwise by a gap of at least `long_gap`. The cheapest alignment of a block with no
// anchor longer than a chance match strings such fragments along its gap, a few matching letters
// each, to save a little of it: a ten-letter sequence against 100 kb is aligned as a handful of
// letters at each end. They are no evidence. A stretch between two long gaps is left to the
// window's other checks: there it is mostly the copies between two copy-number changes.
bool HasChanceFragmentAtLooseEnd(const std::vector<AlignmentRun>& runs, bool kept_start,
                                 bool kept_end, int64_t min_claim, int64_t long_gap) {
  bool found = false;
  ForEachStretchBetweenLongGaps(
      runs, long_gap, [](const AlignmentRun&) {},
      [&](size_t begin, size_t end, int64_t aligned) {
        const bool at_start = begin == 0;
        const bool at_end = end == runs.size();
        const bool kept_beside = (at_start && kept_start) || (at_end && kept_end);
        const bool loose = (at_start && !kept_start) || (at_end && !kept_end);
        if (aligned > 0 && aligned < min_claim && loose && !kept_beside) found = true;
      });
  return found;
}

// How far `run` moves the diagonal j - i: up by an insertion, down by a deletion.
int64_t DiagonalStep(const AlignmentRun& run) {
  if (run.mode == CigarMode::I) return run.length;
  if (run.mode == CigarMode::D) return -run.length;
  return 0;
}

// The diagonals (j - i, relative to the start of `runs`) that they stand on: at the start
// and after each run.
std::vector<int64_t> DiagonalsVisited(RunRange runs) {
  std::vector<int64_t> diagonals{0};
  for (const AlignmentRun& run : runs) diagonals.push_back(diagonals.back() + DiagonalStep(run));
  return diagonals;
}

// Calls f(q, kmer) for each kKmer-mer of A, C, G, T in s[begin, end), q its last position and
// kmer its 2-bit code.
template <typename F>
void ForEachKmer(std::string_view s, int64_t begin, int64_t end, F&& f) {
  constexpr uint64_t kMask = (uint64_t{1} << (2 * kKmer)) - 1;
  uint64_t kmer = 0;
  int valid = 0;  // letters of A, C, G, T in a row ending at q
  for (int64_t q = std::max<int64_t>(0, begin); q < std::min<int64_t>(end, s.size()); ++q) {
    if (!is_nucl(s[q])) {
      valid = 0;
      continue;
    }
    kmer = ((kmer << 2) | dignucl(s[q])) & kMask;
    if (++valid >= kKmer) f(q, kmer);
  }
}

// Whether the `length` letters of s at p are mostly novel beside the sequence around them:
// fewer than half of the 16-mers sampled from them occur among the letters on either side
// (up to their own length, at most 4 kb). Copies of an array share most of their 16-mers
// with the copies beside them, even when they differ by several percent (at least 60% in
// the copy-number changes of the real and simulated arrays of the benchmark); sequence
// unrelated to the array shares next to none, and a copy-number change merged with a novel
// block shares what its copies make of it.
bool IsNovel(std::string_view s, int64_t p, int64_t length) {
  constexpr int64_t kReach = 4000;
  constexpr int64_t kSamples = 500;
  const int64_t reach = std::min(length, kReach);
  // The 16-mers beside, in an open-addressing table at most half full (sorting them cost
  // more than the few hundred searches they serve).
  const int slot_bits = 64 - __builtin_clzll(static_cast<uint64_t>(4 * reach) | 1);
  constexpr uint64_t kEmpty = ~uint64_t{0};  // no 16-mer's code
  std::vector<uint64_t> table(size_t{1} << slot_bits, kEmpty);
  const auto slot_of = [&](uint64_t kmer) {
    size_t slot = (kmer * 0x9E3779B97F4A7C15ULL) >> (64 - slot_bits);
    while (table[slot] != kEmpty && table[slot] != kmer) slot = (slot + 1) & (table.size() - 1);
    return slot;
  };
  const auto keep = [&](int64_t, uint64_t kmer) { table[slot_of(kmer)] = kmer; };
  ForEachKmer(s, p - reach, p, keep);
  ForEachKmer(s, p + length, p + length + reach, keep);
  const int64_t stride = std::max<int64_t>(1, length / kSamples);
  int64_t sampled = 0;
  int64_t shared = 0;
  ForEachKmer(s, p, p + length, [&](int64_t q, uint64_t kmer) {
    if ((q - p) % stride != 0) return;
    ++sampled;
    shared += static_cast<int64_t>(table[slot_of(kmer)] == kmer);
  });
  return 2 * shared < sampled;
}

// For each run, how many runs from it form a block in which the chained pipeline found no
// evidence (0 where none begins): a deletion next to an insertion, both at least
// options.unsupported_block long (2), or a lone indel that long, inside the alignment, of
// mostly novel letters (1): an array on either side of novel sequence may have been paired
// some copies off up to it, the copy-number changes that would put it right cancelled
// against each other across it. The novelty of the lone indels is checked on `threads`
// threads.
using BlockRuns = std::vector<uint8_t>;

BlockRuns UnsupportedBlocks(const std::vector<AlignmentRun>& runs, std::string_view first,
                            std::string_view second, const PolishOptions& options, int threads) {
  BlockRuns blocks(runs.size(), 0);
  const auto long_indel = [&](size_t r) {
    return IsIndel(runs[r]) && runs[r].length >= options.unsupported_block;
  };
  std::vector<size_t> lone;  // lone long indels inside the alignment, checked for novelty below
  for (size_t r = 0; r < runs.size(); ++r) {
    if (!long_indel(r)) continue;
    if (r + 1 < runs.size() && long_indel(r + 1) && runs[r + 1].mode != runs[r].mode) {
      blocks[r++] = 2;
      continue;
    }
    // An indel at an end of the alignment has nothing beyond it to be crossed to.
    if (r != 0 && r + 1 != runs.size()) lone.push_back(r);
  }
  // Each check reads its own stretch of one sequence and writes its own entry.
  parallel::ForEachIndex(lone.size(), threads, [&](size_t k, int) {
    const AlignmentRun& run = runs[lone[k]];
    const bool deletion = run.mode == CigarMode::D;
    if (IsNovel(deletion ? first : second, deletion ? run.first_begin : run.second_begin,
                run.length)) {
      blocks[lone[k]] = 1;
    }
  });
  return blocks;
}

// The diagonals of DiagonalsVisited(inside) with the deletion and the insertion of each
// unsupported block of two runs in `inside` crossed in the other order: the copies of an
// array beside a block may belong on either side of it.
std::vector<int64_t> DiagonalsWithBlocksReversed(RunRange inside,
                                                 const std::vector<AlignmentRun>& runs,
                                                 const BlockRuns& blocks) {
  std::vector<int64_t> diagonals{0};
  const auto cross = [&](const AlignmentRun& run) {
    diagonals.push_back(diagonals.back() + DiagonalStep(run));
  };
  for (const AlignmentRun* run = inside.begin(); run != inside.end(); ++run) {
    const auto r = static_cast<size_t>(run - runs.data());
    if (run + 1 != inside.end() && blocks[r] == 2) {
      cross(run[1]);
      cross(run[0]);
      ++run;
    } else {
      cross(*run);
    }
  }
  return diagonals;
}

// The period of the tandem array in s[begin, end): the distance, between min_period and
// max_period, at which most of its 16-mers (of A, C, G, T) occur again, when those that
// recur within kPeriodSlack of it are at least a quarter of its letters; 0 otherwise.
// Copies of one array differ by a few percent, so most of their 16-mers recur one copy
// further on (give or take the small indels between copies), while in sequence that is not
// a tandem array hardly any recur at one distance.
int64_t RepeatPeriod(std::string_view s, int64_t begin, int64_t end, int64_t min_period,
                     int64_t max_period) {
  begin = std::max<int64_t>(0, begin);
  end = std::min(static_cast<int64_t>(s.size()), end);
  if (max_period < min_period || end - begin <= kKmer) return 0;
  std::unordered_map<uint64_t, int64_t> last_seen;
  std::vector<int64_t> recurring(static_cast<size_t>(max_period + 1), 0);  // by distance
  ForEachKmer(s, begin, end, [&](int64_t q, uint64_t kmer) {
    const auto [seen, fresh] = last_seen.try_emplace(kmer, q);
    if (fresh) return;
    const int64_t distance = q - seen->second;
    seen->second = q;
    if (distance >= min_period && distance <= max_period) ++recurring[distance];
  });
  const auto most = std::max_element(recurring.begin() + min_period, recurring.end());
  if (*most == 0) return 0;
  const int64_t period = most - recurring.begin();
  // Small indels between copies move some 16-mers a few letters off the period.
  const int64_t near_period = std::accumulate(
      recurring.begin() + std::max(min_period, period - kPeriodSlack),
      recurring.begin() + std::min(max_period, period + kPeriodSlack) + 1, int64_t{0});
  return 4 * near_period >= end - begin ? period : 0;
}

// The diagonals a window holding an unsupported block is aligned around (see
// PolishOptions::wall_reach): those the old alignment visits, and where a better path may
// run instead. A copy-number change placed next to a block may be off by a copy, and
// belong one copy further either way: for each indel of banded_indel or more outside a
// block, the diagonals one more of its length beyond either side. Unsupported blocks in a
// row, with a few chance matches between them, are one block whose deletions and
// insertions the old alignment interleaved: the diagonals after all its deletions, or all
// its insertions, taken first. With kPeriodShifts, also those some periods of the array
// beside the block off the diagonals the old path enters and leaves it on (see
// PolishOptions::wall_copies); with kDriftPeriodShifts, off every diagonal it takes on
// either side within half a period of those, where small indels moved it on the way.
enum class WallBands { kCopyShifts, kNoCopyShifts, kPeriodShifts, kDriftPeriodShifts };

std::vector<int64_t> WallWindowDiagonals(RunRange inside, const std::vector<AlignmentRun>& runs,
                                         const BlockRuns& blocks, std::string_view first_sequence,
                                         const PolishOptions& options, WallBands which) {
  const bool copy_shifts = which != WallBands::kNoCopyShifts;
  const std::vector<int64_t> visited = DiagonalsVisited(inside);
  std::vector<int64_t> diagonals = visited;
  const auto first = static_cast<size_t>(inside.begin() - runs.data());
  const auto end = static_cast<size_t>(inside.end() - runs.data());
  const auto deleted = [](const AlignmentRun& run) {
    return run.mode != CigarMode::I ? run.length : 0;
  };
  const auto inserted = [](const AlignmentRun& run) {
    return run.mode != CigarMode::D ? run.length : 0;
  };
  for (size_t r = first; r < end; ++r) {
    const int64_t before = visited[r - first];
    if (const size_t runs_in_block = blocks[r]; runs_in_block > 0) {
      int64_t all_deleted = 0;
      int64_t all_inserted = 0;
      for (size_t k = r; k < r + runs_in_block; ++k) {
        all_deleted += deleted(runs[k]);
        all_inserted += inserted(runs[k]);
      }
      size_t next = r + runs_in_block;
      while (true) {
        // The aligned columns up to the next indel: the cluster takes them in when they are
        // fewer than a claim needs and another block follows, or when there are none.
        size_t indel = next;
        int64_t aligned = 0;
        while (indel < end && !IsIndel(runs[indel])) aligned += runs[indel++].length;
        if (indel >= end) break;
        size_t taken = blocks[indel];
        if (indel + taken > end) taken = 0;
        const bool block = taken > 0;
        if (aligned > 0 && (aligned >= 2 * options.flank || !block)) break;
        if (!block) taken = 1;  // an indel right beside the cluster
        all_deleted += aligned;
        all_inserted += aligned;
        for (size_t k = indel; k < indel + taken; ++k) {
          all_deleted += deleted(runs[k]);
          all_inserted += inserted(runs[k]);
        }
        next = indel + taken;
      }
      diagonals.push_back(before - all_deleted);
      diagonals.push_back(before + all_inserted);
      if (which == WallBands::kPeriodShifts || which == WallBands::kDriftPeriodShifts) {
        // The array on either side may run some copies off its true partner up to the block.
        const int64_t leaving = visited[next - first];
        const int64_t block_begin = runs[r].first_begin;
        const int64_t block_end = next < runs.size() ? runs[next].first_begin
                                                     : static_cast<int64_t>(first_sequence.size());
        const int64_t span = options.wall_reach;
        const auto before_block = visited.begin() + static_cast<std::ptrdiff_t>(r - first);
        const auto after_block = visited.begin() + static_cast<std::ptrdiff_t>(next - first);
        const bool drift = which == WallBands::kDriftPeriodShifts;
        for (const auto& [diagonal, from, to, side_begin, side_end] :
             {std::tuple{before, block_begin - span, block_begin,
                         drift ? visited.begin() : before_block, before_block + 1},
              std::tuple{leaving, block_end, block_end + span, after_block,
                         drift ? visited.end() : after_block + 1}}) {
          const int64_t period =
              RepeatPeriod(first_sequence, from, to, options.banded_indel, span / 2);
          if (period == 0) continue;
          for (auto taken = side_begin; taken != side_end; ++taken) {
            if (2 * std::llabs(*taken - diagonal) >= period) continue;
            for (int64_t k = 1; k <= options.wall_copies; ++k) {
              diagonals.push_back(*taken - k * period);
              diagonals.push_back(*taken + k * period);
            }
          }
        }
      }
      r = next - 1;
      continue;
    }
    if (copy_shifts && IsIndel(runs[r]) && runs[r].length >= options.banded_indel) {
      const int64_t shift = visited[r - first + 1] - before;
      diagonals.push_back(before - shift);
      diagonals.push_back(before + 2 * shift);
    }
  }
  return diagonals;
}

// Matches over matches, mismatches and gap runs, between the first and last run of `runs`
// that is not a match: the kept match columns at a window's ends are no evidence for what
// lies between them. 1 when fewer than `min_claim` columns there are aligned: a few
// mismatches between matches claim nothing that the matches around them do not support.
double InnerGapCompressedIdentity(RunRange runs, int64_t min_claim) {
  if (!runs.empty() && runs.first->mode == CigarMode::M) ++runs.first;
  if (!runs.empty() && (runs.last - 1)->mode == CigarMode::M) --runs.last;
  int64_t matches = 0;
  int64_t mismatches = 0;
  int64_t others = 0;
  for (const AlignmentRun& run : runs) {
    if (run.mode == CigarMode::M) {
      matches += run.length;
    } else if (run.mode == CigarMode::X) {
      mismatches += run.length;
    } else {
      ++others;
    }
  }
  if (matches + mismatches < min_claim) return 1.0;
  return static_cast<double>(matches) / static_cast<double>(matches + mismatches + others);
}

// Whether no alignment of the window's substrings (of lengths `first_length` and
// `second_length`) can cost less than `old_cost`, so that aligning it again is pointless:
// the lengths' difference needs at least one gap of that length, and between substrings of
// one length a gapped alignment needs two gaps while the gapless one is unique.
bool AlreadyOptimal(RunRange inside, int64_t old_cost, int64_t first_length, int64_t second_length,
                    const Scoring& scoring) {
  if (first_length != second_length) {
    return old_cost == scoring.Gap(std::llabs(first_length - second_length));
  }
  return old_cost < 2 * scoring.Gap(1) && std::none_of(inside.begin(), inside.end(), IsIndel);
}

// How many steps from `start` in direction `step` (+1 or -1), at most `limit`, `s` goes on
// agreeing with itself some shift back (s[q] == s[q - step * shift]), allowing a quarter of
// mismatches in any 32 consecutive positions: copies of an array differ by a few percent,
// unrelated sequence agrees at one in four. The shift is first chosen within `slack` of
// `length` (a copy-number change is about as long as some copies of its unit, not always
// exactly), within the first few positions, and, where the agreement breaks, changed by up
// to 4 (a small indel between copies) before giving up.
int64_t CopyRunLength(std::string_view s, int64_t start, int64_t step, int64_t length,
                      int64_t slack, int64_t limit) {
  constexpr int kSpan = 32;
  constexpr int kMaxMismatches = kSpan / 4;
  constexpr int64_t kMaxShiftChange = 4;
  const auto size = static_cast<int64_t>(s.size());
  const auto agrees = [&](int64_t k, int64_t shift) {
    const int64_t q = start + step * k;
    const int64_t copy = q - step * shift;
    return q >= 0 && q < size && copy >= 0 && copy < size && s[q] == s[copy];
  };
  // The shift within `around` +- `change` that agrees best over the kSpan positions from
  // step k, or 0 when none agrees well enough.
  const auto best_shift = [&](int64_t k, int64_t around, int64_t change) {
    int64_t best = 0;
    int best_agreements = kSpan - kMaxMismatches - 1;
    for (int64_t shift = std::max<int64_t>(1, around - change); shift <= around + change; ++shift) {
      int agreements = 0;
      for (int64_t t = 0; t < kSpan; ++t) agreements += static_cast<int>(agrees(k + t, shift));
      if (agreements > best_agreements) {
        best_agreements = agreements;
        best = shift;
      }
    }
    return best;
  };
  // The gap may sit a little off the run's edge (an insertion placed at an array's first
  // copy compares the flank with the array at first): the run may begin up to two spans in.
  int64_t begin = 0;
  int64_t shift = 0;
  for (; begin <= 2 * kSpan && begin < limit && shift == 0; begin += kSpan / 2) {
    shift = best_shift(begin, length, slack);
  }
  if (shift == 0) return 0;
  begin -= kSpan / 2;
  std::vector<bool> missed(kSpan, false);
  int mismatches = 0;
  int64_t last_agreement = -1;
  for (int64_t k = begin; k < limit; ++k) {
    const bool ok = agrees(k, shift);
    mismatches += static_cast<int>(!ok) - static_cast<int>(missed[k % kSpan]);
    missed[k % kSpan] = !ok;
    if (mismatches > kMaxMismatches) {
      shift = best_shift(k, shift, kMaxShiftChange);
      if (shift == 0) break;
      std::fill(missed.begin(), missed.end(), false);
      mismatches = 0;
      continue;
    }
    if (ok) last_agreement = k;
  }
  return last_agreement + 1;
}

// How far the sequence `s` continues as copies of the `length` letters at p on each side, at
// most `limit` either way (see CopyRunLength).
std::pair<int64_t, int64_t> CopyRunReach(std::string_view s, int64_t p, int64_t length,
                                         int64_t limit) {
  const auto size = static_cast<int64_t>(s.size());
  return {
      CopyRunLength(s, p - 1, -1, length, kPeriodSlack, std::min(limit, p)),
      CopyRunLength(s, p + length, +1, length, kPeriodSlack, std::min(limit, size - p - length))};
}

// How far the window of the indel `run` reaches to each side, in columns, for a repeat reach
// of `repeat_reach`.
std::pair<int64_t, int64_t> IndelReach(const AlignmentRun& run, std::string_view first,
                                       std::string_view second, const PolishOptions& options,
                                       int64_t repeat_reach) {
  const int64_t span = run.length >= options.long_indel
                           ? static_cast<int64_t>(std::ceil(options.indel_span * run.length))
                           : 0;
  const bool deletion = run.mode == CigarMode::D;
  const std::string_view gapped = deletion ? first : second;
  const int64_t position = deletion ? run.first_begin : run.second_begin;
  const auto [before, after] =
      CopyRunReach(gapped, position, run.length, std::max(repeat_reach, span));
  // A window's reach is counted in columns, which cover at least as many positions. A long
  // indel may also have been placed off by more than its run of copies shows (copies too
  // diverged to be followed letter by letter, or an indel not as long as some copies): it
  // reaches at least min(span, repeat_reach) either way.
  const int64_t least = std::min(span, repeat_reach);
  return {std::max({options.flank, least, before + options.flank}),
          std::max({options.flank, least, after + options.flank})};
}

// Which windows a pass takes: every region that is not a run of matches, or (the second,
// wider pass) only the indels aligned in bands (banded_indel or more) in the windows where the
// first pass left a copy-number change near an edge.
enum class Pass { kAll, kWider };

// The windows of the alignment's regions that `pass` takes, merged where they overlap, in
// column order.
std::vector<Window> WindowsOf(const std::vector<AlignmentRun>& runs, const BlockRuns& blocks,
                              const Columns& columns, std::string_view first,
                              std::string_view second, const PolishOptions& options, Pass pass,
                              const std::vector<PressedWindow>& pressed, PolishStats& stats) {
  // The pressed window the run meets, if any (in column order, as the runs are).
  size_t next_pressed = 0;
  const auto pressed_at = [&](const AlignmentRun& run) -> const PressedWindow* {
    while (next_pressed < pressed.size() && pressed[next_pressed].window.end <= run.column) {
      ++next_pressed;
    }
    if (next_pressed == pressed.size()) return nullptr;
    const PressedWindow& candidate = pressed[next_pressed];
    return candidate.window.begin < run.column + run.length ? &candidate : nullptr;
  };
  std::vector<Window> windows;
  const auto fits = [&](const Window& w) {
    const auto [i0, j0] = columns.PositionsAt(w.begin);
    const auto [i1, j1] = columns.PositionsAt(w.end);
    return std::max(i1 - i0, j1 - j0) <= options.max_window;
  };
  // An unsupported block splits the alignment into parts: no window of another region
  // reaches into it. The block gets a window of its own, reaching wall_reach into the parts
  // on either side, where the array ends that the chained pipeline left in it or paired
  // some copies off can be aligned again.
  const auto part_end_from = [&](size_t r) {
    while (r < runs.size() && blocks[r] == 0) ++r;
    return r;
  };
  const auto add = [&](Window window) {
    // A wide window may reach back over several earlier ones: it absorbs them all.
    while (!windows.empty() && window.begin <= windows.back().end) {
      window.begin = std::min(window.begin, windows.back().begin);
      window.end = std::max(window.end, windows.back().end);
      windows.pop_back();
    }
    windows.push_back(window);
  };
  int64_t part_begin = 0;  // columns [part_begin, part_end) hold the current run
  int64_t part_end = -1;
  size_t next_block = 0;  // the first run at or after the current part's end
  const auto around = [&](const AlignmentRun& run, int64_t left, int64_t right) {
    const auto [begin, end] =
        columns.Snap(std::max(part_begin, run.column - left),
                     std::min(part_end, run.column + run.length + right), part_begin, part_end);
    return Window{begin, end};
  };
  for (size_t r = 0; r < runs.size(); ++r) {
    const AlignmentRun& run = runs[r];
    if (run.column >= part_end) {
      // Entering a new part: find where it ends (the next unsupported block, or the end).
      next_block = part_end_from(r);
      part_end = next_block < runs.size() ? runs[next_block].column : columns.Total();
    }
    if (r == next_block) {
      const size_t last_in_block = r + blocks[r] - 1;
      const int64_t block_end = runs[last_in_block].column + runs[last_in_block].length;
      // The first pass aligned the block's window; a wider one only keeps out of it.
      if (pass == Pass::kAll) {
        ++stats.unsupported;
        const size_t following = part_end_from(last_in_block + 1);
        const int64_t following_end =
            following < runs.size() ? runs[following].column : columns.Total();
        const auto [begin, end] = columns.Snap(
            std::max(part_begin, run.column - options.wall_reach),
            std::min(following_end, block_end + options.wall_reach), part_begin, following_end);
        if (fits(Window{begin, end})) {
          add(Window{begin, end});
        } else {
          ++stats.skipped;
        }
      }
      part_begin = block_end;
      part_end = -1;
      r = last_in_block;
      continue;
    }
    if (run.mode == CigarMode::M) continue;
    const PressedWindow* pressed_window = nullptr;
    if (pass == Pass::kWider) {
      if (run.mode == CigarMode::X || run.length < options.banded_indel) continue;
      pressed_window = pressed_at(run);
      if (pressed_window == nullptr) continue;
    }
    int64_t left = options.flank;
    int64_t right = options.flank;
    if (run.mode != CigarMode::X) {
      // The second pass widens the window on the sides where the first pass pressed.
      const auto [reach_left, reach_right] =
          IndelReach(run, first, second, options, options.repeat_reach);
      left = reach_left;
      right = reach_right;
      if (pressed_window != nullptr) {
        const auto [wide_left, wide_right] =
            IndelReach(run, first, second, options, options.second_reach);
        if (pressed_window->left) left = wide_left;
        if (pressed_window->right) right = wide_right;
      }
    }
    Window window = around(run, left, right);
    if (!fits(window)) window = around(run, options.flank, options.flank);
    if (!fits(window)) {
      ++stats.skipped;
      continue;
    }
    add(window);
  }
  return windows;
}

// The library compares bytes, and an N of the first sequence would match an N of the second:
// `window` of the second sequence with its N written as 'n', which no byte of the
// upper-case first sequence equals, so that every column with an N comes out a mismatch.
// `window` itself when it holds no N; `buffer` keeps the copy otherwise.
std::string_view WithoutEqualN(std::string_view window, std::string& buffer) {
  if (window.find('N') == std::string_view::npos) return window;
  buffer.assign(window);
  std::replace(buffer.begin(), buffer.end(), 'N', 'n');
  return buffer;
}

}  // namespace

int64_t AlignmentCost(const Cigar& alignment, const Scoring& scoring) {
  int64_t cost = 0;
  for (const AlignmentRun& run : MergedRuns(alignment))
    cost += RunCost(run.mode, run.length, scoring);
  return cost;
}

namespace {

// An alignment, and the windows of it (in its columns) where a pass left a copy-number change
// near the window's edge (see EdgesPressed): where a wider window might take it further.
struct PassResult {
  Cigar alignment;
  std::vector<PressedWindow> pressed;
};

// Which edges of a window `width` columns wide `fragment`, at column `at` of its new alignment
// and at positions i and j of the two sequences, presses on: a copy-number change of
// banded_indel or more (its letters repeat the sequence beside them) no further from the edge
// than its own length and the flank, one that a wider window might move by a copy or more.
std::pair<bool, bool> EdgesPressed(const CigarFragment& fragment, int64_t at, int64_t width,
                                   int64_t i, int64_t j, std::string_view first,
                                   std::string_view second, const PolishOptions& options) {
  if (fragment.mode != CigarMode::D && fragment.mode != CigarMode::I) return {false, false};
  const int64_t length = fragment.length;
  if (length < options.banded_indel) return {false, false};
  const int64_t margin = length + options.flank;
  const bool left = at < margin;
  const bool right = width - (at + length) < margin;
  if (!left && !right) return {false, false};
  const bool deletion = fragment.mode == CigarMode::D;
  const auto [before, after] =
      CopyRunReach(deletion ? first : second, deletion ? i : j, length, length);
  if (before == 0 && after == 0) return {false, false};
  return {left, right};
}

// One pass of the polishing: `alignment` with the windows that `pass` takes re-aligned
// (`pressed`: the previous pass's pressed windows, in the columns of `alignment`); adds its
// windows and counts to `counts`.
PassResult PolishPass(const Cigar& alignment, std::string_view first, std::string_view second,
                      const PolishOptions& options, Pass pass,
                      const std::vector<PressedWindow>& pressed, int threads, PolishStats& counts) {
  const std::vector<AlignmentRun> runs = MergedRuns(alignment);
  const BlockRuns blocks = UnsupportedBlocks(runs, first, second, options, threads);
  const Columns columns(runs);
  const std::vector<Window> windows =
      WindowsOf(runs, blocks, columns, first, second, options, pass, pressed, counts);
  counts.windows += static_cast<int64_t>(windows.size());
  const Scoring& scoring = options.scoring;

  // Each window's new alignment, or nothing where the old one stays; every window is aligned
  // on its own, by whichever worker takes it, with that worker's aligners.
  std::vector<std::optional<Cigar>> replacements(windows.size());
  std::atomic<int64_t> unsupported{0};
  const int workers = std::max(1, threads);
  std::vector<std::unique_ptr<WfaAligner>> exact_aligners(workers);
  std::vector<std::unique_ptr<WfaAligner>> adaptive_aligners(workers);
  // The widest windows are handed out first, so that on several threads none of the long
  // ones is left to run alone at the end.
  std::vector<size_t> widest_first(windows.size());
  std::iota(widest_first.begin(), widest_first.end(), size_t{0});
  if (workers > 1) {
    std::stable_sort(widest_first.begin(), widest_first.end(), [&](size_t a, size_t b) {
      return windows[a].end - windows[a].begin > windows[b].end - windows[b].begin;
    });
  }
  parallel::ForEachIndex(windows.size(), workers, [&](size_t k, int worker) {
    const size_t w = widest_first[k];
    const Window& window = windows[w];
    const auto [i0, j0] = columns.PositionsAt(window.begin);
    const auto [i1, j1] = columns.PositionsAt(window.end);
    const RunRange inside = RunsIn(runs, columns, window);
    int64_t old_cost = 0;
    for (const AlignmentRun& run : inside) old_cost += RunCost(run.mode, run.length, scoring);
    if (AlreadyOptimal(inside, old_cost, i1 - i0, j1 - j0, scoring)) return;
    std::string query;  // the second's window with its N rewritten, when it holds any
    const std::string_view first_window = first.substr(i0, i1 - i0);
    const std::string_view second_window = WithoutEqualN(second.substr(j0, j1 - j0), query);
    Cigar realigned;
    const bool exact = std::max(i1 - i0, j1 - j0) <= options.max_exact_window;
    // The library's result is kept only where it costs less than `bound`, the cheapest
    // alignment of the window found so far, so its search need go no further.
    const auto align_with_library = [&](int64_t bound) {
      std::unique_ptr<WfaAligner>& aligner =
          exact ? exact_aligners[worker] : adaptive_aligners[worker];
      if (!aligner) aligner = std::make_unique<WfaAligner>(exact, scoring);
      return aligner->Align(first_window, second_window, bound);
    };
    const auto holds_block = [&] {
      for (const AlignmentRun& run : inside) {
        if (blocks[static_cast<size_t>(&run - runs.data())] > 0) return true;
      }
      return false;
    };
    const bool wall_window = holds_block();
    // Whether the window's old alignment keeps a match column at its start and at its end.
    const bool kept_start = !inside.empty() && inside.first->mode == CigarMode::M;
    const bool kept_end = !inside.empty() && (inside.last - 1)->mode == CigarMode::M;
    // Why a window's new alignment is not kept, if it is not.
    enum class Verdict { kKept, kNoGain, kCancels, kChance };
    const auto judge = [&](const Cigar& candidate) {
      if (candidate.empty() || AlignmentCost(candidate, scoring) >= old_cost) {
        return Verdict::kNoGain;
      }
      // Long indels stand on anchors of both diagonals they join. A window may move, split
      // or merge them, but cancelling a deletion against an insertion re-pairs the copies
      // between them with their neighbours: that is kept only when the copies agree about as
      // well either way (at most two more mismatches, plus one per 200 cancelled bases), not
      // when it trades two gaps for the mismatches that told the true copies apart. In a
      // window holding an unsupported block, whose gaps dwarf the rest, the cancelled bases
      // are those that both the deletions and the insertions lose.
      const std::vector<AlignmentRun> new_runs = MergedRuns(candidate);
      const auto long_bases = [&](RunRange of, CigarMode mode) {
        return BasesIn(of, mode, options.banded_indel);
      };
      const int64_t new_deleted = long_bases(AllOf(new_runs), CigarMode::D);
      const int64_t new_inserted = long_bases(AllOf(new_runs), CigarMode::I);
      const int64_t lost_deleted = long_bases(inside, CigarMode::D) - new_deleted;
      const int64_t lost_inserted = long_bases(inside, CigarMode::I) - new_inserted;
      int64_t cancelled = 0;
      const int64_t lost_both = std::max<int64_t>(0, std::min(lost_deleted, lost_inserted));
      if (wall_window) {
        cancelled = lost_both;
      } else {
        // The bases of both gaps that a cancellation re-pairs, whole or partial (a deletion
        // of three copies and an insertion of one becoming a deletion of two).
        cancelled = 2 * lost_both;
        if (lost_deleted + lost_inserted > new_deleted + new_inserted) {
          // The new long indels are under half the old.
          cancelled = std::max(cancelled, lost_deleted + lost_inserted);
        }
      }
      const int64_t gained_mismatches =
          BasesIn(AllOf(new_runs), CigarMode::X) - BasesIn(inside, CigarMode::X);
      if (cancelled > 0 && gained_mismatches > 2 + cancelled / 200) {
        return Verdict::kCancels;
      }
      if (InnerGapCompressedIdentity(AllOf(new_runs), 2 * options.flank) < options.min_identity) {
        return Verdict::kChance;
      }
      if (HasChanceFragmentAtLooseEnd(new_runs, kept_start, kept_end, 2 * options.flank,
                                      options.banded_indel)) {
        return Verdict::kChance;
      }
      return Verdict::kKept;
    };
    const auto align_in_bands = [&](const std::vector<DiagonalBand>& bands,
                                    const std::vector<std::vector<bool>>* jumps = nullptr) {
      Cigar banded =
          AlignInBands(first_window, second_window, bands, scoring, options.max_band_cells, jumps);
      // Beside an unsupported block, chance fragments at its corners and edges join it.
      if (!wall_window) return banded;
      return WithoutChanceFragments(banded, window.begin == 0, window.end == columns.Total(),
                                    2 * options.flank, options.banded_indel);
    };
    Verdict verdict = Verdict::kNoGain;
    if (wall_window) {
      // The block itself is crossed by long gaps between the bands; the library, whose work
      // grows with the block, is not tried. Where the bands of the copy shifts let the best
      // path cancel long indels on the cheap, the window is aligned again without them.
      const auto wall_bands = [&](WallBands which) {
        return BandsAround(WallWindowDiagonals(inside, runs, blocks, first, options, which),
                           options.band_half_width);
      };
      for (const WallBands which : {WallBands::kCopyShifts, WallBands::kNoCopyShifts}) {
        realigned = align_in_bands(wall_bands(which));
        verdict = judge(realigned);
        if (verdict != Verdict::kCancels) break;
      }
      // The bands of the array's periods are tried apart: added to the others they could
      // exceed the cells a window may take, and lose what those find.
      if (options.wall_copies > 0) {
        // Around the diagonals the old path drifts to where their bands fit in the cells a
        // window may take, else around the two it enters and leaves the block on.
        Cigar shifted = align_in_bands(wall_bands(WallBands::kDriftPeriodShifts));
        if (shifted.empty()) shifted = align_in_bands(wall_bands(WallBands::kPeriodShifts));
        if (!shifted.empty() && judge(shifted) == Verdict::kKept &&
            (verdict != Verdict::kKept ||
             AlignmentCost(shifted, scoring) < AlignmentCost(realigned, scoring))) {
          realigned = std::move(shifted);
          verdict = Verdict::kKept;
        }
      }
    } else {
      if (LongestIndel(inside) >= options.banded_indel) {
        realigned = align_in_bands(BandsAround(DiagonalsVisited(inside), options.band_half_width));
        // The best path may run through diagonals that the bands leave out (an indel split
        // in two, two merged). The banded path then pairs some stretch between the wrong
        // copies, or between unrelated letters, and shows it as a cluster of mismatches:
        // there, and where the bands hold no path, beyond the exact bound the library's
        // adaptive search tries the other diagonals too, and the cheaper result is kept. The
        // wider pass only moves indels along the diagonals of the first pass's path, which
        // had that search already.
        if (!exact && pass == Pass::kAll &&
            (realigned.empty() ||
             DensestMismatches(realigned, options.stray_span) >= options.stray_mismatches)) {
          const bool banded = !realigned.empty();
          const int64_t banded_cost = banded ? AlignmentCost(realigned, scoring) : old_cost;
          Cigar adaptive = align_with_library(std::min(old_cost, banded_cost));
          if (!adaptive.empty() && (!banded || AlignmentCost(adaptive, scoring) < banded_cost)) {
            realigned = std::move(adaptive);
          }
        }
      } else {
        realigned = align_with_library(old_cost);
      }
      verdict = judge(realigned);
    }
    if (verdict == Verdict::kCancels) {
      // The cheapest path in the bands cancels long indels, and the next cheapest may still
      // be better than the old one: the window is aligned once more with long gaps only
      // between the bands the old path joins, in its order, which moves its long indels
      // but cannot cancel them. An unsupported block's deletion and insertion may be crossed
      // in either order, and the other order is tried too (apart: with both, bands of
      // either order that lie close together would let a path cancel between them); the
      // cheaper kept result wins.
      std::vector<std::vector<int64_t>> orders{DiagonalsVisited(inside)};
      if (wall_window) {
        orders.push_back(DiagonalsWithBlocksReversed(inside, runs, blocks));
      }
      std::optional<Cigar> best;
      for (size_t k = 0; k < orders.size(); ++k) {
        const std::vector<DiagonalBand> bands = BandsAround(orders[k], options.band_half_width);
        const std::vector<std::vector<bool>> jumps = JumpsAlong(bands, orders[k]);
        Cigar candidate = align_in_bands(bands, &jumps);
        const Verdict candidate_verdict = judge(candidate);
        if (k == 0) verdict = candidate_verdict;
        if (candidate_verdict == Verdict::kKept &&
            (!best || AlignmentCost(candidate, scoring) < AlignmentCost(*best, scoring))) {
          best = std::move(candidate);
        }
      }
      if (best) {
        realigned = std::move(*best);
        verdict = Verdict::kKept;
      }
    }
    if (verdict == Verdict::kChance) ++unsupported;
    if (verdict != Verdict::kKept) return;
    replacements[w] = std::move(realigned);
  });

  counts.unsupported += unsupported;
  PassResult result;
  Cigar& polished = result.alignment;
  int64_t polished_columns = 0;
  // Appends the alignment's own columns [from, to) to `polished`.
  const auto copy_columns = [&](int64_t from, int64_t to) {
    if (from >= to) return;
    for (size_t r = columns.RunAt(from); r < runs.size() && runs[r].column < to; ++r) {
      const int64_t begin = std::max(from, runs[r].column);
      const int64_t end = std::min(to, runs[r].column + runs[r].length);
      polished.extend(end - begin, runs[r].mode);
    }
    polished_columns += to - from;
  };
  int64_t done = 0;
  for (size_t w = 0; w < windows.size(); ++w) {
    copy_columns(done, windows[w].begin);
    if (replacements[w]) {
      ++counts.improved;
      const int64_t begin = polished_columns;
      auto [i, j] = columns.PositionsAt(windows[w].begin);
      bool left = false;
      bool right = false;
      for (const CigarFragment& fragment : *replacements[w]) {
        const auto [presses_left, presses_right] =
            EdgesPressed(fragment, polished_columns - begin, windows[w].end - windows[w].begin, i,
                         j, first, second, options);
        left = left || presses_left;
        right = right || presses_right;
        polished.extend(fragment.length, fragment.mode);
        polished_columns += fragment.length;
        if (fragment.mode != CigarMode::I) i += fragment.length;
        if (fragment.mode != CigarMode::D) j += fragment.length;
      }
      if (left || right) result.pressed.push_back({{begin, polished_columns}, left, right});
    } else {
      copy_columns(windows[w].begin, windows[w].end);
    }
    done = windows[w].end;
  }
  copy_columns(done, columns.Total());
  VERIFY(AlignmentCost(polished, scoring) <= AlignmentCost(alignment, scoring));
  return result;
}

}  // namespace

Cigar Polish(const Cigar& alignment, std::string_view first, std::string_view second,
             const PolishOptions& options, int threads, PolishStats* stats) {
  PolishStats local;
  PolishStats& counts = stats != nullptr ? *stats : local;
  counts = PolishStats{};
  counts.cost_before = AlignmentCost(alignment, options.scoring);
  PassResult pass = PolishPass(alignment, first, second, options, Pass::kAll, {}, threads, counts);
  for (int k = 0; k < options.wider_passes && options.second_reach > options.repeat_reach &&
                  !pass.pressed.empty();
       ++k) {
    pass = PolishPass(pass.alignment, first, second, options, Pass::kWider, pass.pressed, threads,
                      counts);
  }
  Cigar& polished = pass.alignment;
  counts.cost_after = AlignmentCost(polished, options.scoring);
  VERIFY(counts.cost_after <= counts.cost_before);
  polished.AssertValidity(first, second);
  return polished;
}

}  // namespace corvane
