// Scoring of a CIGAR against its two sequences and against the true alignment: validity,
// identities, aligned fraction, gap-affine cost, indel runs, and recall and precision of
// aligned position pairs, also over the pairs a simulation can tell apart (gaps shifted
// left, ambiguous ranges left out). Linear in the sequence lengths and the number of runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bench/suite/annotations.hpp"
#include "bench/suite/cigar_runs.hpp"

namespace bench {

/// An indel run of at least this many bases counts as long.
constexpr int64_t kLongIndel = 50;

/// The gap-affine 2-piece costs of wfa_compare_2: a match costs 0, a mismatch 4, and a
/// gap run of n characters the smaller of 6 + 2n and 12 + n.
constexpr int64_t kMismatchCost = 4;
int64_t GapRunCost(int64_t length);

/// Empty when `runs` align `first` (consumed by M, X, D) to `second` (consumed by M, X,
/// I) exactly, with M only over equal and X only over different bases; otherwise the
/// first problem found.
std::string AlignmentProblem(const CigarRuns& runs, std::string_view first,
                             std::string_view second);

struct AlignmentTally {
  int64_t matches = 0;  // bases in M runs, and so on
  int64_t mismatches = 0;
  int64_t insertions = 0;
  int64_t deletions = 0;
  // Maximal runs of one operation, I or D: neighbouring runs of one letter (5D3D) are one,
  // an I run next to a D run are two.
  int64_t indel_runs = 0;
  int64_t long_indel_runs = 0;   // of them, kLongIndel bases or more
  int64_t short_indel_runs = 0;  // shorter
  int64_t cost = 0;              // under the gap-affine 2-piece costs above

  int64_t Columns() const { return matches + mismatches + insertions + deletions; }
  int64_t EditDistance() const { return mismatches + insertions + deletions; }
  int64_t IndelBases() const { return insertions + deletions; }
  /// Matches per alignment column (the BLAST identity); nothing for an empty alignment.
  std::optional<double> Identity() const;
  /// Matches per match, mismatch and indel run; nothing without any of them.
  std::optional<double> GapCompressedIdentity() const;
  /// Bases of both sequences in M or X columns per base of both; nothing when both are empty.
  std::optional<double> AlignedFraction() const;
};

AlignmentTally TallyAlignment(const CigarRuns& runs);

/// The same alignment with every indel run at its leftmost equivalent place: a run moves
/// left over an M column while the base it then leaves on its right equals the one it
/// takes in on its left, and merges with a run of its own letter it comes to touch. The
/// aligned pairs change, their number and the validity do not; runs in the result are
/// merged. `runs` must be a valid alignment of `first` and `second`.
CigarRuns LeftShiftGaps(const CigarRuns& runs, std::string_view first, std::string_view second);

/// Aligned pairs (i, j) with i in one of `ranges.first` or j in one of `ranges.second`.
int64_t PairsInRanges(const CigarRuns& runs, const PositionRanges& ranges);

/// Aligned position pairs: (i, j) put in one M or X column.
struct PairAgreement {
  int64_t aligned_pairs = 0;  // of the alignment scored
  int64_t true_pairs = 0;     // of the true alignment
  int64_t shared_pairs = 0;   // in both

  /// Shared per true pair; nothing when the truth aligns no pair.
  std::optional<double> Recall() const;
  /// Shared per aligned pair; nothing when the alignment aligns no pair.
  std::optional<double> Precision() const;
};

/// Compares two alignments of the same two sequences, counting only the pairs (i, j) with
/// i outside `excluded.first` and j outside `excluded.second`.
PairAgreement ComparePairs(const CigarRuns& alignment, const CigarRuns& truth,
                           const PositionRanges& excluded = {});

}  // namespace bench
