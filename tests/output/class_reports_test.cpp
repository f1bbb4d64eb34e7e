#include "output/class_reports.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "anchors/min_interval.hpp"
#include "common/logging.hpp"
#include "common/user_error.hpp"
#include "index/suffix_array.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using corvane::EnsureReportDir;
using corvane::MinIntervalCollections;
using corvane::MinIntervalFinder;
using corvane::UnfilledReportBytes;
using corvane::WriteClassReports;
using test_support::ReadFile;
using test_support::TempDir;
using Record = MinIntervalFinder::MinRarePrefix;

constexpr int32_t kUnset = 2147483647;

// The finder's per-class records of first + "$" + second + "#", and its segments.
struct Found {
  Found(const std::string& first, const std::string& second, int max_freq, bool force) {
    const std::string text = first + "$" + second + "#";
    const std::vector<uint32_t> suf_arr = suffix_array::BuildSuffixArray(text);
    const std::vector<uint32_t> lcp = suffix_array::BuildLcpArray(text, suf_arr);
    cols = MinIntervalFinder(max_freq, force)
               .Find(suf_arr, lcp, static_cast<int>(first.size()), &records);
  }
  std::vector<Record> records;
  MinIntervalCollections cols;
};

std::vector<std::string> FileNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReportText(const std::vector<int32_t>& lengths) {
  std::string text = "Pos\tLength\n";
  for (size_t p = 0; p < lengths.size(); ++p) {
    text += std::to_string(p) + "\t" + std::to_string(lengths[p]) + "\n";
  }
  return text;
}

class ClassReportsTest : public testing::Test {
 protected:
  TempDir dir;
  logging::Logger logger{false};
};

TEST_F(ClassReportsTest, WritesOneReportPerClassTriedWithEveryPosition) {
  const Found found("ACACA", "ACA", 50, false);
  const fs::path reports = dir / "min_rare_prefixes";
  WriteClassReports(found.records, reports, logger);
  EXPECT_THAT(FileNames(reports),
              testing::ElementsAre("FstFreq1_SndFreq1.tsv", "FstFreq1_SndFreq2.tsv",
                                   "FstFreq2_SndFreq1.tsv"));
  const std::string unfilled = ReportText(std::vector<int32_t>(10, kUnset));
  EXPECT_EQ(ReadFile(reports / "FstFreq1_SndFreq1.tsv"), unfilled);
  EXPECT_EQ(ReadFile(reports / "FstFreq1_SndFreq2.tsv"), unfilled);
  // AC at 0, 2 and 6 is still listed here, before it gives way to C.
  EXPECT_EQ(ReadFile(reports / "FstFreq2_SndFreq1.tsv"),
            ReportText({2, 1, 2, 1, kUnset, kUnset, 2, 1, kUnset, kUnset}));
}

TEST_F(ClassReportsTest, CreatesItsDirectoriesEvenWithNothingToReport) {
  const Found found("", "ACGT", 50, false);
  ASSERT_TRUE(found.records.empty());
  const fs::path reports = dir / "run" / "min_interval_finder" / "min_rare_prefixes";
  WriteClassReports(found.records, reports, logger);
  EXPECT_TRUE(fs::is_directory(reports));
  EXPECT_TRUE(FileNames(reports).empty());
}

TEST_F(ClassReportsTest, EnsureReportDirCreatesParentsAndKeepsAnExistingDirectory) {
  const fs::path nested = dir / "a" / "b";
  EnsureReportDir(nested);
  EXPECT_TRUE(fs::is_directory(nested));
  test_support::WriteFile(nested / "keep", "x");
  EnsureReportDir(nested);
  EXPECT_EQ(ReadFile(nested / "keep"), "x");
}

// Rows go out in blocks of 65,536, formatted a round of blocks at a time on the threads: a
// report of 200,002 rows (four blocks, the last one short) must read the same from one,
// three and eight threads, and be the rows of the record in order.
TEST_F(ClassReportsTest, ReportsOfManyBlocksAreTheSameOnAnyNumberOfThreads) {
  std::mt19937 rng(5);
  std::string first(100000, 'A');
  std::string second(100000, 'A');
  const char bases[] = "ACGT";
  for (char& base : first) base = bases[rng() % 4];
  second = first.substr(0, 50000) + "GATTACA" + first.substr(50000, 49993);
  const Found found(first, second, 50, false);
  ASSERT_FALSE(found.records.empty());
  const Record& record = found.records.front();
  ASSERT_TRUE(record.IsFilled());
  ASSERT_EQ(record.Size(), 200002);
  std::vector<int32_t> lengths(record.Size());
  for (int p = 0; p < record.Size(); ++p) lengths[p] = record[p].len;
  const std::string expected = ReportText(lengths);
  for (const int threads : {1, 3, 8}) {
    TempDir out;
    WriteClassReports(found.records, out / "min_rare_prefixes", logger, threads);
    EXPECT_EQ(ReadFile(out / "min_rare_prefixes" / "FstFreq1_SndFreq1.tsv"), expected)
        << threads << " threads";
  }
}

struct BytesCase {
  int64_t positions;
  uint64_t bytes;
};

// A header of 11 bytes, then per position its digits and 12 more ("\t2147483647\n").
TEST(UnfilledReportBytes, CountsHeaderAndEveryRowAcrossDigitBoundaries) {
  const BytesCase cases[] = {{0, 11},
                             {1, 24},
                             {9, 128},
                             {10, 141},
                             {11, 155},
                             {100, 1401},
                             {101, 1416},
                             {300000000, 6188888901},
                             // The longest joined text the aligner accepts.
                             {2147483645, 46133529091}};
  for (const BytesCase& c : cases) {
    EXPECT_EQ(UnfilledReportBytes(c.positions), c.bytes) << c.positions << " positions";
  }
}

TEST_F(ClassReportsTest, SizeOfAnUnfilledReportMatchesTheWrittenFile) {
  // Text lengths 10, 122 and 1,002 take the positions across one, two and three digits.
  for (const int run : {4, 60, 500}) {
    TempDir out;
    const Found found(std::string(run, 'A'), std::string(run, 'C'), 2, false);
    WriteClassReports(found.records, out / "min_rare_prefixes", logger);
    const fs::path report = out / "min_rare_prefixes" / "FstFreq1_SndFreq1.tsv";
    EXPECT_EQ(fs::file_size(report), UnfilledReportBytes(2 * run + 2));
  }
}

TEST_F(ClassReportsTest, LeavesOutUnfilledReportsThatWouldExceedTheDiskBound) {
  // A^100000 G $ C^100000 G #, forced search up to width 26: the class (1, 1) holds G, the
  // other 324 classes nothing; their files would take about 1.1 GB.
  const int run = 100000;
  const Found found(std::string(run, 'A') + "G", std::string(run, 'C') + "G", 13, true);
  ASSERT_EQ(found.records.size(), 325u);
  ASSERT_EQ(found.cols.size(), 325u);
  ASSERT_TRUE(found.records[0].IsFilled());
  ASSERT_EQ(found.cols[0].size(), 1u);
  const fs::path reports = dir / "min_interval_finder" / "min_rare_prefixes";
  fs::create_directories(reports);
  test_support::WriteFile(reports / "FstFreq2_SndFreq1.tsv", "from an earlier run\n");

  logging::Logger console(true);
  console.addLogFile(dir / "reports.log", logging::LogLevel::trace);
  testing::internal::CaptureStdout();
  WriteClassReports(found.records, reports, console);
  const std::string console_text = testing::internal::GetCapturedStdout();

  EXPECT_THAT(FileNames(reports), testing::ElementsAre("FstFreq1_SndFreq1.tsv"));
  std::vector<int32_t> lengths(2 * run + 4, kUnset);
  lengths[run] = lengths[2 * run + 2] = 1;
  EXPECT_EQ(ReadFile(reports / "FstFreq1_SndFreq1.tsv"), ReportText(lengths));

  const std::string expected_line =
      "Left out 324 of 325 per-class reports in " + reports.string() +
      ": their classes received no rare prefix (every row would read 2147483647) and together "
      "they would take " +
      std::to_string(324 * UnfilledReportBytes(2 * run + 4)) +
      " bytes, more than the 1 GiB (1073741824 bytes) allowed for such files\n";
  EXPECT_THAT(console_text, testing::HasSubstr(expected_line));
  EXPECT_THAT(ReadFile(dir / "reports.log"), testing::HasSubstr(expected_line));
}

// Records that never received an entry hold no storage, so records of any size cost
// nothing here: three of 26 million positions each stay below the bound one by one, not
// together. The filled record is written whatever its neighbours weigh.
TEST_F(ClassReportsTest, BoundAppliesToTheSumOfTheUnfilledReportsOnly) {
  const int positions = 26'000'000;
  ASSERT_LT(UnfilledReportBytes(positions), corvane::kUnfilledReportLimit);
  ASSERT_GT(3 * UnfilledReportBytes(positions), corvane::kUnfilledReportLimit);
  std::vector<Record> records;
  records.emplace_back(1, 1, 3);
  records.back().Assign(1, {0, 2});
  for (const auto& [fst_freq, snd_freq] : {std::pair{1, 2}, std::pair{2, 1}, std::pair{2, 2}}) {
    records.emplace_back(fst_freq, snd_freq, positions);
  }
  logger.addLogFile(dir / "reports.log", logging::LogLevel::info);

  const fs::path reports = dir / "min_rare_prefixes";
  WriteClassReports(records, reports, logger);

  EXPECT_THAT(FileNames(reports), testing::ElementsAre("FstFreq1_SndFreq1.tsv"));
  EXPECT_EQ(ReadFile(reports / "FstFreq1_SndFreq1.tsv"), ReportText({kUnset, 2, kUnset}));
  EXPECT_THAT(ReadFile(dir / "reports.log"),
              testing::HasSubstr("Left out 3 of 4 per-class reports in " + reports.string()));
}

TEST_F(ClassReportsTest, ReportThatCannotBeWrittenIsAUserError) {
  const Found found("ACACA", "ACA", 50, false);
  const fs::path reports = dir / "min_rare_prefixes";
  const fs::path blocked = reports / "FstFreq1_SndFreq2.tsv";
  fs::create_directories(blocked / "occupied");
  try {
    WriteClassReports(found.records, reports, logger);
    FAIL() << "no error for an unwritable report";
  } catch (const UserError& error) {
    EXPECT_THAT(error.what(), testing::HasSubstr(blocked.string()));
  }
}

// Something of the user's standing where a report belongs ends the run with one line
// naming the path that could not be made or removed, not with an uncaught file-system
// exception.
TEST_F(ClassReportsTest, ObstructedReportPathIsAUserErrorNamingIt) {
  struct Obstruction {
    const char* name;
    fs::path where;            // relative to the output directory
    bool non_empty_directory;  // otherwise a plain file
    bool ensure_only;          // EnsureReportDir of `named`; otherwise WriteClassReports
    fs::path named;            // relative to the output directory
    const char* problem;
  };
  // The last case leaves its unfilled reports out (see the disk-bound test above), so an
  // earlier file of theirs has to be removed.
  const Obstruction cases[] = {
      {"finder directory", "min_interval_finder", false, true, "min_interval_finder",
       "cannot create report directory "},
      {"parent of the per-class directory", "min_interval_finder", false, false,
       "min_interval_finder/min_rare_prefixes", "cannot create report directory "},
      {"per-class directory", "min_interval_finder/min_rare_prefixes", false, false,
       "min_interval_finder/min_rare_prefixes", "cannot create report directory "},
      {"unfilled report", "min_interval_finder/min_rare_prefixes/FstFreq2_SndFreq1.tsv", true,
       false, "min_interval_finder/min_rare_prefixes/FstFreq2_SndFreq1.tsv",
       "cannot remove earlier report "},
  };
  const int run = 100000;
  const Found small("ACACA", "ACA", 50, false);
  const Found left_out(std::string(run, 'A') + "G", std::string(run, 'C') + "G", 13, true);
  for (const Obstruction& c : cases) {
    TempDir out;
    const fs::path obstruction = out / c.where;
    if (c.non_empty_directory) {
      fs::create_directories(obstruction / "occupied");
    } else {
      fs::create_directories(obstruction.parent_path());
      test_support::WriteFile(obstruction, "not a directory\n");
    }
    const std::vector<Record>& records = c.non_empty_directory ? left_out.records : small.records;
    try {
      if (c.ensure_only) {
        EnsureReportDir(out / c.named);
      } else {
        WriteClassReports(records, out / "min_interval_finder" / "min_rare_prefixes", logger);
      }
      ADD_FAILURE() << c.name << ": no error";
    } catch (const UserError& error) {
      const std::string message = error.what();
      EXPECT_THAT(message, testing::StartsWith(c.problem + (out / c.named).string() + ": "))
          << c.name;
      EXPECT_EQ(message.find('\n'), std::string::npos) << c.name << ": " << message;
    }
  }
}

}  // namespace
