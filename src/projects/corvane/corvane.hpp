// The aligner object of one run: reads the two sequences, aligns the second (query)
// against the first (target) by rare shared segments, refines every gap block level by
// level, resolves square blocks into matches and mismatches, and writes the alignment
// after each of these stages as a CIGAR file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <queue>
#include <string>

#include "projects/corvane/cigar.hpp"
#include "tools/common/logging.hpp"

namespace corvane {

/// One block to align: `len1` characters of the first sequence from `st1` and `len2` of
/// the second from `st2`; `cigar_it` is the first of the two fragments (one D, one I) of
/// the whole-sequence Cigar the block replaces, or its end() for the first block.
struct MinSeqTask {
  Cigar::iterator cigar_it;
  int64_t st1;
  int64_t len1;
  int64_t st2;
  int64_t len2;
};

/// Appends to `queue`, left to right, a task for every adjacent D and I pair of `cigar`
/// whose shorter side is at least 2. `cigar` aligns the block starting at `st1` and `st2`;
/// `main_cigar_it` is the copy of its first fragment in the whole-sequence Cigar.
void QueueGapBlocks(std::queue<MinSeqTask>& queue, const Cigar& cigar,
                    Cigar::iterator main_cigar_it, int64_t st1, int64_t st2);

class Corvane {
 public:
  Corvane(logging::Logger& logger, std::filesystem::path output_dir, int max_freq,
          bool force_highfreq_search);

  /// The sequence of the single record of a FASTA/FASTQ file (plain or gzip), upper case.
  /// Throws UserError when the file holds no record or more than one.
  std::string ReadContig(const std::filesystem::path& path) const;

  /// The whole run over the first (target) and second (query) input files, writing
  /// "cigar_primary.txt", "cigar_recursive.txt" and "cigar.txt" to the output directory.
  void Find(const std::filesystem::path& first_path,
            const std::filesystem::path& second_path) const;

  /// Replaces every pair of adjacent I and D runs of equal length by runs of M and X.
  void AssignMismatches(Cigar& cigar, const std::string& first, const std::string& second) const;

  /// first + "$" + second + "#".
  std::string ConcatContigs(const std::string& first, const std::string& second) const;

  /// Aligns the block of the front task of `queue`, splices the result into `main_cigar`
  /// and appends a task for each of its gap blocks with both sides at least 2 long; the
  /// front task stays in the queue. `exprt`: write the segment reports; `assert_validity`:
  /// check the block's Cigar against `first` and `second` whole (only for the first task).
  void RunTask(std::queue<MinSeqTask>& queue, Cigar& main_cigar, const std::string& first,
               const std::string& second, bool exprt, bool assert_validity) const;

 private:
  // Writes `cigar` to `file_name` in the output directory and logs `what` with the path.
  void ExportCigar(const Cigar& cigar, const std::string& file_name, const char* what,
                   const char* line_end) const;
  void RemoveEarlierResults() const;

  logging::Logger& logger;
  int max_freq;
  bool force_highfreq_search;
  const std::filesystem::path output_dir;
};

}  // namespace corvane
