// The output directory of one run: every result file of the alignment, written complete or
// absent as each stage of the pipeline reaches it, the report files of the final alignment,
// and the removal of an earlier run's results before a new run starts.
#pragma once

#include <filesystem>
#include <string_view>

#include "align/cigar.hpp"
#include "common/logging.hpp"
#include "output/alignment_stats.hpp"
#include "output/sequence_info.hpp"
#include "pipeline/pipeline.hpp"

namespace corvane {

/// One sequence of the alignment as the report files see it: its bases as aligned and
/// what the files say about it.
struct ReportedSequence {
  std::string_view bases;
  SequenceInfo info;
};

class RunDirectory {
 public:
  /// `dir` must exist; the logs of the run are kept there too, by the program.
  /// With `class_reports` false the per-class reports (min_interval_finder/) are not written.
  explicit RunDirectory(std::filesystem::path dir, bool class_reports = true);

  /// Removes the result files of an earlier run, so that a run failing midway leaves none
  /// beside its own.
  void RemoveEarlierResults() const;

  /// Writes the files of `stage` from `alignment`: the segment table and the per-class
  /// reports (kPrimarySegments), "cigar_primary.txt", "cigar_recursive.txt" or "cigar.txt",
  /// each export logged with its path; the per-class reports are formatted on `threads`
  /// threads. Throws UserError for a file it cannot write.
  void WriteStage(Stage stage, const Alignment& alignment, logging::Logger& logger,
                  int threads = 1) const;

  /// An observer for Align that writes each stage's files as it completes, on the threads
  /// Align gives it.
  StageObserver Writer(logging::Logger& logger) const;

  /// Writes the report files of `cigar` aligning `first` (target) and `second` (query):
  /// "alignment.paf", "summary.tsv", "large_indels.bed", "identity.bed" and
  /// "alignment.svg", each logged with its path, after logging the identities. Requires a
  /// cigar consuming both sequences and a first sequence that is not reversed. Throws
  /// UserError for a file it cannot write.
  void WriteReports(const Cigar& cigar, const ReportedSequence& first,
                    const ReportedSequence& second, const ReportOptions& options,
                    logging::Logger& logger) const;

 private:
  /// The path of `file_name` as logged: the directory as given, joined with one slash.
  std::string LoggedPath(const char* file_name) const;

  void ExportCigar(const Cigar& cigar, const char* file_name, const char* what,
                   const char* line_end, logging::Logger& logger) const;

  std::filesystem::path dir;
  bool class_reports;
};

}  // namespace corvane
