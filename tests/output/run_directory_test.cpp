// The run directory: each stage's result file written with exactly the alignment's text and
// its export logged with the path, the removal of an earlier run's results, and the failures
// a user can cause (a directory where a file belongs, a file where a directory belongs).
#include "output/run_directory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/user_error.hpp"
#include "pipeline/pipeline.hpp"
#include "support/cigar_text.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using corvane::Alignment;
using corvane::RunDirectory;
using corvane::Stage;
using test_support::ParseCigar;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::Text;
using test_support::WriteFile;

namespace {

// The names in `where`, sorted; directories carry a trailing '/'.
std::vector<std::string> Entries(const fs::path& where) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(where)) {
    // The slash lets one comparison check kind as well as name: a planted file min_interval_finder
    // and the report directory min_interval_finder/ give different entries.
    names.push_back(entry.path().filename().string() + (entry.is_directory() ? "/" : ""));
  }
  // directory_iterator promises no order, so the expected lists rely on this sort. It goes by
  // character code: cigar.txt comes before cigar_chained.txt because '.' is below '_'.
  std::sort(names.begin(), names.end());
  return names;
}

// A run directory and a debug-level log kept outside it, so that the directory holds
// nothing but what the code under test writes.
class RunDirectoryTest : public testing::Test {
 protected:
  // The debug level matters: one test concludes from a missing DEBUG line that a stage did not
  // start.
  RunDirectoryTest() { logger.addLogFile(log_dir / "run.log", logging::LogLevel::debug); }

  // The log without the time and memory prefix of each line.
  std::string Log() const {
    // The prefix is matched at the start of the text or after a newline, and $1 puts that newline
    // back. Lines therefore stay apart and blank lines survive, which the exact comparisons of the
    // log need.
    return std::regex_replace(ReadFile(log_dir / "run.log"),
                              std::regex(R"((^|\n)\d+:\d\d:\d\d [0-9.]+[MG]b  )"), "$1");
  }

  // An alignment whose three stages have texts that differ from each other.
  static Alignment HandMadeAlignment() {
    // No sequences stand behind these cigars, and they do not describe one pair: primary spans 11
    // and 12 bases, recursive 12 and 13. They suit tests that write out a stage, not tests that
    // check an alignment.
    Alignment alignment;
    alignment.primary = ParseCigar("5M2D3I4M");
    alignment.recursive = ParseCigar("5M1D1M1I1D2I4M");
    alignment.resolved = ParseCigar("5M1X1M2I4M");
    return alignment;
  }

  TempDir dir;
  TempDir log_dir;
  // Declared last, so the logger is destroyed before the two directories, one of which holds its
  // log file.
  logging::Logger logger{false};
};

struct CigarStageCase {
  const char* name;
  Stage stage;
  const char* file;
  const char* logged;  // the log text, "{dir}" standing for the directory
};

// The logged text is compared whole, so the blank line that follows the primary and recursive
// exports, and its absence after the resolved one, are part of what is checked.
const CigarStageCase kCigarStages[] = {
    {"Primary", Stage::kPrimary, "cigar_primary.txt",
     "INFO: Primary cigar exported to {dir}/cigar_primary.txt\n\n"},
    {"Recursive", Stage::kRecursive, "cigar_recursive.txt",
     "INFO: Cigar after recursion exported to {dir}/cigar_recursive.txt\n\n"},
    {"Resolved", Stage::kResolved, "cigar.txt",
     "INFO: Cigar w/ mismatches exported to {dir}/cigar.txt\n"},
};

// Every stage other than primary and recursive falls through to the resolved cigar, so a new row
// in kCigarStages for another stage needs its own branch here.
const corvane::Cigar& StageCigar(const Alignment& alignment, Stage stage) {
  return stage == Stage::kPrimary     ? alignment.primary
         : stage == Stage::kRecursive ? alignment.recursive
                                      : alignment.resolved;
}

// The braces are escaped because they are repetition marks in a regular expression. With /tmp/x as
// dir, "{dir}/cigar.txt" becomes "/tmp/x/cigar.txt". The path serves as a replacement format, so
// it must not contain a $ sign.
std::string WithDir(std::string text, const std::string& dir) {
  return std::regex_replace(text, std::regex(R"(\{dir\})"), dir);
}

// Joins the directory and log of the fixture with a parameter, so each TEST_P below runs once per
// row of kCigarStages with fresh directories.
class CigarStage : public RunDirectoryTest, public testing::WithParamInterface<CigarStageCase> {};

TEST_P(CigarStage, WritesOnlyItsFileWithTheCigarTextAndLogsThePath) {
  const CigarStageCase& c = GetParam();
  // An earlier, longer file of the same name must be replaced, not overwritten in part.
  WriteFile(dir / c.file, "100M100D100I100M100D100I100M\n");
  const Alignment alignment = HandMadeAlignment();
  RunDirectory(dir.path()).WriteStage(c.stage, alignment, logger);

  EXPECT_EQ(ReadFile(dir / c.file), Text(StageCigar(alignment, c.stage)));
  // The alignment carries three cigars, but only the file of the requested stage may appear.
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{c.file});
  EXPECT_EQ(Log(), WithDir(c.logged, dir.path().string()));
}

TEST_P(CigarStage, LoggedPathJoinsTheDirectoryAsGivenWithOneSlash) {
  const CigarStageCase& c = GetParam();
  // The directory is given with a trailing slash while the expected text is built from the path
  // without it, so a doubled slash in the log fails the comparison.
  const std::string given = dir.path().string() + "/";
  RunDirectory(given).WriteStage(c.stage, HandMadeAlignment(), logger);
  EXPECT_EQ(Log(), WithDir(c.logged, dir.path().string()));
}

TEST_P(CigarStage, AnUnwritableFileEndsWithUserErrorWithoutClaimingTheExport) {
  const CigarStageCase& c = GetParam();
  // A non-empty directory where the file belongs cannot be replaced by it.
  fs::create_directories(dir.path() / c.file / "blocker");
  try {
    RunDirectory(dir.path()).WriteStage(c.stage, HandMadeAlignment(), logger);
    // ADD_FAILURE records the failure and goes on, where FAIL would return, so the checks of the
    // log and the directory below still run.
    ADD_FAILURE() << "no UserError for " << c.file;
  } catch (const UserError& failure) {
    EXPECT_NE(std::string(failure.what()).find((dir.path() / c.file).string()), std::string::npos)
        << failure.what();
  }
  // The export may be logged only after the file is in place, or the log would point the user to a
  // result that does not exist.
  EXPECT_EQ(Log().find("exported"), std::string::npos) << Log();
  // Neither the file nor a temporary one is left.
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{std::string(c.file) + "/"});
  EXPECT_EQ(Entries(dir.path() / c.file), std::vector<std::string>{"blocker/"});
}

INSTANTIATE_TEST_SUITE_P(Stages, CigarStage, testing::ValuesIn(kCigarStages),
                         [](const testing::TestParamInfo<CigarStageCase>& info) {
                           // The row's name becomes the last part of the test name, as in
                           // Stages/CigarStage.(test)/Primary, so names must be unique and hold
                           // only letters, digits or underscores.
                           return std::string(info.param.name);
                         });

// The example of the user guide: "C" occurs at 1 and 3 of ACACA and at 1 of ACA.
Alignment WorkedExample(logging::Logger& logger) {
  // No stage writer is passed, so aligning writes no result files and the test chooses which stage
  // to export.
  return corvane::Align("ACACA", "ACA", corvane::AlignOptions{}, logger);
}

TEST_F(RunDirectoryTest, PrimarySegmentsGiveTheSegmentTableAndOneReportPerClass) {
  const Alignment alignment = WorkedExample(logger);
  RunDirectory(dir.path()).WriteStage(Stage::kPrimarySegments, alignment, logger);
  // The single row reads: two occurrences in the first sequence, one in the second, length 1,
  // starts 1 and 3 in the first and 1 in the second, counted from 0.
  EXPECT_EQ(ReadFile(dir / "shortest_matches.tsv"),
            "FstFreq\tSndFreq\tLength\tFstStarts\tSndStarts\n2\t1\t1\t1,3\t1\n");
  EXPECT_EQ(Entries(dir.path()),
            (std::vector<std::string>{"min_interval_finder/", "shortest_matches.tsv"}));
  EXPECT_EQ(Entries(dir / "min_interval_finder"), std::vector<std::string>{"min_rare_prefixes/"});
  // The file names carry the two occurrence counts of a class. The "C" of the table, found twice
  // and once, belongs to FstFreq2_SndFreq1.
  EXPECT_EQ(Entries(dir / "min_interval_finder/min_rare_prefixes"),
            (std::vector<std::string>{"FstFreq1_SndFreq1.tsv", "FstFreq1_SndFreq2.tsv",
                                      "FstFreq2_SndFreq1.tsv"}));
}

TEST_F(RunDirectoryTest, WithoutClassReportsOnlyTheSegmentTableIsWritten) {
  const Alignment alignment = WorkedExample(logger);
  // Passing false turns off the class reports, which are on by default; the table must come out
  // the same either way.
  RunDirectory(dir.path(), false).WriteStage(Stage::kPrimarySegments, alignment, logger);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"shortest_matches.tsv"});
  EXPECT_EQ(ReadFile(dir / "shortest_matches.tsv"),
            "FstFreq\tSndFreq\tLength\tFstStarts\tSndStarts\n2\t1\t1\t1,3\t1\n");
}

TEST_F(RunDirectoryTest, AFileInPlaceOfTheReportDirectoryIsAUserErrorNamingIt) {
  WriteFile(dir / "min_interval_finder", "not a directory\n");
  const Alignment alignment = WorkedExample(logger);
  try {
    RunDirectory(dir.path()).WriteStage(Stage::kPrimarySegments, alignment, logger);
    ADD_FAILURE() << "no UserError";
  } catch (const UserError& failure) {
    const std::string expected_start =
        "cannot create report directory " + (dir / "min_interval_finder").string() + ": ";
    // rfind with position 0 can match only at the very start, so this is a prefix test. The
    // system's reason after the colon is left open.
    EXPECT_EQ(std::string(failure.what()).rfind(expected_start, 0), 0u) << failure.what();
    // One line, as the program prints it.
    EXPECT_EQ(std::string(failure.what()).find('\n'), std::string::npos) << failure.what();
  }
  EXPECT_EQ(ReadFile(dir / "min_interval_finder"), "not a directory\n");
  // A table left here could pass for the result of a completed stage, so it must be absent when
  // the class reports cannot be made.
  EXPECT_FALSE(fs::exists(dir / "shortest_matches.tsv"));
}

TEST_F(RunDirectoryTest, AFailingWriterStopsTheRunBeforeTheNextStage) {
  WriteFile(dir / "min_interval_finder", "not a directory\n");
  const RunDirectory run_dir(dir.path());
  // The writer is called from inside Align, and its exception has to pass out through Align for
  // the run to stop.
  EXPECT_THROW(corvane::Align("ACGTTGCAGGCTAGCTAGGATCC", "ACGTTGCAGGCTAGCTAGGATCC",
                              corvane::AlignOptions{}, logger, run_dir.Writer(logger)),
               UserError);
  // The name has no trailing slash, so it is still the planted file, and no stage has written
  // anything beside it.
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"min_interval_finder"});
  EXPECT_EQ(Log().find("DEBUG: Aligning..."), std::string::npos) << Log();
}

TEST_F(RunDirectoryTest, WriterWritesEveryStageOfARunInLogOrder) {
  // The second sequence equals the first except for CCCC inserted after the first 12 bases and a G
  // for the A four bases from the end, giving lengths 27 and 31. The run thus meets both an indel
  // and a mismatch.
  const std::string first = "ACGTTGCAGGCTAGCTAGGATCCAAGT";
  const std::string second = "ACGTTGCAGGCTCCCCAGCTAGGATCCGAGT";
  const RunDirectory run_dir(dir.path());
  const Alignment alignment =
      corvane::Align(first, second, corvane::AlignOptions{}, logger, run_dir.Writer(logger));

  EXPECT_EQ(Entries(dir.path()),
            (std::vector<std::string>{"cigar.txt", "cigar_chained.txt", "cigar_polished.txt",
                                      "cigar_primary.txt", "cigar_recursive.txt",
                                      "min_interval_finder/", "shortest_matches.tsv"}));
  EXPECT_EQ(ReadFile(dir / "cigar_polished.txt"), Text(alignment.polished));
  EXPECT_EQ(ReadFile(dir / "cigar_primary.txt"), Text(alignment.primary));
  EXPECT_EQ(ReadFile(dir / "cigar_chained.txt"), Text(alignment.chained));
  EXPECT_EQ(ReadFile(dir / "cigar_recursive.txt"), Text(alignment.recursive));
  EXPECT_EQ(ReadFile(dir / "cigar.txt"), Text(alignment.resolved));
  // The expected table is printed from the returned alignment, which ties the file to the segments
  // this run found.
  std::ostringstream table;
  table << alignment.primary_segments;
  EXPECT_EQ(ReadFile(dir / "shortest_matches.tsv"), table.str());

  const std::string log = Log();
  const size_t primary = log.find("INFO: Primary cigar exported to ");
  const size_t recursive = log.find("INFO: Cigar after recursion exported to ");
  const size_t resolved = log.find("INFO: Cigar w/ mismatches exported to ");
  const size_t chained = log.find("INFO: Chained cigar exported to ");
  const size_t polished = log.find("INFO: Polished cigar exported to ");
  // find gives npos, the largest size_t, for a missing line. With polished known to be found, the
  // chain primary < recursive < resolved < chained < polished also proves that the other four
  // lines are present.
  ASSERT_NE(polished, std::string::npos) << log;
  EXPECT_LT(chained, polished);
  EXPECT_LT(primary, recursive);
  EXPECT_LT(recursive, resolved);
  EXPECT_LT(resolved, chained);
}

TEST_F(RunDirectoryTest, RemoveEarlierResultsRemovesTheResultFilesAndNothingElse) {
  const std::vector<std::string> results = {"cigar_primary.txt", "cigar_recursive.txt", "cigar.txt",
                                            "shortest_matches.tsv", "cigar_chained.txt"};
  for (const std::string& name : results) WriteFile(dir.path() / name, "earlier\n");
  // cigar.txt.bak begins with a result's name, so it would be lost if removal matched prefixes
  // instead of whole names.
  const std::vector<std::string> kept = {"corvane.log", "version.txt", "cigar.txt.bak",
                                         "notes.txt"};
  for (const std::string& name : kept) WriteFile(dir.path() / name, "keep\n");
  fs::create_directories(dir / "min_interval_finder/min_rare_prefixes");
  WriteFile(dir / "min_interval_finder/min_rare_prefixes/FstFreq1_SndFreq1.tsv", "earlier\n");
  // Counts as high as 7 and 8 show that class reports are recognised by the form of their names;
  // notes.tsv below shares only the extension and must stay.
  WriteFile(dir / "min_interval_finder/min_rare_prefixes/FstFreq7_SndFreq8.tsv", "earlier\n");
  WriteFile(dir / "min_interval_finder/min_rare_prefixes/notes.tsv", "keep\n");
  fs::create_directories(dir / "old_logs");
  WriteFile(dir / "old_logs/01.log", "keep\n");

  RunDirectory(dir.path()).RemoveEarlierResults();
  // The report directory itself remains, since it still holds a file that is not a result.
  EXPECT_EQ(Entries(dir.path()),
            (std::vector<std::string>{"cigar.txt.bak", "corvane.log", "min_interval_finder/",
                                      "notes.txt", "old_logs/", "version.txt"}));
  // An earlier run's per-class reports go (they could pass for this run's); other files stay.
  EXPECT_EQ(Entries(dir / "min_interval_finder/min_rare_prefixes"),
            (std::vector<std::string>{"notes.tsv"}));
  EXPECT_EQ(ReadFile(dir / "old_logs/01.log"), "keep\n");
  for (const std::string& name : kept) EXPECT_EQ(ReadFile(dir.path() / name), "keep\n") << name;

  // Nothing to remove is no failure.
  EXPECT_NO_THROW(RunDirectory(dir.path()).RemoveEarlierResults());
}

}  // namespace
