// The aligner object of one run: reads the two sequences and aligns the second (query)
// against the first (target), writing the alignment after each stage as a CIGAR file.
#pragma once

#include <filesystem>
#include <string>

#include "tools/common/logging.hpp"

namespace corvane {

class Corvane {
 public:
  Corvane(logging::Logger& logger, std::filesystem::path output_dir, int max_freq,
          bool force_highfreq_search);

  /// The sequence of the single record of a FASTA/FASTQ file (plain or gzip), upper case.
  /// Throws UserError when the file holds no record or more than one.
  std::string ReadContig(const std::filesystem::path& path) const;

  /// The whole run over the first (target) and second (query) input files.
  void Find(const std::filesystem::path& first_path,
            const std::filesystem::path& second_path) const;

 private:
  logging::Logger& logger;
  int max_freq;
  bool force_highfreq_search;
  const std::filesystem::path output_dir;
};

}  // namespace corvane
