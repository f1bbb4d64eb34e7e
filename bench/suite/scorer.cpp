#include "bench/suite/scorer.hpp"

#include <algorithm>
#include <vector>

namespace bench {

namespace {

std::string RunText(size_t index, const CigarRun& run) {
  return "run " + std::to_string(index + 1) + " (" + std::to_string(run.length) + run.op + ")";
}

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
    if (run.length <= 0) return RunText(r, run) + ": length is not positive";
    if (ConsumesFirst(run.op) && i + run.length > len1)
      return RunText(r, run) + " runs past the end of the first sequence (" + std::to_string(len1) +
             " bases)";
    if (ConsumesSecond(run.op) && j + run.length > len2)
      return RunText(r, run) + " runs past the end of the second sequence (" +
             std::to_string(len2) + " bases)";
    if (run.op == 'M' || run.op == 'X') {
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

AlignmentTally TallyAlignment(const CigarRuns& runs) {
  AlignmentTally tally;
  char previous = 0;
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
    if ((run.op == 'I' || run.op == 'D') && run.op != previous) ++tally.indel_runs;
    previous = run.op;
  }
  return tally;
}

std::optional<double> PairAgreement::Recall() const {
  return Ratio(shared_pairs, true_pairs);
}

std::optional<double> PairAgreement::Precision() const {
  return Ratio(shared_pairs, aligned_pairs);
}

PairAgreement ComparePairs(const CigarRuns& alignment, const CigarRuns& truth) {
  const std::vector<Diagonal> ours = Diagonals(alignment);
  const std::vector<Diagonal> true_ones = Diagonals(truth);
  PairAgreement agreement;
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
    const int64_t overlap = std::min(x_end, y_end) - std::max(x.first_start, y.first_start);
    if (overlap > 0 && x.second_start - x.first_start == y.second_start - y.first_start)
      agreement.shared_pairs += overlap;
    if (x_end <= y_end)
      ++a;
    else
      ++b;
  }
  return agreement;
}

}  // namespace bench
