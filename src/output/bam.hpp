// The alignment as a BAM file, for genome browsers and the samtools family: one record of
// the second sequence against the first, with =/X/I/D operations, and its index. Written
// complete or absent, the index only once the BAM is complete.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "align/cigar.hpp"
#include "output/sequence_info.hpp"

namespace corvane {

/// The BAM file's name in the output directory; its index adds ".bai" (or ".csi" for a
/// first record too long for a BAI index).
inline constexpr const char* kBamFileName = "alignment.bam";

/// What the @PG header line says about the program that wrote the file.
struct BamProgram {
  std::string version;
  /// The command line; tabs and line ends become blanks.
  std::string command_line;
};

/// Throws UserError when a record name cannot be written to BAM: the second's as the
/// read's name (1 to 254 printable characters, no '@'), the first's as the reference's.
void CheckBamNames(const SequenceInfo& first_info, const SequenceInfo& second_info);

/// Writes `dir`/alignment.bam: @HD VN:1.6, the first's record as @SQ, @PG, and one record
/// placing `second` (as aligned: reverse-complemented when second_info.reverse, then with
/// FLAG 16) on the first's record at its region's offset, MAPQ 255, CIGAR from `cigar`
/// (M as '='; indels of the second before the first or after the last aligned column as
/// soft clips, those of the first as a later start or an earlier end) and NM. A CIGAR of
/// more than 65,535 operations is stored as <qlen>S<rlen>N with the real one in CG:B,I.
/// Then builds the index. Requires a `cigar` of first.size() target and second.size() query
/// characters. Returns the index's path; throws UserError when a file cannot be written,
/// leaving neither.
std::filesystem::path WriteBam(const std::filesystem::path& dir, const Cigar& cigar,
                               std::string_view first, const SequenceInfo& first_info,
                               std::string_view second, const SequenceInfo& second_info,
                               const BamProgram& program);

/// Removes the BAM file and its index of an earlier run in `dir`, if any.
void RemoveEarlierBam(const std::filesystem::path& dir);

}  // namespace corvane
