#include "polish/polish.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/parallel.hpp"
#include "common/verify.hpp"
#include "polish/band_alignment.hpp"

// WFA2-lib's headers are not self-contained: utils/commons.h brings in the standard headers
// the others use, so it must come first. The C headers carry no linkage block of their own.
extern "C" {
#include "utils/commons.h"
#include "wavefront/wavefront_align.h"
}

namespace corvane {

namespace {

constexpr int64_t kMismatch = 4;
// How far the period of a tandem array may differ from the length of an indel in it.
constexpr int64_t kPeriodSlack = 8;

int64_t GapCost(int64_t length) {
  return std::min(6 + 2 * length, 12 + length);
}

int64_t RunCost(CigarMode mode, int64_t length) {
  switch (mode) {
    case CigarMode::M:
      return 0;
    case CigarMode::X:
      return kMismatch * length;
    default:
      return GapCost(length);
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
  /// are matches (or the alignment ends), so that no gap crosses a window's border.
  std::pair<int64_t, int64_t> Snap(int64_t begin, int64_t end) const {
    while (begin > 0 && !IsMatch(begin - 1)) begin = runs[RunAt(begin - 1)].column;
    while (end < total && !IsMatch(end)) {
      const AlignmentRun& run = runs[RunAt(end)];
      end = run.column + run.length;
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

class WfaAligner {
 public:
  explicit WfaAligner(bool exact) {
    wavefront_aligner_attr_t attributes = wavefront_aligner_attr_default;
    attributes.distance_metric = gap_affine_2p;
    attributes.affine2p_penalties.match = 0;
    attributes.affine2p_penalties.mismatch = kMismatch;
    attributes.affine2p_penalties.gap_opening1 = 6;
    attributes.affine2p_penalties.gap_extension1 = 2;
    attributes.affine2p_penalties.gap_opening2 = 12;
    attributes.affine2p_penalties.gap_extension2 = 1;
    attributes.memory_mode = wavefront_memory_med;
    // The library's default is its adaptive wavefront reduction.
    if (exact) attributes.heuristic.strategy = wf_heuristic_none;
    aligner = wavefront_aligner_new(&attributes);
    VERIFY(aligner != nullptr);
  }
  ~WfaAligner() { wavefront_aligner_delete(aligner); }
  WfaAligner(const WfaAligner&) = delete;
  WfaAligner& operator=(const WfaAligner&) = delete;

  /// The end-to-end alignment of `first` (the library's pattern: its characters alone are D)
  /// against `second`, or an empty Cigar when the library gives none.
  Cigar Align(std::string_view first, std::string_view second) {
    Cigar result;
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
  wavefront_aligner_t* aligner = nullptr;
};

// Whether the window holds a deletion next to an insertion, both at least `length` long.
bool HoldsUnsupportedBlock(const std::vector<AlignmentRun>& runs, const Columns& columns,
                           const Window& window, int64_t length) {
  for (size_t r = columns.RunAt(window.begin); r + 1 < runs.size() && runs[r].column < window.end;
       ++r) {
    const AlignmentRun& a = runs[r];
    const AlignmentRun& b = runs[r + 1];
    const bool indel_pair = (a.mode == CigarMode::D && b.mode == CigarMode::I) ||
                            (a.mode == CigarMode::I && b.mode == CigarMode::D);
    if (indel_pair && std::min(a.length, b.length) >= length) return true;
  }
  return false;
}

// The index of the run holding the window's first column (runs.size() for an empty window at
// the end).
size_t FirstRun(const std::vector<AlignmentRun>& runs, const Columns& columns,
                const Window& window) {
  return window.begin < columns.Total() ? columns.RunAt(window.begin) : runs.size();
}

// The longest indel run inside the window.
int64_t LongestIndel(const std::vector<AlignmentRun>& runs, const Columns& columns,
                     const Window& window) {
  int64_t longest = 0;
  for (size_t r = FirstRun(runs, columns, window); r < runs.size() && runs[r].column < window.end;
       ++r) {
    if (runs[r].mode == CigarMode::I || runs[r].mode == CigarMode::D) {
      longest = std::max(longest, runs[r].length);
    }
  }
  return longest;
}

// The diagonals (j - i, relative to the window's start) that the alignment stands on in the
// window: at its start and after each of its runs there.
std::vector<int64_t> DiagonalsVisited(const std::vector<AlignmentRun>& runs, const Columns& columns,
                                      const Window& window) {
  std::vector<int64_t> diagonals{0};
  int64_t diagonal = 0;
  for (size_t r = FirstRun(runs, columns, window); r < runs.size() && runs[r].column < window.end;
       ++r) {
    if (runs[r].mode == CigarMode::I) diagonal += runs[r].length;
    if (runs[r].mode == CigarMode::D) diagonal -= runs[r].length;
    diagonals.push_back(diagonal);
  }
  return diagonals;
}

// Matches over matches, mismatches and gap runs, between the alignment's first and last
// mismatch or gap: the kept match columns at a window's ends are no evidence for what lies
// between them. 1 when fewer than `min_claim` columns there are aligned: a few mismatches
// between matches claim nothing that the matches around them do not support.
double InnerGapCompressedIdentity(const Cigar& alignment, int64_t min_claim) {
  std::vector<AlignmentRun> runs = MergedRuns(alignment);
  if (!runs.empty() && runs.back().mode == CigarMode::M) runs.pop_back();
  int64_t matches = 0;
  int64_t mismatches = 0;
  int64_t others = 0;
  for (size_t r = !runs.empty() && runs.front().mode == CigarMode::M ? 1 : 0; r < runs.size();
       ++r) {
    if (runs[r].mode == CigarMode::M) {
      matches += runs[r].length;
    } else if (runs[r].mode == CigarMode::X) {
      mismatches += runs[r].length;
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
// one length a gapped alignment needs two gaps (at least 16) while the gapless one is unique.
bool AlreadyOptimal(const std::vector<AlignmentRun>& runs, const Columns& columns,
                    const Window& window, int64_t old_cost, int64_t first_length,
                    int64_t second_length) {
  if (first_length != second_length) {
    return old_cost == GapCost(std::llabs(first_length - second_length));
  }
  if (old_cost >= 2 * GapCost(1)) return false;
  for (size_t r = columns.RunAt(window.begin); r < runs.size() && runs[r].column < window.end;
       ++r) {
    if (runs[r].mode == CigarMode::I || runs[r].mode == CigarMode::D) return false;
  }
  return true;
}

// How far `s` continues as copies of its substring [p, p + period) on each side, at most
// `limit` either way: before p while s[k] == s[k + period], after it while
// s[k] == s[k - period], allowing a quarter of mismatches in any 32 consecutive positions
// (copies of an array differ by a few percent; unrelated sequence agrees at one in four).
std::pair<int64_t, int64_t> PeriodicReach(std::string_view s, int64_t p, int64_t period,
                                          int64_t limit) {
  constexpr int kSpan = 32;
  constexpr int kMaxMismatches = kSpan / 4;
  // Steps k = 0, 1, ... while `agrees(k)` keeps the mismatches of the last kSpan steps within
  // bounds; returns the steps up to the last agreement.
  const auto reach = [&](int64_t steps, auto agrees) {
    std::vector<bool> missed(kSpan, false);
    int mismatches = 0;
    int64_t last_agreement = -1;
    for (int64_t k = 0; k < steps; ++k) {
      const bool ok = agrees(k);
      mismatches += static_cast<int>(!ok) - static_cast<int>(missed[k % kSpan]);
      missed[k % kSpan] = !ok;
      if (mismatches > kMaxMismatches) break;
      if (ok) last_agreement = k;
    }
    return last_agreement + 1;
  };
  const auto size = static_cast<int64_t>(s.size());
  if (period <= 0 || p + period > size) return {0, 0};
  const int64_t left =
      reach(std::min(limit, p), [&](int64_t k) { return s[p - 1 - k] == s[p - 1 - k + period]; });
  const int64_t right = reach(std::min(limit, size - p - period),
                              [&](int64_t k) { return s[p + period + k] == s[p + k]; });
  return {left, right};
}

// The period, within `slack` of `length`, with which `s` repeats itself best around position
// p (where an indel of `length` letters starts): the one under which most of the positions
// near p agree with the position a period later. A copy-number change of a tandem unit is
// about as long as some copies of the unit, not always exactly.
int64_t LocalPeriod(std::string_view s, int64_t p, int64_t length, int64_t slack) {
  constexpr int64_t kAround = 64;
  const auto size = static_cast<int64_t>(s.size());
  int64_t best = length;
  int64_t best_agreements = -1;
  for (int64_t period = std::max<int64_t>(1, length - slack); period <= length + slack; ++period) {
    int64_t agreements = 0;
    for (int64_t k = std::max<int64_t>(0, p - kAround);
         k < std::min(size - period, p + length + kAround); ++k) {
      agreements += static_cast<int64_t>(s[k] == s[k + period]);
    }
    if (agreements > best_agreements) {
      best = period;
      best_agreements = agreements;
    }
  }
  return best;
}

// The windows of the alignment's regions, merged where they overlap, in column order.
std::vector<Window> WindowsOf(const std::vector<AlignmentRun>& runs, const Columns& columns,
                              std::string_view first, std::string_view second,
                              const PolishOptions& options, PolishStats& stats) {
  std::vector<Window> windows;
  const auto fits = [&](const Window& w) {
    const auto [i0, j0] = columns.PositionsAt(w.begin);
    const auto [i1, j1] = columns.PositionsAt(w.end);
    return std::max(i1 - i0, j1 - j0) <= options.max_window;
  };
  const auto around = [&](const AlignmentRun& run, int64_t left, int64_t right) {
    const auto [begin, end] =
        columns.Snap(std::max<int64_t>(0, run.column - left),
                     std::min(columns.Total(), run.column + run.length + right));
    return Window{begin, end};
  };
  for (const AlignmentRun& run : runs) {
    if (run.mode == CigarMode::M) continue;
    int64_t left = options.flank;
    int64_t right = options.flank;
    if (run.mode != CigarMode::X) {
      const int64_t span = run.length >= options.long_indel
                               ? static_cast<int64_t>(std::ceil(options.indel_span * run.length))
                               : 0;
      const bool deletion = run.mode == CigarMode::D;
      const std::string_view gapped = deletion ? first : second;
      const int64_t position = deletion ? run.first_begin : run.second_begin;
      const auto [before, after] =
          PeriodicReach(gapped, position, LocalPeriod(gapped, position, run.length, kPeriodSlack),
                        std::max(options.repeat_reach, span));
      // A window's reach is counted in columns, which cover at least as many positions.
      left = std::max({left, span, before + options.flank});
      right = std::max({right, span, after + options.flank});
    }
    Window window = around(run, left, right);
    if (!fits(window)) window = around(run, options.flank, options.flank);
    if (!fits(window)) {
      ++stats.skipped;
      continue;
    }
    // A wide window may reach back over several earlier ones: it absorbs them all.
    while (!windows.empty() && window.begin <= windows.back().end) {
      window.begin = std::min(window.begin, windows.back().begin);
      window.end = std::max(window.end, windows.back().end);
      windows.pop_back();
    }
    windows.push_back(window);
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

int64_t AlignmentCost(const Cigar& alignment) {
  int64_t cost = 0;
  for (const AlignmentRun& run : MergedRuns(alignment)) cost += RunCost(run.mode, run.length);
  return cost;
}

Cigar Polish(const Cigar& alignment, std::string_view first, std::string_view second,
             const PolishOptions& options, int threads, PolishStats* stats) {
  PolishStats local;
  PolishStats& counts = stats != nullptr ? *stats : local;
  const std::vector<AlignmentRun> runs = MergedRuns(alignment);
  const Columns columns(runs);
  const std::vector<Window> windows = WindowsOf(runs, columns, first, second, options, counts);
  counts.windows = static_cast<int64_t>(windows.size());
  counts.cost_before = AlignmentCost(alignment);

  // Each window's new alignment, or nothing where the old one stays; every window is aligned
  // on its own, by whichever worker takes it, with that worker's aligners.
  std::vector<std::optional<Cigar>> replacements(windows.size());
  std::atomic<int64_t> unsupported{0};
  const int workers = std::max(1, threads);
  std::vector<std::unique_ptr<WfaAligner>> exact_aligners(workers);
  std::vector<std::unique_ptr<WfaAligner>> adaptive_aligners(workers);
  parallel::ForEachIndex(windows.size(), workers, [&](size_t w, int worker) {
    const Window& window = windows[w];
    const auto [i0, j0] = columns.PositionsAt(window.begin);
    const auto [i1, j1] = columns.PositionsAt(window.end);
    int64_t old_cost = 0;
    for (size_t r = FirstRun(runs, columns, window); r < runs.size() && runs[r].column < window.end;
         ++r) {
      // The window's borders lie in match runs, so every other run is wholly inside.
      old_cost += RunCost(runs[r].mode, runs[r].length);
    }
    if (AlreadyOptimal(runs, columns, window, old_cost, i1 - i0, j1 - j0)) return;
    if (HoldsUnsupportedBlock(runs, columns, window, options.unsupported_block)) {
      ++unsupported;
      return;
    }
    std::string query;  // the second's window with its N rewritten, when it holds any
    const std::string_view first_window = first.substr(i0, i1 - i0);
    const std::string_view second_window = WithoutEqualN(second.substr(j0, j1 - j0), query);
    Cigar realigned;
    if (LongestIndel(runs, columns, window) >= options.banded_indel) {
      realigned = AlignInBands(
          first_window, second_window,
          BandsAround(DiagonalsVisited(runs, columns, window), options.band_half_width),
          options.max_band_cells);
    } else {
      const bool exact = std::max(i1 - i0, j1 - j0) <= options.max_exact_window;
      std::unique_ptr<WfaAligner>& aligner =
          exact ? exact_aligners[worker] : adaptive_aligners[worker];
      if (!aligner) aligner = std::make_unique<WfaAligner>(exact);
      realigned = aligner->Align(first_window, second_window);
    }
    if (realigned.empty() || AlignmentCost(realigned) >= old_cost) return;
    if (InnerGapCompressedIdentity(realigned, 2 * options.flank) < options.min_identity) {
      ++unsupported;
      return;
    }
    replacements[w] = std::move(realigned);
  });

  counts.unsupported = unsupported;
  Cigar polished;
  // Appends the alignment's own columns [from, to) to `polished`.
  const auto copy_columns = [&](int64_t from, int64_t to) {
    if (from >= to) return;
    for (size_t r = columns.RunAt(from); r < runs.size() && runs[r].column < to; ++r) {
      const int64_t begin = std::max(from, runs[r].column);
      const int64_t end = std::min(to, runs[r].column + runs[r].length);
      polished.extend(end - begin, runs[r].mode);
    }
  };
  int64_t done = 0;
  for (size_t w = 0; w < windows.size(); ++w) {
    copy_columns(done, windows[w].begin);
    if (replacements[w]) {
      ++counts.improved;
      for (const CigarFragment& fragment : *replacements[w]) {
        polished.extend(fragment.length, fragment.mode);
      }
    } else {
      copy_columns(windows[w].begin, windows[w].end);
    }
    done = windows[w].end;
  }
  copy_columns(done, columns.Total());
  counts.cost_after = AlignmentCost(polished);
  VERIFY(counts.cost_after <= counts.cost_before);
  polished.AssertValidity(first, second);
  return polished;
}

}  // namespace corvane
