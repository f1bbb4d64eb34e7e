// The alignment pipeline in process: the stages' alignments and the primary segments of
// known pairs, the log of a run and where the stage observer is called in it, the block
// functions the recursion is made of, the length bound, and a property check over many small
// random and repetitive pairs. Nothing here writes a result file or starts a program.
#include "pipeline/pipeline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/user_error.hpp"
#include "support/cigar_check.hpp"
#include "support/cigar_text.hpp"
#include "support/random_bases.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using corvane::Alignment;
using corvane::AlignOptions;
using corvane::Cigar;
using corvane::MinIntervalCollections;
using corvane::Stage;
using test_support::CigarProblem;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::Text;

namespace {

// A reproducible pseudo-random sequence.

std::string Table(const MinIntervalCollections& segments) {
  std::ostringstream out;
  out << segments;
  return out.str();
}

const char* StageName(Stage stage) {
  switch (stage) {
    case Stage::kPrimarySegments:
      return "kPrimarySegments";
    case Stage::kPrimary:
      return "kPrimary";
    case Stage::kRecursive:
      return "kRecursive";
    case Stage::kResolved:
      return "kResolved";
    case Stage::kChained:
      return "kChained";
    default:
      return "another stage";
  }
}

// Every stage's CIGAR replayed against both sequences by the independent checker.
void ExpectEveryStageReplays(const Alignment& alignment, const std::string& first,
                             const std::string& second, const std::string& label) {
  const std::pair<const char*, const Cigar*> stages[] = {{"primary", &alignment.primary},
                                                         {"recursive", &alignment.recursive},
                                                         {"resolved", &alignment.resolved}};
  for (const auto& [name, cigar] : stages) {
    EXPECT_EQ(CigarProblem(Text(*cigar), first, second), "")
        << label << ", " << name << ": " << Text(*cigar);
  }
}

// The first adjacent pair of an insertion and a deletion of equal length in `cigar_text`, or
// "" when there is none.
std::string SquareIndelPair(const std::string& cigar_text) {
  const std::regex run(R"((\d+)([MIDX]))");
  std::string previous_length;
  char previous_op = 0;
  for (std::sregex_iterator it(cigar_text.begin(), cigar_text.end(), run), end; it != end; ++it) {
    const std::string length = (*it)[1];
    const char op = (*it)[2].str()[0];
    const bool indel = op == 'I' || op == 'D';
    const bool previous_indel = previous_op == 'I' || previous_op == 'D';
    if (indel && previous_indel && op != previous_op && length == previous_length) {
      return previous_length + previous_op + length + op;
    }
    previous_length = length;
    previous_op = op;
  }
  return "";
}

// A logger whose only destination is a debug-level log file in a fresh directory.
class PipelineTest : public testing::Test {
 protected:
  PipelineTest() { logger.addLogFile(log_dir / "run.log", logging::LogLevel::debug); }

  // The lines of the log without their time and memory prefix.
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(log_dir / "run.log"));
    const std::regex prefix(R"(^\d+:\d\d:\d\d [0-9.]+[MG]b  )");
    for (std::string line; std::getline(in, line);) {
      lines.push_back(std::regex_replace(line, prefix, ""));
    }
    return lines;
  }
  bool LogHas(const std::string& line) const {
    const std::vector<std::string> lines = LogLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  TempDir log_dir;
  logging::Logger logger{false};
};

// A block nested in a block: a shared 12-mer that also occurs in the common prefix is not
// rare over the whole sequences, so the primary task leaves the middle as one gap block,
// whose refinement anchors the 12-mer and leaves two 2-by-2 blocks that share nothing.
struct NestedFixture {
  NestedFixture() {
    const std::string shared = test_support::LcgBases(12, 2);
    const std::string prefix =
        test_support::LcgBases(60, 1) + "G" + shared + "G" + test_support::LcgBases(40, 5);
    const std::string suffix = test_support::LcgBases(100, 3);
    first = prefix + "TT" + shared + "TT" + suffix;
    second = prefix + "CC" + shared + "CC" + suffix;
  }
  std::string first;
  std::string second;
};

// Tandem copies of a unit with a difference in each, two copies fewer and one substitution in
// the second.
struct CopyNumberFixture {
  CopyNumberFixture() {
    const std::string unit = test_support::LcgBases(60, 3);
    for (int copy = 0; copy < 12; ++copy) {
      std::string variant = unit;
      variant[copy * 5 % 60] = "ACGT"[copy % 4];
      first += variant;
      if (copy != 4 && copy != 5) second += variant;
    }
    second[100] = second[100] == 'G' ? 'T' : 'G';
  }
  std::string first;
  std::string second;
};

// ---- Known pairs: every stage's alignment, the block count of the log, the segments ----

struct KnownCase {
  std::string name;
  std::string first;
  std::string second;
  std::string primary;
  std::string recursive;
  std::string resolved;
  int indel_blocks;      // the number the log shows, which counts the primary task too
  std::string segments;  // the table of the primary segments; not checked when empty
};

std::ostream& operator<<(std::ostream& os, const KnownCase& c) {
  return os << c.name;
}

std::vector<KnownCase> KnownCases() {
  const std::string header = "FstFreq\tSndFreq\tLength\tFstStarts\tSndStarts\n";
  const NestedFixture nested;
  const std::string identical = test_support::LcgBases(500, 11);
  // A substitution at 40 and an insertion of 14 characters at 150 of the second.
  const std::string base = test_support::LcgBases(300, 7);
  std::string edited = base;
  edited.insert(150, "GATTACAGATTACA");
  edited[40] = edited[40] == 'A' ? 'C' : 'A';
  return {
      {"WorkedExample", "ACACA", "ACA", "3M2D", "3M2D", "3M2D", 1, header + "2\t1\t1\t1,3\t1\n"},
      {"IdenticalSequencesAlignAsOneMatchRun", identical, identical, "500M", "500M", "500M", 1, ""},
      {"NothingSharedGivesOneDeletionAndOneInsertion", "AAAA", "CCCC", "4D4I", "4D4I", "4X", 1,
       header},
      {"BlockWithoutSharedSegmentStaysInPlace", "GGAAAACC", "GGTTTTTCC", "2M4D5I2M", "2M4D5I2M",
       "2M4D5I2M", 2, header + "1\t1\t2\t0\t0\n1\t1\t2\t6\t7\n"},
      {"NestedBlockIsRefinedLevelByLevel", nested.first, nested.second, "114M16D16I100M",
       "114M2D2I12M2D2I100M", "114M2X12M2X100M", 2, ""},
      {"InsertionAndSubstitution", base, edited, "40M1D1I109M14I150M", "40M1D1I109M14I150M",
       "40M1X109M14I150M", 1, ""},
      {"BothEmpty", "", "", "", "", "", 1, header},
      {"SecondEmpty", "ACGT", "", "4D", "4D", "4D", 1, header},
  };
}

class KnownPair : public PipelineTest, public testing::WithParamInterface<KnownCase> {};

TEST_P(KnownPair, GivesItsAlignmentAtEveryStage) {
  const KnownCase& c = GetParam();
  const Alignment alignment = corvane::Align(c.first, c.second, AlignOptions{}, logger);
  EXPECT_EQ(Text(alignment.primary), c.primary);
  EXPECT_EQ(Text(alignment.recursive), c.recursive);
  EXPECT_EQ(Text(alignment.resolved), c.resolved);
  ExpectEveryStageReplays(alignment, c.first, c.second, c.name);
  EXPECT_TRUE(LogHas("INFO: Number of indel-blocks " + std::to_string(c.indel_blocks)));
  if (!c.segments.empty()) {
    EXPECT_EQ(Table(alignment.primary_segments), c.segments);
  }
}

INSTANTIATE_TEST_SUITE_P(Pairs, KnownPair, testing::ValuesIn(KnownCases()),
                         [](const testing::TestParamInfo<KnownCase>& info) {
                           return info.param.name;
                         });

TEST_F(PipelineTest, WorkedExampleKeepsOneRecordPerClassTried) {
  const Alignment alignment = corvane::Align("ACACA", "ACA", AlignOptions{}, logger);
  std::vector<std::pair<int, int>> classes;
  for (const auto& record : alignment.primary_class_records) {
    classes.emplace_back(record.fst_freq, record.snd_freq);
  }
  EXPECT_EQ(classes, (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {2, 1}}));
}

TEST_F(PipelineTest, RepetitiveSequencesWithCopyNumberChangeGiveValidCigars) {
  const CopyNumberFixture pair;
  for (const bool forced : {false, true}) {
    AlignOptions options;
    options.force_highfreq_search = forced;
    const Alignment alignment = corvane::Align(pair.first, pair.second, options, logger);
    ExpectEveryStageReplays(alignment, pair.first, pair.second,
                            forced ? "forced high-frequency search" : "default search");
  }
}

// ---- The log and the stage observer ----

// The run's log lines in order, with a line for each observer call; the summary rows are left
// out and the numbers of the chainer's lines, which depend on the finder, masked.
std::vector<std::string> StageLog(const std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  const std::regex chainer_line(R"(^(TRACE: Running quadratic|DEBUG: Max score|TRACE: Chained).*)");
  for (const std::string& line : lines) {
    if (line.rfind("INFO: \t", 0) == 0) continue;
    kept.push_back(std::regex_match(line, chainer_line)
                       ? std::regex_replace(line, std::regex(R"(\d+)"), "#")
                       : line);
  }
  return kept;
}

// The stages of the first pipeline alone.
AlignOptions WithoutChained() {
  AlignOptions options;
  options.chained.enabled = false;
  return options;
}

TEST_F(PipelineTest, LogLinesAndObserverCallsComeInStageOrder) {
  const NestedFixture pair;
  corvane::Align(pair.first, pair.second, WithoutChained(), logger,
                 [this](Stage stage, const Alignment&, int) {
                   logger.info() << "observer " << StageName(stage) << "\n";
                 });

  const std::vector<std::string> find_block = {
      "DEBUG: Building suffix array...",
      "DEBUG: Building LCP array...",
      "DEBUG: Computing rare segments...",
  };
  const std::vector<std::string> chain_with_anchors = {
      "DEBUG: Aligning...",
      "TRACE: Running quadratic on #...",
      "DEBUG: Max score #; Alignment vector #",
      "TRACE: Chained # anchors, widening...",
      "DEBUG: Finished alignment",
  };
  const std::vector<std::string> chain_without_anchors = {
      "DEBUG: Aligning...",
      "TRACE: Running quadratic on #...",
      "TRACE: Chained # anchors, widening...",
      "DEBUG: Finished alignment",
  };
  const std::vector<std::string> summary = {
      "INFO: Counts of configurations in the optimal alignment",
      "INFO: Counts of bases in the optimal alignment",
  };
  std::vector<std::string> expected;
  const auto add = [&expected](const std::vector<std::string>& lines) {
    expected.insert(expected.end(), lines.begin(), lines.end());
  };
  add({"INFO: Running primary alignment..."});
  add(find_block);
  add({"INFO: observer kPrimarySegments"});
  add(chain_with_anchors);
  // One gap block, and the primary task.
  add({"INFO: Number of indel-blocks 2", "INFO: Finished running primary alignment"});
  add(summary);
  add({"INFO: Running recursive alignments...", "INFO: observer kPrimary"});
  add({"TRACE: Recursion level 1: 1 blocks"});
  add(find_block);
  add(chain_with_anchors);
  add({"TRACE: Recursion level 2: 2 blocks"});
  for (int block = 0; block < 2; ++block) {
    add(find_block);
    add(chain_without_anchors);
  }
  add({"INFO: Finished running recursive alignment"});
  add(summary);
  add({"INFO: observer kRecursive", "INFO: Assigning mismatches...",
       "TRACE: Square Indel-block of length 2 appears 2 times",
       "INFO: Finished assigning mismatches"});
  add(summary);
  add({"INFO: observer kResolved"});

  EXPECT_EQ(StageLog(LogLines()), expected);
}

// What the observer saw of the result at one call.
struct Seen {
  Stage stage;
  std::string segments;
  size_t class_records;
  std::string primary;
  std::string recursive;
  std::string resolved;
};

TEST_F(PipelineTest, ObserverSeesEachStageOnceInOrderWithOnlyThatStageAdded) {
  const NestedFixture pair;
  std::vector<Seen> seen;
  const Alignment result = corvane::Align(
      pair.first, pair.second, WithoutChained(), logger,
      [&seen](Stage stage, const Alignment& a, int) {
        seen.push_back({stage, Table(a.primary_segments), a.primary_class_records.size(),
                        Text(a.primary), Text(a.recursive), Text(a.resolved)});
      });
  ASSERT_EQ(seen.size(), 4u);
  const std::string segments = Table(result.primary_segments);
  const size_t records = result.primary_class_records.size();
  ASSERT_GT(records, 0u);
  const std::string primary = Text(result.primary);
  const std::string recursive = Text(result.recursive);
  const std::string resolved = Text(result.resolved);
  // The fixture's stages differ, so a stage shown too early or too late is visible.
  ASSERT_NE(primary, recursive);
  ASSERT_NE(recursive, resolved);

  const Stage order[] = {Stage::kPrimarySegments, Stage::kPrimary, Stage::kRecursive,
                         Stage::kResolved};
  for (size_t call = 0; call < 4; ++call) {
    const Seen& s = seen[call];
    SCOPED_TRACE(StageName(order[call]));
    EXPECT_EQ(s.stage, order[call]);
    EXPECT_EQ(s.segments, segments);
    EXPECT_EQ(s.class_records, records);
    EXPECT_EQ(s.primary, call >= 1 ? primary : "");
    EXPECT_EQ(s.recursive, call >= 2 ? recursive : "");
    EXPECT_EQ(s.resolved, call >= 3 ? resolved : "");
  }
}

TEST_F(PipelineTest, ChainedAndPolishedStagesComeLastAndLeaveTheFirstPipelineUnchanged) {
  const NestedFixture pair;
  std::vector<Stage> stages;
  const Alignment with = corvane::Align(pair.first, pair.second, AlignOptions{}, logger,
                                        [&](Stage stage, const Alignment& a, int) {
                                          stages.push_back(stage);
                                          if (stage < Stage::kChained) {
                                            EXPECT_TRUE(a.chained.empty());
                                          }
                                          if (stage < Stage::kPolished) {
                                            EXPECT_TRUE(a.polished.empty());
                                          }
                                        });
  const Alignment without = corvane::Align(pair.first, pair.second, WithoutChained(), logger);
  EXPECT_EQ(stages, (std::vector<Stage>{Stage::kPrimarySegments, Stage::kPrimary, Stage::kRecursive,
                                        Stage::kResolved, Stage::kChained, Stage::kPolished}));
  EXPECT_EQ(Text(with.primary), Text(without.primary));
  EXPECT_EQ(Text(with.recursive), Text(without.recursive));
  EXPECT_EQ(Text(with.resolved), Text(without.resolved));
  EXPECT_TRUE(without.chained.empty());
  EXPECT_TRUE(without.polished.empty());
  EXPECT_EQ(CigarProblem(Text(with.chained), pair.first, pair.second), "");
  EXPECT_EQ(CigarProblem(Text(with.polished), pair.first, pair.second), "");
  EXPECT_LE(corvane::AlignmentCost(with.polished), corvane::AlignmentCost(with.chained));
  const std::string log = ReadFile(log_dir / "run.log");
  EXPECT_LT(log.find("INFO: Finished assigning mismatches"),
            log.find("INFO: Running chained alignment..."));
  EXPECT_LT(log.find("INFO: Finished chained alignment"), log.find("INFO: Polishing..."));
  EXPECT_NE(log.find("INFO: Finished polishing"), std::string::npos);
}

// On several threads the chaining of the repeat-aware anchors runs beside the first
// pipeline's stages, so an observer writing their files gets only the threads left beside it
// (and the run keeps no more than its threads busy); from the chained stage on, all of them.
TEST_F(PipelineTest, ObserverIsGivenOnlyTheThreadsTheChainingLeaves) {
  const NestedFixture pair;
  for (const int threads : {1, 4, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    AlignOptions options;
    options.threads = threads;
    std::vector<std::pair<Stage, int>> given;
    corvane::Align(pair.first, pair.second, options, logger,
                   [&](Stage stage, const Alignment&, int observer_threads) {
                     given.emplace_back(stage, observer_threads);
                   });
    ASSERT_EQ(given.size(), 6u);
    for (const auto& [stage, observer_threads] : given) {
      SCOPED_TRACE(StageName(stage));
      EXPECT_GE(observer_threads, 1);
      if (stage < Stage::kChained && threads > 1) {
        EXPECT_LT(observer_threads, threads);
      } else {
        EXPECT_EQ(observer_threads, threads);
      }
    }
  }
}

TEST_F(PipelineTest, LastStageIsTheLastOneThatRan) {
  const NestedFixture pair;
  AlignOptions unpolished;
  unpolished.polish = false;
  const Alignment all = corvane::Align(pair.first, pair.second, AlignOptions{}, logger);
  const Alignment chained = corvane::Align(pair.first, pair.second, unpolished, logger);
  const Alignment first_only = corvane::Align(pair.first, pair.second, WithoutChained(), logger);
  EXPECT_EQ(&corvane::LastStage(all, AlignOptions{}), &all.polished);
  EXPECT_EQ(&corvane::LastStage(chained, unpolished), &chained.chained);
  EXPECT_TRUE(chained.polished.empty());
  EXPECT_EQ(&corvane::LastStage(first_only, WithoutChained()), &first_only.resolved);
}

TEST_F(PipelineTest, EveryResultAndLogLineIsTheSameForAnyNumberOfThreads) {
  struct Case {
    std::string name;
    std::string first;
    std::string second;
    // What the case must exercise for the comparison to mean something: a log line whose
    // number must reach `least`.
    std::string count_line;
    int least;
  };
  std::vector<Case> cases;
  // Pairs whose first recursion level has many blocks: unique sequence in which a stretch of
  // every kilobase is replaced by other sequence of another length, and a repeat in between.
  for (const uint32_t seed : {3u, 8u}) {
    const std::string unit = test_support::LcgBases(300, seed + 100);
    Case c{"blocks, seed " + std::to_string(seed), "", "", R"(Recursion level 1: (\d+) blocks)", 4};
    for (int piece = 0; piece < 24; ++piece) {
      const std::string shared = test_support::LcgBases(1000, seed * 100 + piece);
      c.first +=
          shared + test_support::LcgBases(40, seed * 1000 + piece) + (piece % 6 == 0 ? unit : "");
      c.second += shared + test_support::LcgBases(25 + piece, seed * 5000 + piece) +
                  (piece % 4 == 0 ? unit : "");
    }
    cases.push_back(std::move(c));
  }
  // Unique sequence with, every 500 bases, three substitutions 8 apart and a deletion of two
  // bases after them: both pipelines leave the same small blocks between the same anchors,
  // and each block holds matches long enough for its own anchors. On one thread the
  // rare-segment recursion finds the chained pipeline's anchors of those blocks, on several
  // each pipeline indexes its own: the chained alignments must agree.
  {
    Case c{"shared blocks", test_support::LcgBases(30000, 41), "",
           R"(Chained: Recursion level 1: (\d+) blocks)", 40};
    size_t copied = 0;
    for (size_t at = 250; at + 40 < c.first.size(); at += 500) {
      c.second += c.first.substr(copied, at - copied);
      std::string changed = c.first.substr(at, 24);
      for (size_t k = 0; k < changed.size(); k += 8) changed[k] = changed[k] == 'A' ? 'C' : 'A';
      c.second += changed;
      copied = at + 26;  // the two bases after the substitutions are deleted
    }
    c.second += c.first.substr(copied);
    cases.push_back(std::move(c));
  }
  // An array of 120 copies of a 171-base unit, each differing from it at its own positions,
  // against the same array with three copies lost: enough repeat-aware anchors (2,048) for
  // the chaining to be shared among the threads.
  {
    const std::string unit = test_support::LcgBases(171, 7);
    Case c{"array", "", "", R"(Chaining (\d+) repeat-aware anchors)", 2048};
    for (int copy = 0; copy < 120; ++copy) {
      const std::string variant = test_support::SubstitutedEvery(unit, (copy * 13) % 171, 23);
      c.first += variant;
      if (copy != 17 && copy != 40 && copy != 100) c.second += variant;
    }
    cases.push_back(std::move(c));
  }
  for (const Case& c : cases) {
    std::vector<std::string> logs;
    std::vector<std::vector<std::string>> cigars;
    for (const int threads : {1, 4}) {
      const TempDir log_dir_of_run;
      logging::Logger run_logger(false);
      run_logger.addLogFile(log_dir_of_run / "run.log", logging::LogLevel::debug);
      AlignOptions options;
      options.threads = threads;
      const Alignment a = corvane::Align(c.first, c.second, options, run_logger);
      cigars.push_back({Text(a.primary), Text(a.recursive), Text(a.resolved), Text(a.chained),
                        Text(a.polished), Table(a.primary_segments)});
      std::string log = ReadFile(log_dir_of_run / "run.log");
      logs.push_back(std::regex_replace(log, std::regex(R"(\d\d:\d\d:\d\d [0-9.]+[MG]b )"), ""));
    }
    EXPECT_EQ(cigars[0], cigars[1]) << c.name;
    EXPECT_EQ(logs[0], logs[1]) << c.name;
    std::smatch count;
    ASSERT_TRUE(std::regex_search(logs[0], count, std::regex(c.count_line))) << c.name;
    EXPECT_GE(std::stoi(count[1]), c.least) << c.name;
  }
}

TEST_F(PipelineTest, WithoutClassRecordsOnlyTheRecordsAreLeftOut) {
  const NestedFixture pair;
  AlignOptions without;
  without.keep_class_records = false;
  const Alignment kept = corvane::Align(pair.first, pair.second, AlignOptions{}, logger);
  const Alignment left_out = corvane::Align(pair.first, pair.second, without, logger);
  EXPECT_FALSE(kept.primary_class_records.empty());
  EXPECT_TRUE(left_out.primary_class_records.empty());
  EXPECT_EQ(Table(left_out.primary_segments), Table(kept.primary_segments));
  EXPECT_EQ(Text(left_out.primary), Text(kept.primary));
  EXPECT_EQ(Text(left_out.recursive), Text(kept.recursive));
  EXPECT_EQ(Text(left_out.resolved), Text(kept.resolved));
}

// ---- The block functions ----

// Sets the current directory for the lifetime of the object.
class InDirectory {
 public:
  explicit InDirectory(const fs::path& dir) : previous(fs::current_path()) {
    fs::current_path(dir);
  }
  ~InDirectory() { fs::current_path(previous); }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  fs::path previous;
};

TEST_F(PipelineTest, FirstTaskIsTheBlockOfBothSequencesWholeAndWritesNoFile) {
  const std::string sequence = "ACGTTGCAGGCTAGCTAGGATCC";
  TempDir working_dir;
  Alignment alignment;
  std::vector<corvane::MinIntervalFinder::MinRarePrefix> records;
  MinIntervalCollections segments;
  Cigar block;
  {
    const InDirectory in(working_dir.path());
    segments = corvane::FindBlockSegments(sequence, sequence, AlignOptions{}, logger, &records);
    block = corvane::ChainBlockSegments(segments, sequence, sequence, logger);
    alignment = corvane::Align(sequence, sequence, AlignOptions{}, logger);
  }
  EXPECT_EQ(Text(block), "23M");
  EXPECT_EQ(Text(alignment.primary), "23M");
  EXPECT_EQ(Table(segments), Table(alignment.primary_segments));
  EXPECT_NE(segments.at(0).size(), 0u);
  ASSERT_EQ(records.size(), alignment.primary_class_records.size());
  for (size_t r = 0; r < records.size(); ++r) {
    EXPECT_EQ(records[r].fst_freq, alignment.primary_class_records[r].fst_freq);
    EXPECT_EQ(records[r].snd_freq, alignment.primary_class_records[r].snd_freq);
  }
  // The pipeline touches no file; its only output is the log.
  EXPECT_TRUE(fs::is_empty(working_dir.path()));
}

TEST_F(PipelineTest, BlockWithoutSharedSegmentChainsToItsDeletionAndInsertion) {
  // The middle block of GGAAAACC against GGTTTTTCC.
  const MinIntervalCollections segments =
      corvane::FindBlockSegments("AAAA", "TTTTT", AlignOptions{}, logger);
  for (const auto& collection : segments) EXPECT_EQ(collection.size(), 0u);
  EXPECT_EQ(Text(corvane::ChainBlockSegments(segments, "AAAA", "TTTTT", logger)), "4D5I");
}

// The starts of `pattern` in `text`, ascending.
std::vector<int32_t> Occurrences(const std::string& text, const std::string& pattern) {
  std::vector<int32_t> starts;
  for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + 1)) {
    starts.push_back(static_cast<int32_t>(at));
  }
  return starts;
}

std::vector<int32_t> Sorted(std::vector<int32_t> values) {
  std::sort(values.begin(), values.end());
  return values;
}

// Every segment of a block lies within one of its two sequences, never across their junction,
// and occurs exactly as often as its class says, at exactly the starts it lists; one character
// shorter it would belong to another class.
TEST_F(PipelineTest, BlockSegmentsAreShortestSubstringsOfTheirClassWithinEachSequence) {
  std::mt19937 random(20240611);
  int checked = 0;
  for (int pair = 0; pair < 60; ++pair) {
    // A two-letter alphabet makes repeats, and so classes above one, common.
    const char* alphabet = pair % 2 == 0 ? "AC" : "ACGT";
    const int letters = pair % 2 == 0 ? 2 : 4;
    auto random_text = [&](size_t length) {
      std::string text(length, 'A');
      for (char& c : text) c = alphabet[random() % letters];
      return text;
    };
    const std::string first = random_text(1 + random() % 30);
    const std::string second = random_text(1 + random() % 30);
    AlignOptions options;
    options.max_count = 1 + static_cast<int>(random() % 4);
    options.force_highfreq_search = pair % 3 == 0;
    const std::string label = first + " / " + second;
    for (const auto& collection : corvane::FindBlockSegments(first, second, options, logger)) {
      for (const auto& segment : collection) {
        const std::vector<int32_t> fst(segment.GetFstCoords().begin(),
                                       segment.GetFstCoords().end());
        const std::vector<int32_t> snd(segment.GetSndCoords().begin(),
                                       segment.GetSndCoords().end());
        ASSERT_FALSE(fst.empty() && snd.empty()) << label;
        ASSERT_GT(segment.GetLen(), 0) << label;
        const size_t len = static_cast<size_t>(segment.GetLen());
        const std::string text =
            fst.empty() ? second.substr(snd.front(), len) : first.substr(fst.front(), len);
        ASSERT_EQ(text.size(), len) << label << ": a segment runs past its sequence";
        EXPECT_EQ(Sorted(fst), Occurrences(first, text)) << label << ", segment " << text;
        EXPECT_EQ(Sorted(snd), Occurrences(second, text)) << label << ", segment " << text;
        EXPECT_EQ(fst.size(), static_cast<size_t>(collection.GetFstFreq())) << label;
        EXPECT_EQ(snd.size(), static_cast<size_t>(collection.GetSndFreq())) << label;
        if (len > 1) {
          const std::string shorter = text.substr(0, len - 1);
          EXPECT_FALSE(Occurrences(first, shorter).size() == fst.size() &&
                       Occurrences(second, shorter).size() == snd.size())
              << label << ": " << shorter << " is in the same class as " << text;
        }
        ++checked;
      }
    }
  }
  // The pairs are many and small enough that most share something.
  EXPECT_GT(checked, 100);
}

// ---- The length bound ----

TEST(CheckAlignable, TheJoinedTextMustStayWithin32BitPositions) {
  struct Case {
    size_t first;
    size_t second;
    bool alignable;
  };
  const size_t limit = 2147483644;  // the largest sum: with both separators 2^31 - 2 positions
  const Case cases[] = {
      {0, 0, true},
      {limit, 0, true},
      {0, limit, true},
      {limit / 2, limit / 2, true},
      {limit + 1, 0, false},
      {0, limit + 1, false},
      {limit / 2 + 1, limit / 2, false},
      {size_t{1} << 40, 1, false},
  };
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.first) + " + " + std::to_string(c.second);
    if (c.alignable) {
      EXPECT_NO_THROW(corvane::CheckAlignable(c.first, c.second)) << label;
      continue;
    }
    try {
      corvane::CheckAlignable(c.first, c.second);
      ADD_FAILURE() << label << " passed";
    } catch (const UserError& failure) {
      EXPECT_EQ(std::string(failure.what()),
                "the two sequences are too long to align together: " + label +
                    " characters; their sum must stay below 2147483645");
    }
  }
}

// ---- Property: many small pairs ----

// A pair of one of four kinds: unrelated, a copy with point and block edits, tandem repeats
// with a copy-number change, and a two-letter copy with edits.
struct RandomPair {
  std::string first;
  std::string second;
};

RandomPair MakePair(int kind, std::mt19937& random) {
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  auto text_of = [&](size_t length, const char* alphabet, int letters) {
    std::string text(length, 'A');
    for (char& c : text) c = alphabet[pick(letters)];
    return text;
  };
  auto edit = [&](std::string text, const char* alphabet, int letters) {
    for (int edits = pick(6); edits > 0; --edits) {
      const size_t at = text.empty() ? 0 : static_cast<size_t>(pick(static_cast<int>(text.size())));
      switch (pick(4)) {
        case 0:
          if (!text.empty()) text[at] = alphabet[pick(letters)];
          break;
        case 1:
          text.insert(at, text_of(1 + pick(8), alphabet, letters));
          break;
        case 2:
          text.erase(at, 1 + pick(8));
          break;
        default:  // a block replaced by one of another length
          text.replace(at, 1 + pick(10), text_of(1 + pick(10), alphabet, letters));
          break;
      }
    }
    return text;
  };
  switch (kind) {
    case 0:
      return {text_of(pick(40), "ACGT", 4), text_of(pick(40), "ACGT", 4)};
    case 1: {
      const std::string base = text_of(1 + pick(80), "ACGT", 4);
      return {base, edit(base, "ACGT", 4)};
    }
    case 2: {
      const std::string unit = text_of(2 + pick(7), "ACGT", 4);
      std::string first, second;
      const int copies = 3 + pick(12);
      const int dropped = pick(copies);
      const int lost = 1 + pick(3);
      for (int copy = 0; copy < copies; ++copy) {
        std::string variant = unit;
        if (pick(3) == 0) variant[pick(static_cast<int>(unit.size()))] = "ACGT"[pick(4)];
        first += variant;
        if (copy < dropped || copy >= dropped + lost) second += variant;
      }
      return {first, edit(second, "ACGT", 4)};
    }
    default: {
      const std::string base = text_of(1 + pick(60), "AC", 2);
      return {base, edit(base, "AC", 2)};
    }
  }
}

TEST(AlignProperty, EveryStageReplaysAndNoSquareIndelPairIsLeft) {
  logging::Logger quiet(false);
  std::mt19937 random(77);
  int refined = 0;   // pairs whose recursion changed the primary alignment
  int resolved = 0;  // pairs with a square block resolved
  for (int round = 0; round < 400; ++round) {
    const RandomPair pair = MakePair(round % 4, random);
    AlignOptions options;
    options.max_count = round % 5 == 0 ? 1 : round % 5 == 1 ? 3 : 50;
    options.force_highfreq_search = round % 3 == 0;
    options.keep_class_records = false;
    const std::string label = "round " + std::to_string(round) + ": " + pair.first + " / " +
                              pair.second + ", max_count " + std::to_string(options.max_count) +
                              (options.force_highfreq_search ? ", forced" : "");
    const Alignment alignment = corvane::Align(pair.first, pair.second, options, quiet);
    ExpectEveryStageReplays(alignment, pair.first, pair.second, label);
    EXPECT_EQ(SquareIndelPair(Text(alignment.resolved)), "")
        << label << ": " << Text(alignment.resolved);
    if (testing::Test::HasFailure()) break;
    refined += Text(alignment.recursive) != Text(alignment.primary);
    resolved += Text(alignment.resolved) != Text(alignment.recursive);
  }
  // The pairs exercise the later stages, not only the primary task.
  EXPECT_GT(refined, 50);
  EXPECT_GT(resolved, 50);
}

}  // namespace
