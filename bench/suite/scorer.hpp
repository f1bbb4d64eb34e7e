// Scoring of a CIGAR against its two sequences and against the true alignment: validity,
// identity, edit distance, indel runs, and recall and precision of aligned position pairs.
// Linear in the sequence lengths; the pair comparison is linear in the number of runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bench/suite/cigar_runs.hpp"

namespace bench {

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
  int64_t indel_runs = 0;  // maximal runs of one operation, I or D

  int64_t Columns() const { return matches + mismatches + insertions + deletions; }
  int64_t EditDistance() const { return mismatches + insertions + deletions; }
  int64_t IndelBases() const { return insertions + deletions; }
  /// Matches per alignment column; nothing for an empty alignment.
  std::optional<double> Identity() const;
};

AlignmentTally TallyAlignment(const CigarRuns& runs);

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

/// Compares two alignments of the same two sequences.
PairAgreement ComparePairs(const CigarRuns& alignment, const CigarRuns& truth);

}  // namespace bench
