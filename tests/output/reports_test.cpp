// The report files of a run directory: all five written from the final alignment with
// exactly the writers' text and logged in order, the one a directory blocks reported and
// absent with the others complete, and an earlier run's reports removed.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/user_error.hpp"
#include "output/bed.hpp"
#include "output/paf.hpp"
#include "output/run_directory.hpp"
#include "output/summary.hpp"
#include "output/svg.hpp"
#include "support/cigar_text.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using corvane::ReportedSequence;
using corvane::RunDirectory;
using test_support::ParseCigar;
using test_support::ReadFile;
using test_support::TempDir;

// The removal test walks this list, so a new report is covered by it only once its name is added
// here.
const char* const kReports[] = {"alignment.paf", "summary.tsv", "large_indels.bed", "identity.bed",
                                "alignment.svg"};

class ReportsTest : public testing::Test {
 protected:
  // The log lives outside the report directory, so scans of dir see only reports. Members are
  // ready before the constructor body runs, so log_dir exists when the file is added.
  ReportsTest() { logger.addLogFile(log_dir / "run.log", logging::LogLevel::debug); }

  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(log_dir / "run.log"));
    for (std::string line; std::getline(in, line);) {
      // Strips the time and memory prefix, which varies between runs: "0:00:01 12Mb  INFO: x"
      // becomes "INFO: x".
      lines.push_back(std::regex_replace(line, std::regex(R"(^\d+:\d\d:\d\d [0-9.]+[MG]b  )"), ""));
    }
    return lines;
  }

  void Write() const {
    RunDirectory(dir.path()).WriteReports(cigar, first, second, options, logger);
  }

  // The pair of paf_test.cpp, with a 2I/1D at the ends and a 3I repeating the TTT before it.
  const std::string first_bases = "ACGTATTGTTTAGC";
  const std::string second_bases = "GGACGTCGTTTTTTAG";
  const corvane::Cigar cigar = ParseCigar("2I3M1M1X2D4M3I2M1D");
  const ReportedSequence first{first_bases, {"chrA", 14, 0, 14, false}};
  const ReportedSequence second{second_bases, {"chrB", 16, 0, 16, false}};
  // With 2 as the shortest indel counted, the inner 2D and 3I qualify. The 2I and 1D at the ends
  // lie outside the aligned part, hence the count of 2 in the log.
  const corvane::ReportOptions options{2, 4};
  TempDir dir;
  TempDir log_dir;
  // Mutable because Write is const yet passes the logger on for writing. Declared after log_dir,
  // it is destroyed before the directory that holds its file.
  mutable logging::Logger logger{false};
};

TEST_F(ReportsTest, WritesEveryReportWithTheWritersTextAndLogsEachPath) {
  Write();
  const corvane::AlignmentStats stats =
      corvane::ComputeAlignmentStats(cigar, first_bases, second_bases, options);
  // The expected texts come from the same writers, called on statistics computed here, so the
  // comparisons check file names, options and wiring rather than the formats.
  std::ostringstream summary, indels, windows;
  corvane::WriteSummary(summary, stats, first.info, second.info);
  corvane::WriteLongIndelsBed(indels, stats, first.info, second.info);
  corvane::WriteIdentityBed(windows, stats, first.info);
  EXPECT_EQ(ReadFile(dir / "alignment.paf"), corvane::PafLine(stats, first.info, second.info));
  EXPECT_EQ(ReadFile(dir / "summary.tsv"), summary.str());
  EXPECT_EQ(ReadFile(dir / "large_indels.bed"), indels.str());
  EXPECT_EQ(ReadFile(dir / "identity.bed"), windows.str());
  EXPECT_EQ(ReadFile(dir / "alignment.svg"), corvane::AlignmentSvg(stats, first.info, second.info));
  // The options reach the files: two indels of at least 2 bases, windows of 4.
  EXPECT_NE(indels.str().find("INS_3"), std::string::npos);
  EXPECT_NE(windows.str().find("chrA\t4\t8\t"), std::string::npos);

  const std::string d = dir.path().string();
  // The aligned part 4=1X2D4=3I2= has 10 matches, 1 mismatch and 2 gaps with 5 bases in all: 10/16
  // is 62.500%, 10/13 is 76.923% and 10/11 is 90.909%.
  EXPECT_EQ(LogLines(),
            (std::vector<std::string>{
                "INFO: BLAST identity 62.500% (matches over all alignment columns)",
                "INFO: Gap-compressed identity 76.923% (matches over matches, mismatches and "
                "gaps, each gap counted once)",
                "INFO: Gap-excluded identity 90.909% (matches over matches and mismatches)",
                "INFO: Indels of at least 2 bases: 2, near copies of the adjacent sequence "
                "among them: 1",
                "INFO: Alignment in PAF exported to " + d + "/alignment.paf",
                "INFO: Alignment summary exported to " + d + "/summary.tsv",
                "INFO: Long indels exported to " + d + "/large_indels.bed",
                "INFO: Identity per window exported to " + d + "/identity.bed",
                "INFO: Dot plot exported to " + d + "/alignment.svg",
            }));
}

TEST_F(ReportsTest, AFileThatCannotBeWrittenIsReportedAndLeftAbsent) {
  // A directory with an entry in it can be neither deleted by fs::remove nor replaced by a renamed
  // file, so the fourth report fails after three have succeeded.
  fs::create_directories(dir / "identity.bed/blocker");
  try {
    Write();
    FAIL() << "no error";
  } catch (const UserError& failure) {
    EXPECT_NE(std::string(failure.what()).find(dir.path().string() + "/identity.bed"),
              std::string::npos)
        << failure.what();
  }
  // The files before it are complete, the one after it was not begun.
  EXPECT_NE(ReadFile(dir / "alignment.paf"), "");
  EXPECT_NE(ReadFile(dir / "large_indels.bed"), "");
  EXPECT_TRUE(fs::is_directory(dir / "identity.bed/blocker"));
  EXPECT_FALSE(fs::exists(dir / "alignment.svg"));
  // The failed report must not leave its temporary file, recognisable by .tmp. in the name.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
  }
}

TEST_F(ReportsTest, AnEarlierRunsReportsAreRemovedBeforeANewRun) {
  Write();
  // Presence is asserted first, since the absence checked below would prove nothing for a file
  // that was never written.
  for (const char* name : kReports) ASSERT_TRUE(fs::exists(dir / name)) << name;
  RunDirectory(dir.path()).RemoveEarlierResults();
  for (const char* name : kReports) EXPECT_FALSE(fs::exists(dir / name)) << name;
}

}  // namespace
