// The output directory of one run: every result file of the alignment, written complete or
// absent as each stage of the pipeline reaches it, and the removal of an earlier run's
// results before a new run starts.
#pragma once

#include <filesystem>

#include "common/logging.hpp"
#include "pipeline/pipeline.hpp"

namespace corvane {

class RunDirectory {
 public:
  /// `dir` must exist; the logs of the run are kept there too, by the program.
  explicit RunDirectory(std::filesystem::path dir);

  /// Removes the result files of an earlier run, so that a run failing midway leaves none
  /// beside its own.
  void RemoveEarlierResults() const;

  /// Writes the files of `stage` from `alignment`: the segment table and the per-class
  /// reports (kPrimarySegments), "cigar_primary.txt", "cigar_recursive.txt" or "cigar.txt",
  /// each export logged with its path. Throws UserError for a file it cannot write.
  void WriteStage(Stage stage, const Alignment& alignment, logging::Logger& logger) const;

  /// An observer for Align that writes each stage's files as it completes.
  StageObserver Writer(logging::Logger& logger) const;

 private:
  void ExportCigar(const Cigar& cigar, const char* file_name, const char* what,
                   const char* line_end, logging::Logger& logger) const;

  std::filesystem::path dir;
};

}  // namespace corvane
