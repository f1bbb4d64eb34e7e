// The counts every report of an alignment is written from: its runs with adjacent runs of
// one letter merged, the aligned part (from the first to the last match or mismatch), its
// identities, its counts per window of the first sequence, and its long indels. Pure
// functions of a Cigar and the two sequences as aligned.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "align/cigar.hpp"
#include "output/sequence_info.hpp"

namespace corvane {

/// What the reports are computed with (the program's --min-indel and --window).
struct ReportOptions {
  /// Shortest indel run listed as a long indel.
  int64_t min_indel = 50;
  /// Window length along the first sequence for the identity profile.
  int64_t window = 5000;
};

/// The merged runs from the first to the last M or X run: the aligned part, without the
/// leading and trailing indels. Empty when `cigar` holds no M or X.
std::vector<AlignmentRun> AlignedRuns(const Cigar& cigar);

/// Bases and runs of each kind; an insertion (I) holds bases of the second sequence only,
/// a deletion (D) bases of the first only.
struct AlignmentCounts {
  int64_t matches = 0;
  int64_t mismatches = 0;
  int64_t inserted_bases = 0;
  int64_t insertion_runs = 0;
  int64_t deleted_bases = 0;
  int64_t deletion_runs = 0;
  /// Mismatch (X) columns with an N on either side, already counted in `mismatches`: an
  /// unknown base matches nothing. Set by ComputeAlignmentStats, which sees the sequences.
  int64_t n_columns = 0;

  /// Adds `length` bases of `mode` as one run.
  void Add(CigarMode mode, int64_t length);
  /// Alignment columns: matches, mismatches, inserted and deleted bases.
  int64_t Columns() const { return matches + mismatches + inserted_bases + deleted_bases; }
  int64_t GapRuns() const { return insertion_runs + deletion_runs; }
  /// Mismatches and gap bases: the edit distance the alignment spells out.
  int64_t Edits() const { return mismatches + inserted_bases + deleted_bases; }
};

/// The counts of `runs`, each run counted as one.
AlignmentCounts CountRuns(const std::vector<AlignmentRun>& runs);

/// A ratio of base counts, kept as its two counts so that it prints exactly.
struct Ratio {
  int64_t numerator = 0;
  int64_t denominator = 0;

  bool Defined() const { return denominator > 0; }
  /// Requires Defined().
  double Value() const;
};

/// Matches over all alignment columns; undefined without columns.
Ratio BlastIdentity(const AlignmentCounts& counts);
/// Matches over matches, mismatches and gap runs (each gap counted once, whatever its
/// length); undefined when all three are zero.
Ratio GapCompressedIdentity(const AlignmentCounts& counts);
/// Matches over matches and mismatches (gaps left out); undefined without either.
Ratio GapExcludedIdentity(const AlignmentCounts& counts);

/// `ratio` with `decimals` digits after the point ("0.987500"), rounded down so that only
/// a ratio of exactly one reads 1.000...; "NA" when undefined. Requires a ratio in [0, 1]
/// and decimals in [0, 8].
std::string FormatRatio(const Ratio& ratio, int decimals);
/// `ratio` as a percentage with `decimals` digits after the point ("98.750%"), rounded down
/// likewise; "undefined" when undefined. Requires a ratio in [0, 1] and decimals in [0, 6].
std::string FormatPercent(const Ratio& ratio, int decimals);

/// Where the aligned part lies in each sequence as aligned: [begin, end), 0-based.
struct AlignedSpan {
  int64_t first_begin = 0;
  int64_t first_end = 0;
  int64_t second_begin = 0;
  int64_t second_end = 0;
};

/// The span of the aligned runs `runs` (all zero when empty).
AlignedSpan SpanOf(const std::vector<AlignmentRun>& runs);

/// The counts of the aligned part within one window [begin, end) of the first sequence.
struct WindowCounts {
  int64_t begin;
  int64_t end;
  AlignmentCounts counts;
};

/// The counts of `runs` per window [k window, (k + 1) window) of a first sequence of
/// `first_length` bases (the last window shorter). M, X and D columns go to the window of
/// their first-sequence base, an I run to the window of the first-sequence base after it
/// (the last window at the end); a run crossing windows counts as one run in each. Only
/// windows with at least one column are returned, in order. Requires window > 0.
std::vector<WindowCounts> IdentityWindows(const std::vector<AlignmentRun>& runs,
                                          int64_t first_length, int64_t window);

/// An indel run of at least the minimum length, and whether it is a near copy of the
/// sequence next to it (see NearCopyDistance).
struct LongIndel {
  /// I (bases of the second only) or D (bases of the first only).
  CigarMode mode;
  int64_t length;
  /// Where it lies in each sequence as aligned: the start of its bases in the sequence
  /// holding them, and the point between two bases in the other.
  int64_t first_begin;
  int64_t second_begin;
  /// The edit distance to the closer neighbour in its own sequence, when a near copy.
  std::optional<int64_t> copy_distance;

  bool NearCopy() const { return copy_distance.has_value(); }
  /// 1 - copy_distance / length; requires NearCopy().
  Ratio CopyIdentity() const;
};

/// The I and D runs of `runs` of at least `min_length` bases, in order, each checked
/// against its neighbours in `first` (D) or `second` (I), the sequences as aligned; a run
/// of more N than other bases is never a near copy. Requires min_length > 0.
std::vector<LongIndel> LongIndels(const std::vector<AlignmentRun>& runs, std::string_view first,
                                  std::string_view second, int64_t min_length);

/// Everything the report files of one alignment are written from.
struct AlignmentStats {
  /// The aligned part (AlignedRuns).
  std::vector<AlignmentRun> runs;
  AlignmentCounts counts;
  AlignedSpan span;
  std::vector<LongIndel> long_indels;
  /// IdentityWindows with options.window.
  std::vector<WindowCounts> windows;
  ReportOptions options;

  /// The long indels that are near copies of their neighbours.
  int64_t NearCopyIndels() const;
};

/// The X columns of `runs` with an N in `first` or `second`, the sequences as aligned.
int64_t CountNColumns(const std::vector<AlignmentRun>& runs, std::string_view first,
                      std::string_view second);

/// The statistics of `cigar` aligning `first` (target) and `second` (query). Requires a
/// cigar that consumes exactly both sequences, and options with positive values.
AlignmentStats ComputeAlignmentStats(const Cigar& cigar, std::string_view first,
                                     std::string_view second, const ReportOptions& options);

/// The interval [begin, end) of a sequence as aligned, in forward coordinates of the whole
/// record `info` describes (its region start added, and mirrored when `reverse`).
std::pair<int64_t, int64_t> RecordInterval(const SequenceInfo& info, int64_t begin, int64_t end);

}  // namespace corvane
