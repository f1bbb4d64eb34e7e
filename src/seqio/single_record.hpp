// The input of an alignment: the one record of a FASTA or FASTQ file, plain or gzip,
// checked and returned as upper-case ACGTN text (ambiguity codes turned into N), with what
// the turning found. Every problem with the file is a UserError naming it.
#pragma once

#include <filesystem>

#include "seqio/contigs.hpp"
#include "seqio/seqio.hpp"

namespace io {

/// A record as the aligner takes it: its name, its ACGTN text, and the counts of its N.
struct SingleRecord : StringContig {
  AmbiguityCounts ambiguity;
};

/// The single record of `path` (FASTQ when the name ends in .fastq or .fq, either optionally
/// followed by .gz): its header line without '>' or '@', trimmed, and its bases upper case
/// with every ambiguity code turned into N (NormalizeRecordText). Throws UserError when the
/// file cannot be opened, holds no record or more than one, when a character is neither a
/// base nor an ambiguity code, or when the file ends in a read error.
SingleRecord ReadSingleRecord(const std::filesystem::path& path);

}  // namespace io
