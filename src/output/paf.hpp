// The alignment as a PAF record, the pairwise format of the field's long-read and assembly
// aligners: query the second sequence, target the first, coordinates in the whole records,
// the aligned part only (leading and trailing indels left out), with its CIGAR in `cg`.
#pragma once

#include <string>

#include "output/alignment_stats.hpp"
#include "output/sequence_info.hpp"

namespace corvane {

/// The PAF line, line end included, of the aligned part of `stats`: strand '-' when the
/// second sequence is reversed (its coordinates still on the record's forward strand),
/// matches and columns in columns 10 and 11, mapping quality 255, then tp:A:P, cg:Z: (=, X,
/// I, D), NM:i: (mismatches and gap bases), nn:i: (columns with an N, counted as mismatches,
/// when there are any) and de:f: (1 - gap-compressed identity). Empty
/// when nothing is aligned. Requires a first sequence that is not reversed.
std::string PafLine(const AlignmentStats& stats, const SequenceInfo& first,
                    const SequenceInfo& second);

}  // namespace corvane
