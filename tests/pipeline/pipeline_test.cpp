// The aligner object: gap-block spawning, square-block resolution, one task, and whole
// runs of the real program on small fixtures.
#include "pipeline/pipeline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/cigar_check.hpp"
#include "support/cigar_text.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using corvane::Cigar;
using corvane::CigarFragment;
using corvane::CigarMode;
using corvane::MinSeqTask;
using test_support::BuiltProgram;
using test_support::CigarProblem;
using test_support::ProcessResult;
using test_support::ReadFile;
using test_support::RunProcess;
using test_support::TempDir;
using test_support::WriteFile;

using test_support::ParseCigar;
using test_support::Text;

namespace {

// An aligner writing into a fresh directory, with a trace-level log file there.
class AlignerTest : public testing::Test {
 protected:
  AlignerTest() { logger.addLogFile(dir / "run.log", logging::LogLevel::trace); }
  std::string Log() const { return ReadFile(dir / "run.log"); }

  TempDir dir;
  logging::Logger logger{false};
  const corvane::Corvane aligner{logger, dir.path(), 50, false};
};

TEST_F(AlignerTest, ConcatContigsJoinsWithBothSeparators) {
  EXPECT_EQ(aligner.ConcatContigs("ACG", "TT"), "ACG$TT#");
  EXPECT_EQ(aligner.ConcatContigs("", ""), "$#");
}

struct SpawnCase {
  const char* cigar;
  std::vector<std::vector<int64_t>> tasks;  // {index of cigar_it's fragment, st1, len1, st2, len2}
};

TEST(QueueGapBlocks, OneTaskPerIndelPairWithBothSidesAtLeastTwo) {
  const SpawnCase cases[] = {
      {"10M3D4I20M", {{1, 110, 3, 210, 4}}},
      {"10M1D4I20M", {}},
      {"10M4I1D20M", {}},
      {"10M4I3D20M", {{1, 110, 3, 210, 4}}},
      {"5M2D2I1M3D6I", {{1, 105, 2, 205, 2}, {4, 108, 3, 208, 6}}},
      {"3D4I", {{0, 100, 3, 200, 4}}},
      {"7M", {}},
      {"2I2D", {{0, 100, 2, 200, 2}}},
  };
  for (const SpawnCase& c : cases) {
    // The block's Cigar spliced between two match runs of the whole-sequence Cigar.
    Cigar main_cigar = ParseCigar("100M9D9I40M");
    const Cigar block = ParseCigar(c.cigar);
    auto block_it = std::next(main_cigar.begin());
    auto first_copy = main_cigar.AssignInterval(block, block_it);

    std::queue<MinSeqTask> queue;
    corvane::QueueGapBlocks(queue, block, first_copy, 100, 200);
    ASSERT_EQ(queue.size(), c.tasks.size()) << c.cigar;
    for (const std::vector<int64_t>& expected : c.tasks) {
      const MinSeqTask& task = queue.front();
      EXPECT_EQ(task.cigar_it, std::next(first_copy, expected[0])) << c.cigar;
      EXPECT_EQ((std::vector<int64_t>{task.st1, task.len1, task.st2, task.len2}),
                (std::vector<int64_t>(expected.begin() + 1, expected.end())))
          << c.cigar;
      queue.pop();
    }
  }
}

struct SquareCase {
  const char* cigar;
  const char* first;
  const char* second;
  const char* expected;
};

class AssignMismatchesTest : public AlignerTest, public testing::WithParamInterface<SquareCase> {};

TEST_P(AssignMismatchesTest, SquareBlocksBecomeMatchAndMismatchRuns) {
  const SquareCase& c = GetParam();
  Cigar cigar = ParseCigar(c.cigar);
  aligner.AssignMismatches(cigar, c.first, c.second);
  EXPECT_EQ(Text(cigar), c.expected);
  EXPECT_EQ(CigarProblem(Text(cigar), c.first, c.second), "");
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, AssignMismatchesTest,
    testing::Values(SquareCase{"2D2I", "AC", "AG", "1M1X"}, SquareCase{"2D2I", "AC", "TG", "2X"},
                    SquareCase{"2I2D", "AC", "AC", "2M"},
                    SquareCase{"5M3D3I4M", "AAAAAACGTTTT", "AAAAAATGTTTT", "5M1M1X1M4M"},
                    // A block at the very end, and two blocks side by side.
                    SquareCase{"1M2D2I", "GAC", "GTC", "1M1X1M"},
                    SquareCase{"2D2I3D3I", "ACGTA", "AGTTA", "1M1X1X2M"},
                    SquareCase{"2D3I", "AC", "ACG", "2D3I"},
                    SquareCase{"1D1I1M", "AC", "GC", "1X1M"},
                    SquareCase{"4M", "ACGT", "ACGT", "4M"}, SquareCase{"", "", "", ""}));

TEST_F(AlignerTest, AssignMismatchesCountsSquareBlocksByLengthInTheLog) {
  Cigar cigar = ParseCigar("1D1I2M1I1D2M4D4I");
  aligner.AssignMismatches(cigar, "AGGTCCACGT", "CGGACCACGA");
  EXPECT_EQ(Text(cigar), "1X2M1X2M3M1X");
  const std::string log = Log();
  EXPECT_NE(log.find("TRACE: Square Indel-block of length 1 appears 2 times\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("TRACE: Square Indel-block of length 4 appears 1 times\n"), std::string::npos);
}

TEST_F(AlignerTest, AssignMismatchesLeavesASingleFragmentAloneWithoutLogLine) {
  Cigar cigar = ParseCigar("3D");
  aligner.AssignMismatches(cigar, "ACG", "");
  EXPECT_EQ(Text(cigar), "3D");
  EXPECT_EQ(Log(), "");
}

TEST_F(AlignerTest, FirstTaskFillsTheEmptyCigarAndKeepsItsQueueEntry) {
  const std::string first = "ACGTTGCAGGCTAGCTAGGATCC";
  const std::string second = "ACGTTGCAGGCTAGCTAGGATCC";
  Cigar cigar;
  std::queue<MinSeqTask> queue;
  queue.push({cigar.begin(), 0, static_cast<int64_t>(first.size()), 0,
              static_cast<int64_t>(second.size())});
  aligner.RunTask(queue, cigar, first, second, false, true);
  EXPECT_EQ(Text(cigar), "23M");
  EXPECT_EQ(queue.size(), 1u);
  // Without export a task writes nothing at all.
  EXPECT_FALSE(fs::exists(dir / "min_interval_finder"));
  EXPECT_FALSE(fs::exists(dir / "shortest_matches.tsv"));
}

TEST_F(AlignerTest, BlockWithoutSharedSegmentStaysInPlace) {
  const std::string first = "GGAAAACC";
  const std::string second = "GGTTTTTCC";
  Cigar cigar = ParseCigar("2M4D5I2M");
  std::queue<MinSeqTask> queue;
  queue.push({std::next(cigar.begin()), 2, 4, 2, 5});
  aligner.RunTask(queue, cigar, first, second, false, false);
  EXPECT_EQ(Text(cigar), "2M4D5I2M");
  EXPECT_EQ(queue.size(), 1u);
}

// ---- Whole runs of the program ----

class Pipeline : public testing::Test {
 protected:
  ProcessResult Align(const std::string& first, const std::string& second,
                      std::vector<std::string> extra = {}) {
    WriteFile(dir / "first.fa", ">first\n" + first + "\n");
    WriteFile(dir / "second.fa", ">second\n" + second + "\n");
    std::vector<std::string> args = {"--first", "first.fa", "--second", "second.fa", "-o", "out"};
    args.insert(args.end(), extra.begin(), extra.end());
    ProcessResult result = RunProcess(BuiltProgram("corvane"), args, dir.path());
    first_upper = Upper(first);
    second_upper = Upper(second);
    return result;
  }
  std::string Out(const std::string& name) const { return ReadFile(dir.path() / "out" / name); }
  void ExpectAllCigarsValid() const {
    for (const char* name : {"cigar_primary.txt", "cigar_recursive.txt", "cigar.txt"}) {
      ASSERT_TRUE(fs::exists(dir.path() / "out" / name)) << name;
      EXPECT_EQ(CigarProblem(Out(name), first_upper, second_upper), "")
          << name << ": " << Out(name);
    }
  }
  static std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  }
  // The INFO lines of the console, without time prefix.
  static std::vector<std::string> InfoLines(const std::string& console) {
    std::vector<std::string> lines;
    std::istringstream in(console);
    const std::regex prefix(R"(^\d+:\d\d:\d\d [0-9.]+[MG]b  INFO: )");
    for (std::string line; std::getline(in, line);) {
      if (std::regex_search(line, prefix)) lines.push_back(std::regex_replace(line, prefix, ""));
    }
    return lines;
  }

  TempDir dir;
  std::string first_upper, second_upper;
};

// A reproducible pseudo-random sequence.
std::string RandomSequence(size_t length, uint32_t seed) {
  std::string text(length, 'A');
  for (char& c : text) {
    seed = seed * 1664525u + 1013904223u;
    c = "ACGT"[seed >> 30];
  }
  return text;
}

TEST_F(Pipeline, WorkedExampleGivesTheSegmentTable) {
  const ProcessResult r = Align("ACACA", "ACA");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_EQ(Out("shortest_matches.tsv"),
            "FstFreq\tSndFreq\tLength\tFstStarts\tSndStarts\n2\t1\t1\t1,3\t1\n");
  std::vector<std::string> reports;
  for (const auto& entry :
       fs::directory_iterator(dir / "out/min_interval_finder/min_rare_prefixes")) {
    reports.push_back(entry.path().filename().string());
  }
  std::sort(reports.begin(), reports.end());
  EXPECT_EQ(reports, (std::vector<std::string>{"FstFreq1_SndFreq1.tsv", "FstFreq1_SndFreq2.tsv",
                                               "FstFreq2_SndFreq1.tsv"}));
  ExpectAllCigarsValid();
}

TEST_F(Pipeline, LogLinesComeInStageOrder) {
  const std::string first = RandomSequence(300, 7);
  std::string second = first;
  second.insert(150, "GATTACAGATTACA");
  second[40] = second[40] == 'A' ? 'C' : 'A';
  const ProcessResult r = Align(first, second);
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  ExpectAllCigarsValid();

  std::vector<std::string> info = InfoLines(r.stdout_text);
  // Only the stage lines: the version line, among others, depends on the working directory.
  std::vector<std::string> stages;
  const std::regex stage(
      R"(^(Length |Running |Number of indel-blocks|Finished |Counts of |Primary cigar|Cigar |Assigning |Thank you).*)");
  for (const std::string& line : info) {
    if (std::regex_match(line, stage))
      stages.push_back(line.substr(0, line.find_first_of("0123456789")));
  }
  const std::vector<std::string> expected = {
      "Length ",
      "Length ",
      "Running primary alignment...",
      "Number of indel-blocks ",
      "Finished running primary alignment",
      "Counts of configurations in the optimal alignment",
      "Counts of bases in the optimal alignment",
      "Running recursive alignments...",
      "Primary cigar exported to out/cigar_primary.txt",
      "Finished running recursive alignment",
      "Counts of configurations in the optimal alignment",
      "Counts of bases in the optimal alignment",
      "Cigar after recursion exported to out/cigar_recursive.txt",
      "Assigning mismatches...",
      "Finished assigning mismatches",
      "Counts of configurations in the optimal alignment",
      "Counts of bases in the optimal alignment",
      "Cigar w/ mismatches exported to out/cigar.txt",
      "Thank you for using Corvane!"};
  EXPECT_EQ(stages, expected);
  EXPECT_NE(r.stdout_text.find("Primary cigar exported to out/cigar_primary.txt\n\n"),
            std::string::npos);
  // The final alignment shows the insertion and the substitution.
  EXPECT_NE(Out("cigar.txt").find("14I"), std::string::npos) << Out("cigar.txt");
  EXPECT_NE(Out("cigar.txt").find("1X"), std::string::npos) << Out("cigar.txt");
  EXPECT_EQ(Out("cigar.txt").find('D'), std::string::npos) << Out("cigar.txt");
}

TEST_F(Pipeline, IdenticalSequencesAlignAsOneMatchRun) {
  const std::string sequence = RandomSequence(500, 11);
  const ProcessResult r = Align(sequence, sequence);
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  for (const char* name : {"cigar_primary.txt", "cigar_recursive.txt", "cigar.txt"}) {
    EXPECT_EQ(Out(name), "500M") << name;
  }
  EXPECT_NE(r.stdout_text.find("INFO: Number of indel-blocks 1\n"), std::string::npos);
}

TEST_F(Pipeline, LowerCaseAndWrappedInputAlignAsUpperCase) {
  const std::string sequence = RandomSequence(120, 5);
  std::string lower = sequence;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  WriteFile(dir / "first.fa", ">a\n" + lower.substr(0, 60) + "\r\n" + lower.substr(60) + "\r\n");
  WriteFile(dir / "second.fa", ">b\n" + sequence + "\n");
  const ProcessResult r = RunProcess(
      BuiltProgram("corvane"), {"--first", "first.fa", "-s", "second.fa", "-o", "out"}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_EQ(Out("cigar.txt"), "120M");
}

TEST_F(Pipeline, RepetitiveSequencesWithCopyNumberChangeGiveValidCigars) {
  // Tandem copies of a unit with a few differences, and two copies fewer in the second.
  const std::string unit = RandomSequence(60, 3);
  std::string first, second;
  for (int copy = 0; copy < 12; ++copy) {
    std::string variant = unit;
    variant[copy * 5 % 60] = "ACGT"[copy % 4];
    first += variant;
    if (copy != 4 && copy != 5) second += variant;
  }
  second[100] = second[100] == 'G' ? 'T' : 'G';
  for (const bool forced : {false, true}) {
    const ProcessResult r = Align(
        first, second,
        forced ? std::vector<std::string>{"--force_highfreq_search"} : std::vector<std::string>{});
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    ExpectAllCigarsValid();
  }
}

TEST_F(Pipeline, NothingSharedGivesOneDeletionAndOneInsertion) {
  const ProcessResult r = Align("AAAA", "CCCC");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_EQ(Out("cigar_primary.txt"), "4D4I");
  EXPECT_EQ(Out("cigar.txt"), "4X");
  EXPECT_EQ(Out("shortest_matches.tsv"), "FstFreq\tSndFreq\tLength\tFstStarts\tSndStarts\n");
}

TEST_F(Pipeline, AnUnwritableCigarFileEndsTheRunWithoutClaimingTheExport) {
  fs::create_directories(dir / "out/cigar.txt/blocker");
  const std::string sequence = RandomSequence(200, 9);
  const ProcessResult r = Align(sequence, sequence);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.stderr_text.find("out/cigar.txt"), std::string::npos) << r.stderr_text;
  EXPECT_EQ(r.stdout_text.find("Cigar w/ mismatches exported"), std::string::npos);
  EXPECT_EQ(r.stdout_text.find("Thank you"), std::string::npos);
}

TEST_F(Pipeline, AFileInPlaceOfTheReportDirectoryEndsTheRunWithOneLine) {
  fs::create_directories(dir / "out");
  WriteFile(dir / "out/min_interval_finder", "not a directory\n");
  const std::string sequence = RandomSequence(200, 17);
  const ProcessResult r = Align(sequence, sequence);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.stderr_text.rfind("cannot create report directory out/min_interval_finder: ", 0), 0u)
      << r.stderr_text;
  EXPECT_EQ(std::count(r.stderr_text.begin(), r.stderr_text.end(), '\n'), 1) << r.stderr_text;
  EXPECT_FALSE(fs::exists(dir / "out/cigar_primary.txt"));
}

TEST_F(Pipeline, AFailedRunLeavesNoEarlierResults) {
  const std::string sequence = RandomSequence(200, 13);
  ASSERT_EQ(Align(sequence, sequence).exit_code, 0);
  ASSERT_EQ(Out("cigar.txt"), "200M");
  // The next run cannot write its recursive CIGAR: it must not leave the earlier final one.
  fs::remove(dir / "out/cigar_recursive.txt");
  fs::create_directories(dir / "out/cigar_recursive.txt/blocker");
  const ProcessResult r = Align(sequence, sequence.substr(0, 150));
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_FALSE(fs::exists(dir / "out/cigar.txt"));
  EXPECT_EQ(Out("cigar_primary.txt"), "150M50D");
}

}  // namespace
