#include "bench/suite/local_alignment.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "support/cigar_check.hpp"
#include "support/temp_dir.hpp"
#include "common/user_error.hpp"

namespace bench {
namespace {

using test_support::TempDir;

// Takes only the runs from the parse and ignores its problem text, so the cigar given here must be
// well formed.
LocalAlignment Block(int64_t first_start, int64_t second_start, const std::string& cigar) {
  return {first_start, second_start, ParseCigar(cigar).runs};
}

TEST(ReadPafAlignmentsTest, KeepsForwardPrimaryRecordsWithTheirColumns) {
  TempDir dir;
  // query (second) name, length, start, end, strand, target (first) name, length, start,
  // end, matches, block length, quality, then tags.
  test_support::WriteFile(
      dir / "a.paf",
      "second\t100\t10\t29\t+\tfirst\t90\t5\t23\t16\t20\t60\ttp:A:P\tcg:Z:5=1X4=2I3=1D4=\n"
      "second\t100\t40\t50\t+\tfirst\t90\t60\t70\t10\t10\t0\ttp:A:S\tcg:Z:10=\n"
      "second\t100\t60\t70\t-\tfirst\t90\t70\t80\t10\t10\t60\ttp:A:P\tcg:Z:10=\n"
      "second\t100\t80\t90\t+\tfirst\t90\t80\t90\t10\t10\t60\tcg:Z:10M\n");
  const std::vector<LocalAlignment> blocks = ReadPafAlignments(dir / "a.paf");
  // The second record is dropped for tp:A:S and the third for its minus strand. The fourth has no
  // tp tag at all and still counts as primary.
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].first_start, 5);
  EXPECT_EQ(blocks[0].second_start, 10);
  // The = and X operations both become M and join: 5=1X4= gives 10M. The runs use 10+3+1+4 = 18
  // target bases, matching 5..23, and 10+2+3+4 = 19 query bases, matching 10..29.
  EXPECT_EQ(FormatCigar(blocks[0].runs), "10M2I3M1D4M");
  EXPECT_EQ(blocks[1].first_start, 80);
  EXPECT_EQ(FormatCigar(blocks[1].runs), "10M");
}

TEST(ReadPafAlignmentsTest, MalformedRecordsNameFileAndLine) {
  TempDir dir;
  // In the second record the tag covers 20 bases, but the target range 5..26 holds 21, so tag and
  // coordinates contradict each other.
  const struct {
    const char* record;
    const char* problem;
  } cases[] = {
      {"second\t100\t10\t30\t+\tfirst\t90\t5\t25\t1\t1\t60\n",
       ":1: no cg:Z: tag (run minimap2 with -c)"},
      {"second\t100\t10\t30\t+\tfirst\t90\t5\t26\t1\t1\t60\tcg:Z:20=\n",
       ":1: CIGAR tag does not span the record's coordinates"},
      {"second\t100\tten\t30\t+\tfirst\t90\t5\t25\t1\t1\t60\tcg:Z:20=\n",
       ":1: expected a number, found 'ten'"},
      {"second\t100\n", ":1: a PAF record needs 12 fields"},
  };
  for (const auto& c : cases) {
    test_support::WriteFile(dir / "bad.paf", c.record);
    try {
      ReadPafAlignments(dir / "bad.paf");
      // Reached only if the reader did not throw; the failure is recorded and the loop goes on to
      // the next record.
      ADD_FAILURE() << "accepted " << c.record;
    } catch (const UserError& error) {
      EXPECT_EQ(error.what(), (dir / "bad.paf").string() + c.problem);
    }
  }
}

TEST(ReadDeltaAlignmentsTest, TurnsGapPositionsIntoRunsAndSkipsReverseStrand) {
  TempDir dir;
  // 1-based inclusive coordinates; 3 = two columns then a first-sequence base alone,
  // -2 = one column then a second-sequence base alone, 0 ends the list.
  test_support::WriteFile(dir / "a.delta",
                          "/data/first.fa /data/second.fa\nNUCMER\n>first second 50 60\n"
                          "11 20 21 30 1 1 0\n3\n-2\n0\n"
                          "30 25 40 35 0 0 0\n0\n"
                          "41 45 51 55 0 0 0\n0\n");
  const std::vector<LocalAlignment> blocks = ReadDeltaAlignments(dir / "a.delta");
  // The middle alignment runs 30 to 25 and 40 to 35, start above end, and is left out.
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].first_start, 10);
  EXPECT_EQ(blocks[0].second_start, 20);
  EXPECT_EQ(FormatCigar(blocks[0].runs), "2M1D1M1I6M");
  EXPECT_EQ(blocks[0].FirstEnd(), 20);
  EXPECT_EQ(blocks[0].SecondEnd(), 30);
  EXPECT_EQ(FormatCigar(blocks[1].runs), "5M");

  // Five bases against six with an empty gap list cannot line up, so the spans disagree.
  test_support::WriteFile(dir / "bad.delta", "a b\nNUCMER\n>x y 9 9\n1 5 1 6 0 0 0\n0\n");
  EXPECT_THROW(ReadDeltaAlignments(dir / "bad.delta"), UserError);
  // The gap list opens with 3 and the file ends before the closing 0.
  test_support::WriteFile(dir / "open.delta", "a b\nNUCMER\n>x y 9 9\n1 5 1 5 0 0 0\n3\n");
  EXPECT_THROW(ReadDeltaAlignments(dir / "open.delta"), UserError);
}

TEST(GlobalCigarTest, ChainsCoLinearBlocksLongestFirstAndPadsTheRest) {
  const std::string first = "AAAACCCCGGGGTTTT";
  const std::string second = "TTAAAACCGGGGTTTTAA";
  const struct {
    const char* name;
    std::vector<LocalAlignment> blocks;
    const char* cigar;
  } cases[] = {
      {"no block: all gaps", {}, "16D18I"},
      {"one block, padded at both ends", {Block(0, 2, "6M")}, "2I6M10D10I"},
      {"two blocks in order, gap between them",
       {Block(0, 2, "6M"), Block(8, 8, "8M")},
       "2I6M2D8M2I"},
      {"a block overlapping a longer one keeps only what lies beyond it",
       {Block(4, 6, "4M"), Block(0, 2, "6M")},
       "2I6M2X8D8I"},
      {"a block with no room left between two taken ones is dropped",
       {Block(3, 5, "5M"), Block(8, 8, "8M"), Block(0, 2, "6M")},
       "2I6M2D8M2I"},
      {"a block that crosses the chain is dropped",
       {Block(8, 8, "8M"), Block(0, 12, "4M")},
       "8D8I8M2I"},
      {"columns over different bases become X", {Block(0, 0, "4M")}, "2X2M12D14I"},
  };
  for (const auto& c : cases) {
    const CigarRuns runs = GlobalCigar(c.blocks, first, second);
    EXPECT_EQ(FormatCigar(runs), c.cigar) << c.name;
    EXPECT_EQ(test_support::CigarProblem(FormatCigar(runs), first, second), "") << c.name;
  }
}

TEST(GlobalCigarTest, BlockPastTheSequencesIsAUserError) {
  // The block would need first bases 2..7 of a sequence of five; it is refused, not clipped.
  EXPECT_THROW(GlobalCigar({Block(2, 0, "5M")}, "ACGTA", "ACGTA"), UserError);
}

// Walks the runs with one position per sequence and collects the positions that M or X columns
// pair up; gaps only move one of the two positions.
std::set<std::pair<int64_t, int64_t>> PairsOf(const LocalAlignment& block) {
  std::set<std::pair<int64_t, int64_t>> pairs;
  int64_t i = block.first_start;
  int64_t j = block.second_start;
  for (const CigarRun& run : block.runs) {
    for (int64_t k = 0; k < run.length; ++k) {
      if (run.op != 'I' && run.op != 'D') pairs.insert({i, j});
      i += ConsumesFirst(run.op);
      j += ConsumesSecond(run.op);
    }
  }
  return pairs;
}

TEST(GlobalCigarTest, RandomOverlappingBlocksGiveValidCigarsMadeOfTheirPairs) {
  std::mt19937 random(11);
  const char bases[] = "ACGT";
  for (int trial = 0; trial < 300; ++trial) {
    std::string first(20 + random() % 60, 'A');
    std::string second(20 + random() % 60, 'A');
    for (char& c : first) c = bases[random() % 4];
    for (char& c : second) c = bases[random() % 4];
    std::vector<LocalAlignment> blocks;
    std::set<std::pair<int64_t, int64_t>> offered;
    for (int b = 0, count = static_cast<int>(random() % 6); b < count; ++b) {
      LocalAlignment block{static_cast<int64_t>(random() % first.size()),
                           static_cast<int64_t>(random() % second.size()),
                           {}};
      // Two of the four letters are M, so about half the runs pair bases. AppendRun merges equal
      // neighbours, so a block may end up with fewer than six runs.
      for (int r = 0; r < 6; ++r) AppendRun(block.runs, 1 + random() % 5, "MMID"[random() % 4]);
      // A block past either end would make GlobalCigar throw, as the test above shows, so it is
      // not offered.
      if (block.FirstEnd() > static_cast<int64_t>(first.size()) ||
          block.SecondEnd() > static_cast<int64_t>(second.size()))
        continue;
      const auto pairs = PairsOf(block);
      offered.insert(pairs.begin(), pairs.end());
      blocks.push_back(block);
    }
    const CigarRuns runs = GlobalCigar(blocks, first, second);
    ASSERT_EQ(test_support::CigarProblem(FormatCigar(runs), first, second), "")
        << FormatCigar(runs);
    // Wrapping the result as a block that starts at 0, 0 lets PairsOf read it like the inputs.
    LocalAlignment whole{0, 0, runs};
    for (CigarRun& run : whole.runs) run.op = run.op == 'X' ? 'M' : run.op;
    // Checked in one direction only: the result may leave out offered pairs, since blocks can be
    // trimmed or dropped, but it may not contain a pair that no block had.
    for (const auto& pair : PairsOf(whole))
      ASSERT_TRUE(offered.count(pair)) << "invented pair " << pair.first << "," << pair.second;
  }
}

}  // namespace
}  // namespace bench
