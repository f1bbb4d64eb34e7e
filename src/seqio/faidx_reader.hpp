// Regions of FASTA files read through a faidx index, as samtools faidx reads them: plain or
// bgzip-compressed files, "<file>.fai" (and "<file>.gzi" for bgzip) built beside the file
// when missing. The bases come out checked, upper case and with ambiguity codes turned into
// N, like the single-record reader's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "seqio/seqio.hpp"

namespace io {

/// The bases of a region and where they lie in their record.
struct RegionSequence {
  /// The record's name.
  std::string name;
  /// Length of the whole record.
  int64_t record_length = 0;
  /// 0-based start of the region in the record.
  int64_t start = 0;
  /// The region's bases, upper case ACGTN.
  std::string bases;
  /// The N of `bases` and the ambiguity codes turned into N.
  AmbiguityCounts ambiguity;
};

/// The region `region_text` names (see ParseRegion; a text that is a record's name as a whole
/// names that record) of the FASTA file `path`. Builds the index files when missing, under
/// temporary names renamed once complete. Throws UserError, naming the file, for a FASTQ
/// file, a gzip file that is not bgzip, an index that cannot be built (folder not writable,
/// lines of unequal length), an unknown or empty record, a range past the record's end, and a
/// character the single-record reader refuses; ParseRegion's for a malformed text.
RegionSequence ReadRegion(const std::filesystem::path& path, std::string_view region_text);

}  // namespace io
