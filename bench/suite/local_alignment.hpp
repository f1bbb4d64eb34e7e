// Peer aligners' local alignments (minimap2's PAF, MUMmer's delta) turned into one global
// CIGAR of the project's convention, so that the scorer treats every aligner alike:
// forward-strand blocks are chained co-linearly, longest first, each trimmed where it
// overlaps a block already taken; the gaps between and around them become D then I.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "bench/suite/cigar_runs.hpp"

namespace bench {

struct LocalAlignment {
  int64_t first_start = 0;   // 0-based, in the first sequence (the target)
  int64_t second_start = 0;  // 0-based, in the second sequence (the query)
  CigarRuns runs;            // aligned columns all as M until GlobalCigar compares bases

  int64_t FirstEnd() const;
  int64_t SecondEnd() const;
  int64_t AlignedColumns() const;
};

/// The forward-strand primary alignments of a PAF file with CIGAR tags (cg:Z:, as written
/// with -c). Throws UserError naming the file when a record is malformed.
std::vector<LocalAlignment> ReadPafAlignments(const std::filesystem::path& path);

/// The forward-strand alignments of a delta file (reference = first, query = second).
/// Throws UserError naming the file when a record is malformed.
std::vector<LocalAlignment> ReadDeltaAlignments(const std::filesystem::path& path);

/// A valid global CIGAR of `first` and `second` made of co-linear pieces of `alignments`;
/// aligned columns become M or X by comparing the bases. Throws UserError when an
/// alignment reaches past the end of a sequence (the peer saw other input).
CigarRuns GlobalCigar(std::vector<LocalAlignment> alignments, std::string_view first,
                      std::string_view second);

}  // namespace bench
