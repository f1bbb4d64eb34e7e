#include "bench/suite/scorer.hpp"

#include <algorithm>
#include <vector>

#include "common/verify.hpp"

namespace bench {

namespace {

// The index is zero-based and the text one-based: index 0 with 5 M gives "run 1 (5M)".
std::string RunText(size_t index, const CigarRun& run) {
  return "run " + std::to_string(index + 1) + " (" + std::to_string(run.length) + run.op + ")";
}

// Positions are printed zero-based, unlike the run numbers of RunText.
std::string PositionText(int64_t i, int64_t j) {
  return "first-sequence position " + std::to_string(i) + ", second-sequence position " +
         std::to_string(j);
}

// An M or X run seen as a stretch of one diagonal.
struct Diagonal {
  int64_t first_start = 0;
  int64_t second_start = 0;
  int64_t length = 0;
};

std::vector<Diagonal> Diagonals(const CigarRuns& runs) {
  std::vector<Diagonal> diagonals;
  int64_t i = 0;
  int64_t j = 0;
  for (const CigarRun& run : runs) {
    if (run.op == 'M' || run.op == 'X') {
      // Both ends must meet the cursors for a run to extend the last stretch. 5M2X3M becomes one
      // stretch of 10, while 5M1D5M becomes {0, 0, 5} and {6, 5, 5}, because the D moves only the
      // first cursor.
      const bool continues = !diagonals.empty() &&
                             diagonals.back().first_start + diagonals.back().length == i &&
                             diagonals.back().second_start + diagonals.back().length == j;
      if (continues)
        diagonals.back().length += run.length;
      else
        diagonals.push_back({i, j, run.length});
    }
    if (ConsumesFirst(run.op)) i += run.length;
    if (ConsumesSecond(run.op)) j += run.length;
  }
  return diagonals;
}

int64_t PairCount(const std::vector<Diagonal>& diagonals) {
  int64_t pairs = 0;
  for (const Diagonal& diagonal : diagonals) pairs += diagonal.length;
  return pairs;
}

// Sorted, merged copies of `ranges`, empty ones dropped.
std::vector<Range> Normalised(std::vector<Range> ranges) {
  // Empty and reversed ranges go first, so that the merge below sees only ranges holding a
  // position.
  ranges.erase(
      std::remove_if(ranges.begin(), ranges.end(), [](const Range& r) { return r.end <= r.start; }),
      ranges.end());
  // With the starts ascending, one pass can merge: touching ranges join, so [2,5) and [5,8) give
  // [2,8), and a nested one cannot shorten the range around it, so [2,9) and [3,4) give [2,9).
  std::sort(ranges.begin(), ranges.end(),
            [](const Range& a, const Range& b) { return a.start < b.start; });
  std::vector<Range> merged;
  for (const Range& r : ranges) {
    if (!merged.empty() && r.start <= merged.back().end)
      merged.back().end = std::max(merged.back().end, r.end);
    else
      merged.push_back(r);
  }
  return merged;
}

// Appends to `cuts` the offsets k in [0, length) with start + k in one of `ranges`
// (normalised), as ranges of offsets.
void AddCuts(const std::vector<Range>& ranges, int64_t start, int64_t length,
             std::vector<Range>& cuts) {
  // Normalised ranges are disjoint, so their ends ascend too and a binary search finds the first
  // range that ends after start. With ranges [2,5) and [8,12), start 4 and length 6, the cuts are
  // [0,1) and [4,6).
  auto range = std::upper_bound(ranges.begin(), ranges.end(), start,
                                [](int64_t position, const Range& r) { return position < r.end; });
  for (; range != ranges.end() && range->start < start + length; ++range)
    cuts.push_back(
        {std::max(range->start, start) - start, std::min(range->end, start + length) - start});
}

// The pieces of `diagonals` whose pairs (i, j) have i outside `excluded.first` and j
// outside `excluded.second`, in the same order.
std::vector<Diagonal> Outside(const std::vector<Diagonal>& diagonals,
                              const PositionRanges& excluded) {
  const std::vector<Range> first = Normalised(excluded.first);
  const std::vector<Range> second = Normalised(excluded.second);
  if (first.empty() && second.empty()) return diagonals;
  std::vector<Diagonal> kept;
  std::vector<Range> cuts;
  for (const Diagonal& diagonal : diagonals) {
    cuts.clear();
    AddCuts(first, diagonal.first_start, diagonal.length, cuts);
    AddCuts(second, diagonal.second_start, diagonal.length, cuts);
    // The cuts of the two sequences may interleave and overlap; the sweep below needs them by
    // ascending start.
    std::sort(cuts.begin(), cuts.end(),
              [](const Range& a, const Range& b) { return a.start < b.start; });
    int64_t k = 0;  // offsets below k are placed
    // Does nothing when end is not beyond k, which is how overlapping cuts and cuts at either edge
    // leave no empty piece. Length 10 with cuts [2,6), [4,5) and [8,10) keeps offsets [0,2) and
    // [6,8).
    auto keep_until = [&](int64_t end) {
      if (end > k) kept.push_back({diagonal.first_start + k, diagonal.second_start + k, end - k});
    };
    for (const Range& cut : cuts) {
      keep_until(cut.start);
      // The maximum stops a cut nested in an earlier one from moving k back and keeping excluded
      // offsets.
      k = std::max(k, cut.end);
    }
    keep_until(diagonal.length);
  }
  return kept;
}

// An undefined ratio is kept apart from a ratio of 0. The casts come before the division, which on
// integers would turn 3 / 4 into 0.
std::optional<double> Ratio(int64_t part, int64_t whole) {
  if (whole == 0) return std::nullopt;
  return static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace

std::string AlignmentProblem(const CigarRuns& runs, std::string_view first,
                             std::string_view second) {
  const int64_t len1 = static_cast<int64_t>(first.size());
  const int64_t len2 = static_cast<int64_t>(second.size());
  int64_t i = 0;
  int64_t j = 0;
  for (size_t r = 0; r < runs.size(); ++r) {
    const CigarRun& run = runs[r];
    // Must come before the bound checks: a negative length would pass them and move the cursors
    // backwards.
    if (run.length <= 0) return RunText(r, run) + ": length is not positive";
    if (ConsumesFirst(run.op) && i + run.length > len1)
      return RunText(r, run) + " runs past the end of the first sequence (" + std::to_string(len1) +
             " bases)";
    if (ConsumesSecond(run.op) && j + run.length > len2)
      return RunText(r, run) + " runs past the end of the second sequence (" +
             std::to_string(len2) + " bases)";
    if (run.op == 'M' || run.op == 'X') {
      // One loop serves both letters: M needs equal bases in every column, X different ones. The
      // bound checks above keep its indexes inside both sequences.
      const bool want_equal = run.op == 'M';
      for (int64_t k = 0; k < run.length; ++k) {
        if ((first[i + k] == second[j + k]) != want_equal)
          return RunText(r, run) + ": " + (want_equal ? "M over different" : "X over equal") +
                 " bases at " + PositionText(i + k, j + k);
      }
    }
    if (ConsumesFirst(run.op)) i += run.length;
    if (ConsumesSecond(run.op)) j += run.length;
  }
  // An overrun has already returned above, so a difference here means that the runs stop short.
  if (i != len1)
    return "covers " + std::to_string(i) + " of the " + std::to_string(len1) +
           " bases of the first sequence";
  if (j != len2)
    return "covers " + std::to_string(j) + " of the " + std::to_string(len2) +
           " bases of the second sequence";
  return "";
}

std::optional<double> AlignmentTally::Identity() const {
  return Ratio(matches, Columns());
}

// An indel run weighs one whatever its length: 90 matches, 5 mismatches and a single insertion of
// 100 bases give 90 / 96.
std::optional<double> AlignmentTally::GapCompressedIdentity() const {
  return Ratio(matches, matches + mismatches + indel_runs);
}

std::optional<double> AlignmentTally::AlignedFraction() const {
  // Every base of a valid alignment lies in one column: M and X columns hold two.
  return Ratio(2 * (matches + mismatches), 2 * (matches + mismatches) + insertions + deletions);
}

// The two pieces meet at length 6, where both cost 18; longer runs take the second, so 10 bases
// cost 22 and not 26. The length must be that of the whole run, since pieces priced separately
// cost more.
int64_t GapRunCost(int64_t length) {
  return std::min(6 + 2 * length, 12 + length);
}

AlignmentTally TallyAlignment(const CigarRuns& runs) {
  AlignmentTally tally;
  char gap_op = 0;  // the letter of the indel run in progress; 0 outside one
  int64_t gap_length = 0;
  // Books the open indel run once its full length is known, then resets the state for the next
  // one.
  auto finish_gap = [&] {
    // Without this return, each M or X run outside a gap would count as an indel run of length 0.
    if (gap_op == 0) return;
    ++tally.indel_runs;
    ++(gap_length >= kLongIndel ? tally.long_indel_runs : tally.short_indel_runs);
    tally.cost += GapRunCost(gap_length);
    gap_op = 0;
    gap_length = 0;
  };
  for (const CigarRun& run : runs) {
    switch (run.op) {
      case 'M':
        tally.matches += run.length;
        break;
      case 'X':
        tally.mismatches += run.length;
        break;
      case 'I':
        tally.insertions += run.length;
        break;
      case 'D':
        tally.deletions += run.length;
        break;
    }
    if (run.op == 'I' || run.op == 'D') {
      // Only a change of letter closes the gap here. 5D3D stays one run of 8 costing 20, where two
      // runs would cost 16 + 12; 3I2D counts as two.
      if (run.op != gap_op) {
        finish_gap();
        gap_op = run.op;
      }
      gap_length += run.length;
    } else {
      finish_gap();
    }
  }
  // A gap that ends the alignment has no later run to close it.
  finish_gap();
  tally.cost += kMismatchCost * tally.mismatches;
  return tally;
}

// Uses the result as a stack: each indel run takes M columns off its end, and they are put back
// behind the run. For GAAAT against GAT, 2M2D1M becomes 1M2D2M: the D passes one A and stops at
// the G.
CigarRuns LeftShiftGaps(const CigarRuns& runs, std::string_view first, std::string_view second) {
  CigarRuns shifted;
  int64_t i = 0;  // where the next run of `runs` starts in the first and the second
  int64_t j = 0;
  size_t r = 0;
  while (r < runs.size()) {
    const char op = runs[r].op;
    if (op == 'M' || op == 'X') {
      AppendRun(shifted, runs[r].length, op);
      i += runs[r].length;
      j += runs[r].length;
      ++r;
      continue;
    }
    // The whole run of this letter, however the file splits it.
    int64_t length = 0;
    while (r < runs.size() && runs[r].op == op) length += runs[r++].length;
    // A deletion's bases lie in the first sequence, an insertion's in the second; only that text
    // decides how far the run can move.
    const std::string_view text = op == 'D' ? first : second;
    int64_t start = op == 'D' ? i : j;  // of the run in `text`
    VERIFY(start + length <= static_cast<int64_t>(text.size()));
    if (op == 'D')
      i += length;
    else
      j += length;
    int64_t passed = 0;  // M columns the run moved over; they follow it now
    while (!shifted.empty()) {
      // The run has reached an earlier one of its letter. The joined run is longer, so it compares
      // different bases and may move further; hence the loop goes on.
      if (shifted.back().op == op) {
        start -= shifted.back().length;
        length += shifted.back().length;
        shifted.pop_back();
        continue;
      }
      // The M column before the run pairs text[start - 1]; moved behind the run, the same
      // partner pairs text[start + length - 1], a match when the two bases are equal.
      if (shifted.back().op != 'M' || text[start - 1] != text[start + length - 1]) break;
      // An emptied M run is removed at once, so that the next pass looks at the run really in
      // front.
      if (--shifted.back().length == 0) shifted.pop_back();
      --start;
      ++passed;
    }
    // The loop leaves `shifted` empty or ending in another letter, so there is nothing to merge
    // with here.
    shifted.push_back({length, op});
    AppendRun(shifted, passed, 'M');
  }
  return shifted;
}

// Counts by subtraction, so a pair with both positions in ranges counts once.
int64_t PairsInRanges(const CigarRuns& runs, const PositionRanges& ranges) {
  const std::vector<Diagonal> diagonals = Diagonals(runs);
  return PairCount(diagonals) - PairCount(Outside(diagonals, ranges));
}

std::optional<double> PairAgreement::Recall() const {
  return Ratio(shared_pairs, true_pairs);
}

std::optional<double> PairAgreement::Precision() const {
  return Ratio(shared_pairs, aligned_pairs);
}

PairAgreement ComparePairs(const CigarRuns& alignment, const CigarRuns& truth,
                           const PositionRanges& excluded) {
  const std::vector<Diagonal> ours = Outside(Diagonals(alignment), excluded);
  const std::vector<Diagonal> true_ones = Outside(Diagonals(truth), excluded);
  PairAgreement agreement;
  // Totals are taken after the exclusion, so recall and precision divide by the same kind of pairs
  // that shared_pairs counts.
  agreement.aligned_pairs = PairCount(ours);
  agreement.true_pairs = PairCount(true_ones);
  // Both lists are ordered along the first sequence and neither pairs a first-sequence
  // position twice, so one merge-like sweep finds every shared stretch.
  size_t a = 0;
  size_t b = 0;
  while (a < ours.size() && b < true_ones.size()) {
    const Diagonal& x = ours[a];
    const Diagonal& y = true_ones[b];
    const int64_t x_end = x.first_start + x.length;
    const int64_t y_end = y.first_start + y.length;
    // Zero or negative when the stretches do not meet along the first sequence.
    const int64_t overlap = std::min(x_end, y_end) - std::max(x.first_start, y.first_start);
    // At one first-sequence position, an equal offset between the sequences means the same
    // partner. {0, 0, 10} and {4, 4, 10} share 6 pairs; {0, 0, 10} and {4, 5, 10} share none.
    if (overlap > 0 && x.second_start - x.first_start == y.second_start - y.first_start)
      agreement.shared_pairs += overlap;
    // The stretch that ends first cannot meet anything later in the other list, while the longer
    // one still may.
    if (x_end <= y_end)
      ++a;
    else
      ++b;
  }
  return agreement;
}

}  // namespace bench
