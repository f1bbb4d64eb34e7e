// Single-record FASTA files for the benchmark tools: read plain or gzip-compressed
// through zlib, written complete-or-absent with a fixed line width.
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

/// The one record of a FASTA file, plain or gzip. Throws UserError naming the file when
/// it cannot be read or does not hold exactly one record.
NamedSequence ReadSingleSequence(const std::filesystem::path& path);

/// Writes `sequence` as a one-record FASTA file in lines of 80 bases. Throws UserError
/// naming the file when it cannot be written.
void WriteFasta(const std::filesystem::path& path, const NamedSequence& sequence);

}  // namespace bench
