#include "output/run_directory.hpp"

#include <string>
#include <system_error>
#include <utility>

#include "output/class_reports.hpp"
#include "output/dir_utils.hpp"

namespace corvane {

namespace {

constexpr const char* kResultFiles[] = {"cigar_primary.txt", "cigar_recursive.txt", "cigar.txt",
                                        "shortest_matches.tsv", "cigar_chained.txt"};

}  // namespace

RunDirectory::RunDirectory(std::filesystem::path dir) : dir(std::move(dir)) {}

void RunDirectory::RemoveEarlierResults() const {
  for (const char* name : kResultFiles) {
    std::error_code ignored;
    std::filesystem::remove(dir / name, ignored);
  }
}

void RunDirectory::ExportCigar(const Cigar& cigar, const char* file_name, const char* what,
                               const char* line_end, logging::Logger& logger) const {
  // The logged path is the directory as given, joined with one slash.
  std::string name = dir.string();
  if (name.empty() || name.back() != '/') name += '/';
  name += file_name;
  writeFileAtomically(name, [&](std::ostream& os) { os << cigar; });
  logger.info() << what << name << line_end;
}

void RunDirectory::WriteStage(Stage stage, const Alignment& alignment,
                              logging::Logger& logger) const {
  switch (stage) {
    case Stage::kPrimarySegments: {
      const std::filesystem::path finder_dir = dir / "min_interval_finder";
      EnsureReportDir(finder_dir);
      WriteClassReports(alignment.primary_class_records, finder_dir / "min_rare_prefixes", logger);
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
  }
}

StageObserver RunDirectory::Writer(logging::Logger& logger) const {
  return [this, &logger](Stage stage, const Alignment& alignment) {
    WriteStage(stage, alignment, logger);
  };
}

}  // namespace corvane
