/*
 * Turns a Cigar and its two sequences into the figures of a report. ComputeAlignmentStats trims
 * the runs to the aligned part once and hands that same list to the counting, span, indel and
 * window functions, so their results describe the same columns. Each run carries its start in both
 * sequences, which lets the helpers index the bases directly. Identities stay pairs of integers
 * until FormatRatio or FormatPercent divides them, rounding down. Nothing is shared between calls.
 */
#include "output/alignment_stats.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "common/verify.hpp"
#include "output/near_copy.hpp"

namespace corvane {

namespace {

bool IsAligned(CigarMode mode) {
  return mode == CigarMode::M || mode == CigarMode::X;
}

// factor * numerator / denominator with `digits` digits after the point, rounded down.
std::string FixedPoint(int64_t numerator, int64_t denominator, int64_t factor, int digits) {
  // 79/80 with factor 100 and 3 digits: scale is 1000, scaled is 79 * 100 * 1000 / 80 = 98750, and
  // the text is "98.750".
  VERIFY(denominator > 0 && numerator >= 0 && digits >= 0);
  int64_t scale = 1;
  for (int i = 0; i < digits; ++i) scale *= 10;
  // Counts stay below 2^33 and factor * scale at most 10^8, so the product fits 64 bits.
  VERIFY(numerator < (int64_t{1} << 33) && factor * scale <= 100000000);
  const int64_t scaled = numerator * factor * scale / denominator;
  std::string text = std::to_string(scaled / scale);
  // Needed before the padding below: with no digits the fraction is still the one character "0",
  // and the padding count would be negative.
  if (digits == 0) return text;
  const std::string fraction = std::to_string(scaled % scale);
  // The remainder loses its leading zeros when printed, so they are put back: 5 with three digits
  // becomes "005".
  return text + "." + std::string(digits - fraction.size(), '0') + fraction;
}

}  // namespace

std::vector<AlignmentRun> AlignedRuns(const Cigar& cigar) {
  std::vector<AlignmentRun> runs = MergedRuns(cigar);
  const auto first_aligned = std::find_if(
      runs.begin(), runs.end(), [](const AlignmentRun& run) { return IsAligned(run.mode); });
  // Without this return the reverse search would also fail, its base() would be begin(), and the
  // range below would run backwards.
  if (first_aligned == runs.end()) return {};
  // base() of a reverse iterator points one past the run it found, which is the exclusive end the
  // copy needs.
  const auto last_aligned = std::find_if(runs.rbegin(), runs.rend(), [](const AlignmentRun& run) {
                              return IsAligned(run.mode);
                            }).base();
  return std::vector<AlignmentRun>(first_aligned, last_aligned);
}

void AlignmentCounts::Add(CigarMode mode, int64_t length) {
  switch (mode) {
    case CigarMode::M:
      matches += length;
      break;
    case CigarMode::X:
      mismatches += length;
      break;
    case CigarMode::I:
      inserted_bases += length;
      ++insertion_runs;
      break;
    case CigarMode::D:
      deleted_bases += length;
      ++deletion_runs;
      break;
  }
}

// Relies on merged runs: a gap split into two adjacent runs would count as two.
AlignmentCounts CountRuns(const std::vector<AlignmentRun>& runs) {
  AlignmentCounts counts;
  for (const AlignmentRun& run : runs) counts.Add(run.mode, run.length);
  return counts;
}

double Ratio::Value() const {
  VERIFY(Defined());
  return static_cast<double>(numerator) / static_cast<double>(denominator);
}

Ratio BlastIdentity(const AlignmentCounts& counts) {
  return {counts.matches, counts.Columns()};
}

// With 90 matches, 5 mismatches and one gap of 5 bases, the three identities are 90/100 (BLAST),
// 90/96 (gap-compressed) and 90/95 (gap-excluded).
Ratio GapCompressedIdentity(const AlignmentCounts& counts) {
  return {counts.matches, counts.matches + counts.mismatches + counts.GapRuns()};
}

Ratio GapExcludedIdentity(const AlignmentCounts& counts) {
  return {counts.matches, counts.matches + counts.mismatches};
}

std::string FormatRatio(const Ratio& ratio, int decimals) {
  VERIFY(ratio.numerator <= ratio.denominator && decimals <= 8);
  return ratio.Defined() ? FixedPoint(ratio.numerator, ratio.denominator, 1, decimals) : "NA";
}

std::string FormatPercent(const Ratio& ratio, int decimals) {
  // The factor 100 uses up two of the eight decimal digits FixedPoint has room for, hence 6 here
  // against 8 in FormatRatio.
  VERIFY(ratio.numerator <= ratio.denominator && decimals <= 6);
  if (!ratio.Defined()) return "undefined";
  return FixedPoint(ratio.numerator, ratio.denominator, 100, decimals) + "%";
}

AlignedSpan SpanOf(const std::vector<AlignmentRun>& runs) {
  if (runs.empty()) return {};
  const AlignmentRun& last = runs.back();
  return {
      runs.front().first_begin, last.first_begin + (last.mode == CigarMode::I ? 0 : last.length),
      runs.front().second_begin, last.second_begin + (last.mode == CigarMode::D ? 0 : last.length)};
}

std::vector<WindowCounts> IdentityWindows(const std::vector<AlignmentRun>& runs,
                                          int64_t first_length, int64_t window) {
  VERIFY(window > 0);
  std::vector<WindowCounts> windows;
  // Runs come in first-sequence order, so a window is complete once a run lies past it.
  int64_t current_index = -1;
  WindowCounts current{0, 0, {}};
  // Makes `index` the open window, first storing the one before it if it has columns. Windows are
  // only appended, so the index may not go back. The start value -1 makes the first call open a
  // window.
  auto enter = [&](int64_t index) {
    if (index == current_index) return;
    VERIFY(index > current_index);
    if (current.counts.Columns() > 0) windows.push_back(current);
    current_index = index;
    current = {index * window, std::min(first_length, (index + 1) * window), {}};
  };
  for (const AlignmentRun& run : runs) {
    if (run.mode == CigarMode::I) {
      VERIFY(first_length > 0);
      // An insertion behind the last base has first_begin == first_length. With 200 bases and
      // windows of 100, the clamp gives 199 / 100 = 1, the last window, where 200 / 100 would open
      // an empty third one.
      enter(std::min(run.first_begin, first_length - 1) / window);
      current.counts.Add(run.mode, run.length);
      continue;
    }
    VERIFY(run.first_begin + run.length <= first_length);
    // Cuts the run at window borders. With windows of 100, a run of 150 at position 80 in 250
    // bases gives pieces of 20, 100 and 30.
    for (int64_t position = run.first_begin, end = run.first_begin + run.length; position < end;) {
      enter(position / window);
      const int64_t piece = std::min(end, current.end) - position;
      current.counts.Add(run.mode, piece);
      position += piece;
    }
  }
  // No later run closes the final window, so it is stored here.
  if (current.counts.Columns() > 0) windows.push_back(current);
  return windows;
}

Ratio LongIndel::CopyIdentity() const {
  VERIFY(NearCopy());
  return {length - *copy_distance, length};
}

std::vector<LongIndel> LongIndels(const std::vector<AlignmentRun>& runs, std::string_view first,
                                  std::string_view second, int64_t min_length) {
  VERIFY(min_length > 0);
  std::vector<LongIndel> indels;
  for (const AlignmentRun& run : runs) {
    if (IsAligned(run.mode) || run.length < min_length) continue;
    const bool deletion = run.mode == CigarMode::D;
    const std::string_view bases = deletion ? first.substr(run.first_begin, run.length)
                                            : second.substr(run.second_begin, run.length);
    // A gap of the assembly is no copy of anything, whatever the N next to it.
    const int64_t unknown = std::count(bases.begin(), bases.end(), 'N');
    std::optional<int64_t> distance;
    // At exactly half N the neighbours are still searched: 25 N in 50 bases pass, 26 do not. A
    // skipped indel is still listed, with an empty distance.
    if (2 * unknown <= run.length) {
      distance = deletion ? NearCopyDistance(first, run.first_begin, run.length)
                          : NearCopyDistance(second, run.second_begin, run.length);
    }
    indels.push_back({run.mode, run.length, run.first_begin, run.second_begin, distance});
  }
  return indels;
}

int64_t CountNColumns(const std::vector<AlignmentRun>& runs, std::string_view first,
                      std::string_view second) {
  int64_t columns = 0;
  for (const AlignmentRun& run : runs) {
    if (run.mode != CigarMode::X) continue;
    for (int64_t k = 0; k < run.length; ++k) {
      // The comparison adds 0 or 1, so a column with N on both sides counts once. An X run
      // advances both sequences together, hence the shared offset k.
      columns += first[run.first_begin + k] == 'N' || second[run.second_begin + k] == 'N';
    }
  }
  return columns;
}

int64_t AlignmentStats::NearCopyIndels() const {
  return std::count_if(long_indels.begin(), long_indels.end(),
                       [](const LongIndel& indel) { return indel.NearCopy(); });
}

AlignmentStats ComputeAlignmentStats(const Cigar& cigar, std::string_view first,
                                     std::string_view second, const ReportOptions& options) {
  // Exact lengths keep the run offsets inside both sequences for the functions below, which index
  // them unchecked.
  VERIFY(cigar.TargetLength() == first.size());
  VERIFY(cigar.QueryLength() == second.size());
  VERIFY(options.min_indel > 0 && options.window > 0);
  AlignmentStats stats;
  stats.options = options;
  stats.runs = AlignedRuns(cigar);
  stats.counts = CountRuns(stats.runs);
  // Must follow CountRuns, whose result replaces the whole struct and leaves n_columns at 0.
  stats.counts.n_columns = CountNColumns(stats.runs, first, second);
  stats.span = SpanOf(stats.runs);
  stats.long_indels = LongIndels(stats.runs, first, second, options.min_indel);
  stats.windows = IdentityWindows(stats.runs, static_cast<int64_t>(first.size()), options.window);
  return stats;
}

std::pair<int64_t, int64_t> RecordInterval(const SequenceInfo& info, int64_t begin, int64_t end) {
  VERIFY(0 <= begin && begin <= end && end <= info.region_length);
  // Mirroring swaps the ends, so begin stays below end: [10, 30) of a reversed region of 100 bases
  // starting at 1000 becomes [1070, 1090).
  if (info.reverse) {
    return {info.region_start + info.region_length - end,
            info.region_start + info.region_length - begin};
  }
  return {info.region_start + begin, info.region_start + end};
}

}  // namespace corvane
