/*
 * Turns finished alignment statistics into text, once as a tab-separated table and once as
 * sentences. Both forms take their identities from the same functions over the same counts, so
 * they differ only in notation and rounding. The only figures worked out here are the lengths of
 * the aligned spans.
 */
#include "output/summary.hpp"

namespace corvane {

namespace {

constexpr int kDecimals = 6;
constexpr int kLogDecimals = 3;

}  // namespace

void WriteSummary(std::ostream& os, const AlignmentStats& stats, const SequenceInfo& first,
                  const SequenceInfo& second) {
  const AlignmentCounts& counts = stats.counts;
  os << "first_name\tfirst_length\tfirst_aligned\tsecond_name\tsecond_length\tsecond_aligned"
        "\tmatches\tmismatches\tinserted_bases\tinsertion_runs\tdeleted_bases\tdeletion_runs"
        "\tblast_identity\tgap_compressed_identity\tgap_excluded_identity"
        "\tmin_indel\tlong_indels\tnear_copy_indels\tn_columns\n";
  // The values must follow the header's order, as only their position ties them to a column. Spans
  // are half-open: one from 100 to 350 counts 250 bases.
  os << first.name << '\t' << first.region_length << '\t'
     << stats.span.first_end - stats.span.first_begin << '\t' << second.name << '\t'
     << second.region_length << '\t' << stats.span.second_end - stats.span.second_begin << '\t'
     << counts.matches << '\t' << counts.mismatches << '\t' << counts.inserted_bases << '\t'
     << counts.insertion_runs << '\t' << counts.deleted_bases << '\t' << counts.deletion_runs
     << '\t' << FormatRatio(BlastIdentity(counts), kDecimals) << '\t'
     << FormatRatio(GapCompressedIdentity(counts), kDecimals) << '\t'
     << FormatRatio(GapExcludedIdentity(counts), kDecimals) << '\t' << stats.options.min_indel
     << '\t' << stats.long_indels.size() << '\t' << stats.NearCopyIndels() << '\t'
     << counts.n_columns << '\n';
}

std::vector<std::string> IdentityLines(const AlignmentStats& stats) {
  const AlignmentCounts& counts = stats.counts;
  // With 90 matches, 5 mismatches and one gap of 5 bases, the definitions give 90/100, 90/96 and
  // 90/95: 90%, 93.75% and about 94.737%.
  return {
      "BLAST identity " + FormatPercent(BlastIdentity(counts), kLogDecimals) +
          " (matches over all alignment columns)",
      "Gap-compressed identity " + FormatPercent(GapCompressedIdentity(counts), kLogDecimals) +
          " (matches over matches, mismatches and gaps, each gap counted once)",
      "Gap-excluded identity " + FormatPercent(GapExcludedIdentity(counts), kLogDecimals) +
          " (matches over matches and mismatches)",
  };
}

}  // namespace corvane
