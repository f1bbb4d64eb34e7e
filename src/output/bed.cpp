/*
 * Turns alignment statistics already gathered into tab-separated rows along the first sequence.
 * One writer lists the long indels, the other the identity per window. Both print a header line,
 * then pass aligned offsets through RecordInterval to get record coordinates, and neither keeps
 * state between calls.
 */
#include "output/bed.hpp"

#include <string>

#include "common/verify.hpp"

namespace corvane {

namespace {

constexpr int kIdentityDecimals = 6;

constexpr int kCopyIdentityDecimals = 4;

}  // namespace

void WriteLongIndelsBed(std::ostream& os, const AlignmentStats& stats, const SequenceInfo& first,
                        const SequenceInfo& second) {
  VERIFY(!first.reverse);
  os << "#chrom\tstart\tend\tname\tscore\tstrand\tsecond_name\tsecond_start\tsecond_length"
        "\tcopy_identity\tnear_copy\n";
  for (const LongIndel& indel : stats.long_indels) {
    const bool deletion = indel.mode == CigarMode::D;
    // An indel has bases on one side only, so the other length is 0: a deletion of 500 at
    // first_begin 1000 converts [1000, 1500), an insertion there the empty [1000, 1000).
    const int64_t first_length = deletion ? indel.length : 0;
    const int64_t second_length = deletion ? 0 : indel.length;
    const auto [start, end] =
        RecordInterval(first, indel.first_begin, indel.first_begin + first_length);
    // Both ends are converted because on a reversed second sequence the record's start comes from
    // the interval's end.
    const int64_t second_start =
        RecordInterval(second, indel.second_begin, indel.second_begin + second_length).first;
    os << first.name << '\t' << start << '\t' << end << '\t' << (deletion ? "DEL_" : "INS_")
       << indel.length << "\t0\t.\t" << second.name << '\t' << second_start << '\t' << second_length
       << '\t'
       << (indel.NearCopy() ? FormatRatio(indel.CopyIdentity(), kCopyIdentityDecimals) : ".")
       << '\t' << (indel.NearCopy() ? "yes" : "no") << '\n';
  }
}

void WriteIdentityBed(std::ostream& os, const AlignmentStats& stats, const SequenceInfo& first) {
  VERIFY(!first.reverse);
  os << "#chrom\tstart\tend\tmatches\tcolumns\tblast_identity\tgap_compressed_identity\n";
  // Rows keep the order of stats.windows; nothing is sorted here.
  for (const WindowCounts& window : stats.windows) {
    const auto [start, end] = RecordInterval(first, window.begin, window.end);
    os << first.name << '\t' << start << '\t' << end << '\t' << window.counts.matches << '\t'
       << window.counts.Columns() << '\t'
       << FormatRatio(BlastIdentity(window.counts), kIdentityDecimals) << '\t'
       << FormatRatio(GapCompressedIdentity(window.counts), kIdentityDecimals) << '\n';
  }
}

}  // namespace corvane
