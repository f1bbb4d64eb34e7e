// The input of an alignment: the one record of a FASTA or FASTQ file, plain or gzip,
// checked and returned upper case. Every problem with the file is a UserError naming it.
#pragma once

#include <filesystem>

#include "seqio/contigs.hpp"

namespace io {

/// The single record of `path` (FASTQ when the name ends in .fastq or .fq, either optionally
/// followed by .gz): its header line without '>' or '@', trimmed, and its bases upper case.
/// Throws UserError when the file cannot be opened, holds no record or more than one, when a character is not
/// A, C, G or T (either case), or when the file ends in a read error.
StringContig ReadSingleRecord(const std::filesystem::path& path);

}  // namespace io
