/*
 * Maps the stages of an alignment run to files in one directory and logs where the exports went.
 * Cleanup of old results comes first, then the observer from Writer hands each finished stage to
 * WriteStage, and WriteReports derives the final reports from one cigar. File contents come from
 * the formatters and stream operators, while writeFileAtomically puts them in place. The object
 * holds just the path and a switch, so its methods share no changing state.
 */
#include "output/run_directory.hpp"

#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "output/bed.hpp"
#include "output/class_reports.hpp"
#include "output/dir_utils.hpp"
#include "output/paf.hpp"
#include "output/summary.hpp"
#include "output/svg.hpp"

namespace corvane {

namespace {

// Has to match the names used in WriteStage and WriteReports: a result file added there but not
// here would survive into the next run.
constexpr const char* kResultFiles[] = {
    "cigar_primary.txt", "cigar_recursive.txt", "cigar.txt",     "shortest_matches.tsv",
    "cigar_chained.txt", "cigar_polished.txt",  "alignment.paf", "summary.tsv",
    "large_indels.bed",  "identity.bed",        "alignment.svg"};

}  // namespace

// The parameters hide the members of the same name, so a body added here would see the moved-from
// `dir`, not the stored path.
RunDirectory::RunDirectory(std::filesystem::path dir, bool class_reports)
    : dir(std::move(dir)), class_reports(class_reports) {}

void RunDirectory::RemoveEarlierResults() const {
  for (const char* name : kResultFiles) {
    std::error_code ignored;
    std::filesystem::remove(dir / name, ignored);
  }
  // An earlier run may have tried classes this one does not; its reports must not pass for
  // this run's. Only files named like a report are removed.
  const std::filesystem::path reports = dir / "min_interval_finder" / "min_rare_prefixes";
  // With an error code, a missing reports directory yields an end iterator and the loop runs zero
  // times instead of throwing.
  std::error_code error;
  // Paths are collected first and deleted afterwards, since it is unspecified whether a directory
  // iterator notices entries removed while it is running.
  std::vector<std::filesystem::path> earlier;
  for (const auto& entry : std::filesystem::directory_iterator(reports, error)) {
    const std::string name = entry.path().filename().string();
    // "FstFreq1_SndFreq2.tsv" passes; "FstFreq1_SndFreq2.tsv.tmp.77" does not, as it ends
    // otherwise. The size test keeps size() - 4 from wrapping around on short names.
    if (name.rfind("FstFreq", 0) == 0 && name.find("_SndFreq") != std::string::npos &&
        name.size() > 4 && name.compare(name.size() - 4, 4, ".tsv") == 0) {
      earlier.push_back(entry.path());
    }
  }
  for (const std::filesystem::path& file : earlier) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }
}

// Both "out" and "out/" give "out/cigar.txt". Callers also open the file by this string, so the
// log shows exactly the path written.
std::string RunDirectory::LoggedPath(const char* file_name) const {
  std::string name = dir.string();
  if (name.empty() || name.back() != '/') name += '/';
  return name + file_name;
}

// The log line comes after the write, so a failed export throws without announcing a file.
void RunDirectory::ExportCigar(const Cigar& cigar, const char* file_name, const char* what,
                               const char* line_end, logging::Logger& logger) const {
  const std::string name = LoggedPath(file_name);
  writeFileAtomically(name, [&](std::ostream& os) { os << cigar; });
  logger.info() << what << name << line_end;
}

void RunDirectory::WriteStage(Stage stage, const Alignment& alignment, logging::Logger& logger,
                              int threads) const {
  switch (stage) {
    case Stage::kPrimarySegments: {
      // The switch covers the per-class reports alone; the segment table below is written either
      // way.
      if (class_reports) {
        const std::filesystem::path finder_dir = dir / "min_interval_finder";
        EnsureReportDir(finder_dir);
        WriteClassReports(alignment.primary_class_records, finder_dir / "min_rare_prefixes", logger,
                          threads);
      }
      writeFileAtomically(dir / "shortest_matches.tsv",
                          [&](std::ostream& os) { os << alignment.primary_segments; });
      break;
    }
    case Stage::kPrimary:
      ExportCigar(alignment.primary, "cigar_primary.txt", "Primary cigar exported to ", "\n\n",
                  logger);
      break;
    case Stage::kRecursive:
      ExportCigar(alignment.recursive, "cigar_recursive.txt", "Cigar after recursion exported to ",
                  "\n\n", logger);
      break;
    case Stage::kResolved:
      ExportCigar(alignment.resolved, "cigar.txt", "Cigar w/ mismatches exported to ", "\n",
                  logger);
      break;
    case Stage::kChained:
      ExportCigar(alignment.chained, "cigar_chained.txt", "Chained cigar exported to ", "\n",
                  logger);
      break;
    case Stage::kPolished:
      ExportCigar(alignment.polished, "cigar_polished.txt", "Polished cigar exported to ", "\n",
                  logger);
      break;
  }
}

// The statistics are computed once and feed all five files, so their figures agree. Files are
// written one after another: if the third fails, the first two stay and the last two are not
// attempted.
void RunDirectory::WriteReports(const Cigar& cigar, const ReportedSequence& first,
                                const ReportedSequence& second, const ReportOptions& options,
                                logging::Logger& logger) const {
  const AlignmentStats stats = ComputeAlignmentStats(cigar, first.bases, second.bases, options);
  for (const std::string& line : IdentityLines(stats)) logger.info() << line << "\n";
  logger.info() << "Indels of at least " << options.min_indel
                << " bases: " << stats.long_indels.size()
                << ", near copies of the adjacent sequence among them: " << stats.NearCopyIndels()
                << "\n";

  const auto write = [&](const char* file_name, const char* what,
                         const std::function<void(std::ostream&)>& content) {
    const std::string name = LoggedPath(file_name);
    writeFileAtomically(name, content);
    logger.info() << what << name << "\n";
  };
  // PafLine returns an empty string when nothing is aligned, so the file is then created empty
  // rather than left out.
  write("alignment.paf", "Alignment in PAF exported to ",
        [&](std::ostream& os) { os << PafLine(stats, first.info, second.info); });
  write("summary.tsv", "Alignment summary exported to ",
        [&](std::ostream& os) { WriteSummary(os, stats, first.info, second.info); });
  write("large_indels.bed", "Long indels exported to ",
        [&](std::ostream& os) { WriteLongIndelsBed(os, stats, first.info, second.info); });
  write("identity.bed", "Identity per window exported to ",
        [&](std::ostream& os) { WriteIdentityBed(os, stats, first.info); });
  write("alignment.svg", "Dot plot exported to ",
        [&](std::ostream& os) { os << AlignmentSvg(stats, first.info, second.info); });
}

// The observer captures this object by pointer and the logger by reference, so both must outlive
// it.
StageObserver RunDirectory::Writer(logging::Logger& logger) const {
  return [this, &logger](Stage stage, const Alignment& alignment, int threads) {
    WriteStage(stage, alignment, logger, threads);
  };
}

}  // namespace corvane
