// Single-record FASTA files for the benchmark tools: read through the aligner's own reader
// (so the tools accept and refuse exactly what corvane does), written complete-or-absent
// with a fixed line width.
#pragma once

#include <filesystem>
#include <string>

namespace bench {

struct NamedSequence {
  std::string name;         // the header up to the first white space
  std::string description;  // the rest of the header line
  std::string bases;        // upper-case, line ends and blanks removed
};

/// The whole content of a file, decompressed when it is gzip. Throws UserError naming the
/// file when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& path);

/// The one record of a FASTA or FASTQ file, plain or gzip, as io::ReadSingleRecord reads it,
/// its header split at the first blank. Throws UserError naming the file when it cannot be
/// read, does not hold exactly one record, or holds a character other than A, C, G, T.
NamedSequence ReadSingleSequence(const std::filesystem::path& path);

/// Writes `sequence` as a one-record FASTA file in lines of 80 bases. Throws UserError
/// naming the file when it cannot be written.
void WriteFasta(const std::filesystem::path& path, const NamedSequence& sequence);

}  // namespace bench
