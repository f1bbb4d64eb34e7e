// The alignment along the first sequence as BED files for genome browsers and interval
// tools: the long indels (BED6 and where each lies in the second sequence) and the identity
// per window. Coordinates are 0-based, half-open, in the whole first record; each file
// starts with one '#' line naming its columns.
#pragma once

#include <ostream>

#include "output/alignment_stats.hpp"
#include "output/sequence_info.hpp"

namespace corvane {

/// One row per long indel of `stats`: first name, start, end (an insertion is the point
/// where it lies), DEL_<length> or INS_<length>, score 0, strand '.', then the second name,
/// the start and length of the indel's bases there (length 0 for a deletion), the identity
/// to the closer neighbour ('.' unless a near copy) and "yes"/"no" for a near copy.
/// Requires a first sequence that is not reversed.
void WriteLongIndelsBed(std::ostream& os, const AlignmentStats& stats, const SequenceInfo& first,
                        const SequenceInfo& second);

/// One row per window of `stats` with alignment columns: first name, start, end, matches,
/// columns, BLAST and gap-compressed identity (six decimals). Requires a first sequence
/// that is not reversed.
void WriteIdentityBed(std::ostream& os, const AlignmentStats& stats, const SequenceInfo& first);

}  // namespace corvane
