// The alignment in numbers: summary.tsv, one header line and one row of counts and
// identities of the aligned part, and the same identities in words for the run log.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "output/alignment_stats.hpp"
#include "output/sequence_info.hpp"

namespace corvane {

/// Writes the header line and the row of `stats`: each sequence's name, length (of the
/// sequence as aligned) and bases in the aligned part; matches, mismatches, inserted and
/// deleted bases and runs; the BLAST, gap-compressed and gap-excluded identities (six
/// decimals, NA when undefined); the minimum indel length, the indels of at least that
/// length and how many of them are near copies of their neighbours; last, the mismatch
/// columns that hold an N (n_columns).
void WriteSummary(std::ostream& os, const AlignmentStats& stats, const SequenceInfo& first,
                  const SequenceInfo& second);

/// The log's lines on the three identities, each saying how it is defined (no line ends).
std::vector<std::string> IdentityLines(const AlignmentStats& stats);

}  // namespace corvane
