#include "output/paf.hpp"

#include <sstream>

#include "common/verify.hpp"

namespace corvane {

namespace {

char PafOperation(CigarMode mode) {
  return mode == CigarMode::M ? '=' : cigar_mode2str(mode);
}

}  // namespace

std::string PafLine(const AlignmentStats& stats, const SequenceInfo& first,
                    const SequenceInfo& second) {
  VERIFY(!first.reverse);
  if (stats.runs.empty()) return "";
  const AlignedSpan& span = stats.span;
  const auto [query_start, query_end] = RecordInterval(second, span.second_begin, span.second_end);
  const auto [target_start, target_end] = RecordInterval(first, span.first_begin, span.first_end);
  const AlignmentCounts& counts = stats.counts;

  std::ostringstream line;
  line << second.name << '\t' << second.record_length << '\t' << query_start << '\t' << query_end
       << '\t' << (second.reverse ? '-' : '+') << '\t' << first.name << '\t' << first.record_length
       << '\t' << target_start << '\t' << target_end << '\t' << counts.matches << '\t'
       << counts.Columns() << "\t255\ttp:A:P\tcg:Z:";
  for (const AlignmentRun& run : stats.runs) line << run.length << PafOperation(run.mode);
  // The divergence as its own ratio rather than 1 - identity, so that no digit is lost to
  // the subtraction; the stream's six significant digits are kept.
  const int64_t differences = counts.mismatches + counts.GapRuns();
  line << "\tNM:i:" << counts.Edits();
  // Columns with an unknown base: mismatches in NM, never matches in column 10.
  if (counts.n_columns > 0) line << "\tnn:i:" << counts.n_columns;
  line << "\tde:f:"
       << static_cast<double>(differences) / static_cast<double>(counts.matches + differences)
       << '\n';
  return line.str();
}

}  // namespace corvane
