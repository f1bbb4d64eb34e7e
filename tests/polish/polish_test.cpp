#include "polish/polish.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/cigar_check.hpp"
#include "support/cigar_text.hpp"
#include "support/random_bases.hpp"

namespace corvane {
namespace {

using test_support::CigarProblem;
using test_support::ParseCigar;
using test_support::RandomBases;
using test_support::SubstitutedEvery;
using test_support::Text;

// One step of a hand-made alignment: `length` columns aligned gaplessly (M or X as the
// letters say), deleted from the first sequence, or inserted from the second.
struct Step {
  char kind;  // 'A', 'D' or 'I'
  int64_t length;
};

Cigar Build(const std::string& first, const std::string& second, const std::vector<Step>& steps) {
  Cigar cigar;
  size_t i = 0;
  size_t j = 0;
  for (const Step& step : steps) {
    for (int64_t k = 0; k < step.length; ++k) {
      if (step.kind == 'A') {
        cigar.extend(1, first[i++] == second[j++] ? CigarMode::M : CigarMode::X);
      } else if (step.kind == 'D') {
        cigar.extend(1, CigarMode::D);
        ++i;
      } else {
        cigar.extend(1, CigarMode::I);
        ++j;
      }
    }
  }
  return cigar;
}

TEST(AlignmentCost, ChargesMismatchesAndEachGapRunByTheTwoPieces) {
  struct Case {
    const char* text;
    int64_t cost;
  };
  const Case cases[] = {
      {"", 0},
      {"10M", 0},
      {"3M2X3M", 8},
      {"5M1I5M", 8},      // 6 + 2
      {"5M6D5M", 18},     // 6 + 12 = 12 + 6
      {"5M100I5M", 112},  // 12 + 100
      {"5M3D2D5M", 16},   // one run of 5: 6 + 10
      {"5M3D3I5M", 24},   // a deletion and an insertion are two gaps
      {"2X40I1X40D", 4 * 3 + 52 + 52},
  };
  for (const Case& c : cases) EXPECT_EQ(AlignmentCost(ParseCigar(c.text)), c.cost) << c.text;
}

// A copy-number change placed one or more copies away from where it belongs: polishing must
// move it there, whichever side that is and however far within its reach, so that the
// alignment costs what the true one costs. Some copies carry a variant of their own, so
// only a placement at the lost copy is free of mismatches; the variants are far enough
// apart that the windows of the mismatches they leave stay separate, and only the gap's own
// window can move it. Units of 600 letters take the banded path; units of 45, shorter than
// a long indel, are reached through the run of copies.
struct MisplacedCase {
  const char* name;
  size_t unit_length;
  int copies;
  int lost_copy;      // the copy the second sequence lacks (or holds twice, for 'I')
  int placed_copy;    // where the old alignment put the gap instead
  char kind;          // 'D': a copy deleted, 'I': a copy duplicated
  int variant_every;  // every this many copies carries one variant
  // The array follows a block of unrelated sequence left as a deletion and an insertion
  // (instead of a shared flank), which no window may swallow.
  bool after_unrelated_block = false;
};

class MisplacedCopyNumberChange : public testing::TestWithParam<MisplacedCase> {};

TEST_P(MisplacedCopyNumberChange, MovesToTheCopyWhereItCostsLeast) {
  const MisplacedCase& c = GetParam();
  const std::string unit = RandomBases(c.unit_length, 41);
  std::vector<std::string> copies;
  for (int copy = 0; copy < c.copies; ++copy) {
    copies.push_back(copy % c.variant_every == 0
                         ? SubstitutedEvery(unit, (copy * 7) % c.unit_length, c.unit_length)
                         : unit);
  }
  const int64_t block = c.after_unrelated_block ? 1500 : 0;
  const std::string flank_left = RandomBases(200, 42);
  const std::string flank_right = RandomBases(200, 43);
  std::string first = c.after_unrelated_block ? RandomBases(block, 44) : flank_left;
  std::string second = c.after_unrelated_block ? RandomBases(block, 45) : flank_left;
  const int64_t lead = c.after_unrelated_block ? 0 : 200;
  for (int copy = 0; copy < c.copies; ++copy) {
    first += copies[copy];
    if (c.kind == 'D' && copy == c.lost_copy) continue;
    second += copies[copy];
    if (c.kind == 'I' && copy == c.lost_copy) second += copies[copy];
  }
  first += flank_right;
  second += flank_right;
  const auto unit_length = static_cast<int64_t>(c.unit_length);
  const int64_t before_true = lead + c.lost_copy * unit_length;
  const int64_t before_placed = lead + c.placed_copy * unit_length;
  const char gap = c.kind;
  // For a duplicated copy, the insertion follows the copy it repeats.
  const int64_t true_at = before_true + (c.kind == 'I' ? unit_length : 0);
  const int64_t placed_at = before_placed + (c.kind == 'I' ? unit_length : 0);
  const int64_t aligned =
      (c.kind == 'D' ? static_cast<int64_t>(second.size()) : static_cast<int64_t>(first.size())) -
      block;
  const std::vector<Step> unrelated = {{'D', block}, {'I', block}};
  std::vector<Step> truth_steps = c.after_unrelated_block ? unrelated : std::vector<Step>{};
  std::vector<Step> misplaced_steps = truth_steps;
  truth_steps.insert(truth_steps.end(),
                     {{'A', true_at}, {gap, unit_length}, {'A', aligned - true_at}});
  // (A duplicate inserted one copy early is as true as the original: both copies are equal.)
  misplaced_steps.insert(misplaced_steps.end(),
                         {{'A', placed_at}, {gap, unit_length}, {'A', aligned - placed_at}});
  const Cigar truth = Build(first, second, truth_steps);
  const Cigar misplaced = Build(first, second, misplaced_steps);
  ASSERT_EQ(CigarProblem(Text(misplaced), first, second), "");
  ASSERT_GT(AlignmentCost(misplaced), AlignmentCost(truth));

  for (const int threads : {1, 4}) {
    PolishStats stats;
    const Cigar polished = Polish(misplaced, first, second, PolishOptions{}, threads, &stats);
    EXPECT_EQ(CigarProblem(Text(polished), first, second), "") << c.name;
    // A copy lost at the array's first copy, beside the block, may join the block's
    // deletion: the truth's pairs at one gap fewer, but for a letter or two at the block's
    // edge that match by chance.
    if (c.after_unrelated_block && c.lost_copy == 0) {
      EXPECT_LE(AlignmentCost(polished), AlignmentCost(truth)) << c.name;
      const std::vector<AlignmentRun> runs = MergedRuns(polished);
      ASSERT_GE(runs.size(), 3U) << c.name;
      EXPECT_EQ(runs[0].mode, CigarMode::D) << c.name << ": " << Text(polished);
      EXPECT_GE(runs[0].length, block + unit_length - 2) << c.name << ": " << Text(polished);
      EXPECT_EQ(runs[1].mode, CigarMode::I) << c.name << ": " << Text(polished);
      EXPECT_GE(runs[1].length, block - 2) << c.name << ": " << Text(polished);
    } else {
      EXPECT_EQ(AlignmentCost(polished), AlignmentCost(truth))
          << c.name << " with " << threads << " threads: " << Text(polished);
    }
    // The stage's own counts are under its own scoring.
    const Scoring& scoring = PolishOptions{}.scoring;
    EXPECT_EQ(stats.cost_before, AlignmentCost(misplaced, scoring)) << c.name;
    EXPECT_EQ(stats.cost_after, AlignmentCost(polished, scoring)) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Polish, MisplacedCopyNumberChange,
    testing::Values(
        MisplacedCase{"LongUnitDeletionOneCopyLate", 600, 8, 3, 4, 'D', 1},
        MisplacedCase{"LongUnitDeletionOneCopyEarly", 600, 8, 4, 3, 'D', 1},
        MisplacedCase{"LongUnitDuplicationOneCopyLate", 600, 8, 3, 4, 'I', 1},
        MisplacedCase{"LongUnitDuplicationTwoCopiesEarly", 600, 8, 4, 2, 'I', 1},
        MisplacedCase{"ShortUnitDeletionTwelveCopiesLate", 45, 40, 9, 21, 'D', 3},
        MisplacedCase{"ShortUnitDuplicationTwelveCopiesEarly", 45, 40, 21, 9, 'I', 3},
        MisplacedCase{"LongUnitDeletionBesideAnUnrelatedBlock", 600, 8, 0, 1, 'D', 1, true},
        MisplacedCase{"ShortUnitDeletionBesideAnUnrelatedBlock", 45, 40, 0, 12, 'D', 3, true}),
    [](const testing::TestParamInfo<MisplacedCase>& info) { return info.param.name; });

// Copies deleted early in an array and another duplicated later: cancelling the insertion
// against the deletion, whole (one copy each) or in part (three copies deleted become two),
// saves two long gaps, at the price of pairing every copy between them with its neighbour.
// Where copies differ, those mismatches are the evidence of the true pairing and the indels
// stay; where copies are identical nothing tells the pairings apart and the cheaper
// alignment, with the indels cancelled, is taken.
TEST(Polish, CancelsALongDeletionAgainstAnInsertionOnlyWhereCopiesAgreeEitherWay) {
  struct Case {
    const char* name;
    bool copies_differ;
    int deleted_copies;
    bool indels_stay;
  };
  for (const Case& c :
       {Case{"WholeCopiesDiffer", true, 1, true}, Case{"WholeCopiesIdentical", false, 1, false},
        Case{"PartialCopiesDiffer", true, 3, true},
        Case{"PartialCopiesIdentical", false, 3, false}}) {
    const int64_t unit_length = 700;
    const std::string unit = RandomBases(unit_length, 61);
    std::vector<std::string> copies;
    for (int copy = 0; copy < 9; ++copy) {
      copies.push_back(c.copies_differ ? SubstitutedEvery(unit, 5 + copy * 11, 97) : unit);
    }
    const std::string flank_left = RandomBases(300, 62);
    const std::string flank_right = RandomBases(300, 63);
    std::string first = flank_left;
    std::string second = flank_left;
    for (int copy = 0; copy < 9; ++copy) {
      first += copies[copy];
      if (copy < 2 || copy >= 2 + c.deleted_copies) second += copies[copy];
      if (copy == 6) second += copies[copy];
    }
    first += flank_right;
    second += flank_right;
    // The true alignment: copies 2 on deleted, the duplicate of copy 6 inserted after it.
    const int64_t before_deletion = 300 + 2 * unit_length;
    const int64_t deleted = c.deleted_copies * unit_length;
    const int64_t between = (5 - c.deleted_copies) * unit_length;  // up to copy 6
    const int64_t after = 2 * unit_length + 300;
    const Cigar truth = Build(
        first, second,
        {{'A', before_deletion}, {'D', deleted}, {'A', between}, {'I', unit_length}, {'A', after}});
    ASSERT_EQ(CigarProblem(Text(truth), first, second), "") << c.name;
    const Cigar polished = Polish(truth, first, second, PolishOptions{});
    EXPECT_EQ(CigarProblem(Text(polished), first, second), "") << c.name;
    int64_t long_indel_bases = 0;
    for (const AlignmentRun& run : MergedRuns(polished)) {
      if (run.mode != CigarMode::M && run.mode != CigarMode::X && run.length >= 500) {
        long_indel_bases += run.length;
      }
    }
    EXPECT_EQ(long_indel_bases, c.indels_stay ? deleted + unit_length : deleted - unit_length)
        << c.name << ": " << Text(polished);
  }
}

// An array between two unrelated blocks, of which the second sequence lacks copies 3 and 4.
// The old alignment pairs the copies after them up to two copies off, with a one-copy
// deletion among them, and leaves the first's last copy in the block at the end, as a
// chained alignment that ran along one diagonal to the array's end would. Every copy
// carries a variant of its own, so only the true pairing is free of mismatches. The block's
// window must find it, moving bases out of the block; and the blocks' first and last
// letters, the same in both sequences by chance, stay unaligned.
TEST(Polish, RealignsAnArrayEndThatTheOldAlignmentLeftInAnUnrelatedBlock) {
  const int64_t unit = 600;
  const int64_t block = 1500;
  const std::string base_unit = RandomBases(unit, 71);
  std::vector<std::string> copies;
  for (int copy = 0; copy < 8; ++copy) {
    copies.push_back(SubstitutedEvery(base_unit, 13 + copy * 71, unit));
  }
  std::string first_start = RandomBases(block, 72);
  std::string second_start = RandomBases(block, 73);
  std::string first_end = RandomBases(block, 74);
  std::string second_end = RandomBases(block, 75);
  second_start.replace(0, 4, first_start.substr(0, 4));
  second_end.replace(block - 4, 4, first_end.substr(block - 4));
  std::string first = first_start;
  std::string second = second_start;
  for (int copy = 0; copy < 8; ++copy) {
    first += copies[copy];
    if (copy != 3 && copy != 4) second += copies[copy];
  }
  first += first_end;
  second += second_end;
  const Cigar truth = Build(first, second,
                            {{'D', block},
                             {'I', block},
                             {'A', 3 * unit},
                             {'D', 2 * unit},
                             {'A', 3 * unit},
                             {'D', block},
                             {'I', block}});
  // First's copies 3 and 4 against second's 5 and 6, first's 5 deleted, its 6 against
  // second's 7, its 7 left in the block.
  const Cigar misplaced = Build(first, second,
                                {{'D', block},
                                 {'I', block},
                                 {'A', 5 * unit},
                                 {'D', unit},
                                 {'A', unit},
                                 {'D', unit + block},
                                 {'I', block}});
  ASSERT_EQ(CigarProblem(Text(misplaced), first, second), "");
  ASSERT_LT(AlignmentCost(truth), AlignmentCost(misplaced));

  PolishStats stats;
  const Cigar polished = Polish(misplaced, first, second, PolishOptions{}, 1, &stats);
  EXPECT_EQ(CigarProblem(Text(polished), first, second), "");
  EXPECT_EQ(AlignmentCost(polished), AlignmentCost(truth)) << Text(polished);
  const std::vector<AlignmentRun> runs = MergedRuns(polished);
  ASSERT_GE(runs.size(), 4U);
  const auto is_block = [&](const AlignmentRun& run) {
    return (run.mode == CigarMode::D || run.mode == CigarMode::I) && run.length == block;
  };
  EXPECT_TRUE(is_block(runs[0]) && is_block(runs[1])) << Text(polished);
  EXPECT_TRUE(is_block(runs[runs.size() - 2]) && is_block(runs.back())) << Text(polished);
}

// Ten copies of a 700-letter unit, each with two variants of its own, appended to `first`
// and to `second`, the second's with copies 4 and 5 held twice; then `first_end` and
// `second_end` letters unrelated to them and to each other.
constexpr int64_t kEndArrayUnit = 700;
void AppendArrayWithTwoCopiesDuplicated(std::string& first, std::string& second, int64_t first_end,
                                        int64_t second_end) {
  const std::string base_unit = RandomBases(kEndArrayUnit, 81);
  std::vector<std::string> copies;
  for (int copy = 0; copy < 10; ++copy) {
    copies.push_back(SubstitutedEvery(base_unit, 11 + copy * 53, kEndArrayUnit / 2));
  }
  for (int copy = 0; copy < 10; ++copy) {
    first += copies[copy];
    second += copies[copy];
    if (copy == 5) second += copies[4] + copies[5];
  }
  first += RandomBases(first_end, 84);
  second += RandomBases(second_end, 85);
}

// Two copies duplicated in the second array, which the old alignment left out: it pairs the
// last copies two off their partners and puts the second's last two into the block at the
// array's end. No diagonal of the old path or of its blocks leads to the true pairing; the
// bands two periods of the array off the path it leaves the first block on do.
TEST(Polish, PairsAnArrayEndRunningCopiesOffIntoABlockWithTheBandsOfItsPeriod) {
  const int64_t unit = kEndArrayUnit;
  const int64_t block = 1500;
  // The blocks at the end differ in length, so that the diagonal of the alignment's end is
  // not that of the true pairing.
  const int64_t second_end = 1900;
  std::string first = RandomBases(block, 82);
  std::string second = RandomBases(block, 83);
  AppendArrayWithTwoCopiesDuplicated(first, second, block, second_end);
  const Cigar truth = Build(first, second,
                            {{'D', block},
                             {'I', block},
                             {'A', 6 * unit},
                             {'I', 2 * unit},
                             {'A', 4 * unit},
                             {'D', block},
                             {'I', second_end}});
  const Cigar misplaced = Build(
      first, second,
      {{'D', block}, {'I', block}, {'A', 10 * unit}, {'D', block}, {'I', 2 * unit + second_end}});
  ASSERT_EQ(CigarProblem(Text(misplaced), first, second), "");
  ASSERT_LT(AlignmentCost(truth), AlignmentCost(misplaced));

  PolishOptions without_periods;
  without_periods.wall_copies = 0;
  ASSERT_GT(AlignmentCost(Polish(misplaced, first, second, without_periods)), AlignmentCost(truth))
      << "the other bands already find the true pairing: "
      << Text(Polish(misplaced, first, second, without_periods));

  const Cigar polished = Polish(misplaced, first, second, PolishOptions{});
  EXPECT_EQ(CigarProblem(Text(polished), first, second), "");
  // The blocks may share a letter or two with the copies beside them by chance.
  EXPECT_LE(AlignmentCost(polished), AlignmentCost(truth)) << Text(polished);
  const std::vector<AlignmentRun> runs = MergedRuns(polished);
  const auto duplication = std::find_if(runs.begin(), runs.end(), [&](const AlignmentRun& run) {
    return run.mode == CigarMode::I && run.length == 2 * unit;
  });
  EXPECT_NE(duplication, runs.end()) << Text(polished);
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.back().mode, CigarMode::I);
  EXPECT_LE(runs.back().length, second_end) << Text(polished);
}

// The case above after a shared flank, with the old path drifting by a small insertion on
// its way to the end block: it enters the block 24 diagonals off the one it ran on, more than
// a band's half width, so that the bands some periods off the diagonal it enters on miss the
// true pairing; those off the diagonal it ran on before the drift hold it.
TEST(Polish, PairsAnArrayEndWithThePeriodBandsOfTheDiagonalsTheOldPathDriftedTo) {
  const int64_t unit = kEndArrayUnit;
  const int64_t flank = 300;
  const int64_t block = 1500;
  const int64_t second_end = 1900;
  const int64_t drift = 24;
  std::string first = RandomBases(flank, 82);
  std::string second = first;
  AppendArrayWithTwoCopiesDuplicated(first, second, block, second_end);
  const Cigar truth = Build(
      first, second,
      {{'A', flank + 6 * unit}, {'I', 2 * unit}, {'A', 4 * unit}, {'D', block}, {'I', second_end}});
  const Cigar drifted = Build(first, second,
                              {{'A', flank + 7 * unit},
                               {'I', drift},
                               {'A', 3 * unit - drift},
                               {'D', block + drift},
                               {'I', 2 * unit + second_end}});
  ASSERT_EQ(CigarProblem(Text(drifted), first, second), "");
  ASSERT_LT(AlignmentCost(truth), AlignmentCost(drifted));

  const Cigar polished = Polish(drifted, first, second, PolishOptions{});
  EXPECT_EQ(CigarProblem(Text(polished), first, second), "");
  // The blocks may share a letter or two with the copies beside them by chance.
  EXPECT_LE(AlignmentCost(polished), AlignmentCost(truth)) << Text(polished);
}

// A copy deleted, and a later one held thrice, with the deletion placed a copy late: the
// window's cheapest path cancels the deletion against part of the insertion, which the
// copies' variants forbid, and the window is aligned again along the old path's bands,
// where the deletion moves to its copy.
TEST(Polish, MovesLongIndelsWhereTheCheapestPathWouldCancelThem) {
  const std::string unit = RandomBases(700, 64);
  std::string first = RandomBases(300, 65);
  std::string second = first;
  for (int copy = 0; copy < 9; ++copy) {
    const std::string variant = SubstitutedEvery(unit, 5 + copy * 11, 97);
    first += variant;
    if (copy != 2) second += variant;
    if (copy == 6) second += variant + variant;
  }
  const std::string flank = RandomBases(300, 66);
  first += flank;
  second += flank;
  const Cigar truth =
      Build(first, second,
            {{'A', 300 + 2 * 700}, {'D', 700}, {'A', 4 * 700}, {'I', 1400}, {'A', 2 * 700 + 300}});
  const Cigar misplaced =
      Build(first, second,
            {{'A', 300 + 3 * 700}, {'D', 700}, {'A', 3 * 700}, {'I', 1400}, {'A', 2 * 700 + 300}});
  ASSERT_EQ(CigarProblem(Text(misplaced), first, second), "");
  ASSERT_LT(AlignmentCost(truth), AlignmentCost(misplaced));
  const Cigar polished = Polish(misplaced, first, second, PolishOptions{});
  EXPECT_EQ(CigarProblem(Text(polished), first, second), "");
  EXPECT_EQ(AlignmentCost(polished), AlignmentCost(truth)) << Text(polished);
}

// A copy duplicated 10 to 42 copies after a novel insertion, both taken as one insertion at
// the novel block (as the chaining may leave them), so that the copies between are paired
// with their neighbours. Each copy differs from the unit in a cluster of its own, so only
// the true pairing is free of mismatches.
// - A novel insertion of 6 kb leaves the merged insertion novel nearly all through: it is a
//   block, whose window reaches wall_reach into the array on either side and finds a copy
//   duplicated within that reach, otherwise splits it off and moves it to the window's edge.
// - One of 500 letters leaves it mostly the copy's: a long indel, whose window reaches over
//   the run of copies beside it (4 kb at least), splits the copy off and moves it to the
//   window's edge.
// Each wider pass, its window around the copy left near that edge and wider on that side,
// moves it on until it reaches its copy.
TEST(Polish, MovesACopySplitOffANovelInsertionPassByPass) {
  constexpr int64_t kUnit = 600;
  constexpr int kCopies = 48;
  constexpr int kNovelAfter = 2;
  struct Case {
    int64_t novel;     // the novel insertion's length
    int duplicated;    // the copy held twice in the second array
    int wider_passes;  // the wider passes it takes to get there
  };
  for (const Case& c : {Case{6000, 12, 0}, Case{6000, 28, 1}, Case{6000, 44, 2}, Case{500, 32, 1},
                        Case{500, 44, 2}}) {
    SCOPED_TRACE(std::to_string(c.novel) + " novel, copy " + std::to_string(c.duplicated));
    const std::string unit = RandomBases(kUnit, 71);
    const std::string novel = RandomBases(c.novel, 72);
    std::string first = RandomBases(300, 73);
    std::string second = first;
    for (int copy = 0; copy < kCopies; ++copy) {
      // Seven letters in 49 changed, at a place of the copy's own.
      const size_t at = (copy * 97) % (kUnit - 60);
      const std::string variant =
          unit.substr(0, at) + SubstitutedEvery(unit.substr(at, 49), 0, 8) + unit.substr(at + 49);
      first += variant;
      second += variant;
      if (copy == kNovelAfter) second += novel;
      if (copy == c.duplicated) second += variant;
    }
    const std::string flank = RandomBases(300, 74);
    first += flank;
    second += flank;
    const int64_t novel_at = 300 + (kNovelAfter + 1) * kUnit;
    const int64_t duplicate_at = 300 + (c.duplicated + 1) * kUnit;
    const auto length = static_cast<int64_t>(first.size());
    const Cigar truth = Build(first, second,
                              {{'A', novel_at},
                               {'I', c.novel},
                               {'A', duplicate_at - novel_at},
                               {'I', kUnit},
                               {'A', length - duplicate_at}});
    const Cigar merged =
        Build(first, second, {{'A', novel_at}, {'I', c.novel + kUnit}, {'A', length - novel_at}});
    ASSERT_EQ(CigarProblem(Text(merged), first, second), "");
    const Scoring& scoring = PolishOptions{}.scoring;
    if (c.wider_passes > 0) {
      PolishOptions fewer_passes;
      fewer_passes.wider_passes = c.wider_passes - 1;
      const int64_t after_fewer =
          AlignmentCost(Polish(merged, first, second, fewer_passes), scoring);
      EXPECT_LT(after_fewer, AlignmentCost(merged, scoring));
      EXPECT_GT(after_fewer, AlignmentCost(truth, scoring));
    }
    PolishOptions enough_passes;
    enough_passes.wider_passes = c.wider_passes;
    for (const int threads : {1, 4}) {
      const Cigar polished = Polish(merged, first, second, enough_passes, threads);
      EXPECT_EQ(CigarProblem(Text(polished), first, second), "");
      EXPECT_EQ(AlignmentCost(polished, scoring), AlignmentCost(truth, scoring))
          << threads << " threads: " << Text(polished);
    }
  }
}

// `old`, a valid alignment of `first` against `second` that costs more than `truth` under the
// polishing scoring, polished with the default options: valid, and as cheap as the truth.
void ExpectPolishingReachesTheTruthsCost(const Cigar& old, const Cigar& truth,
                                         const std::string& first, const std::string& second) {
  ASSERT_EQ(CigarProblem(Text(old), first, second), "");
  const Scoring& scoring = PolishOptions{}.scoring;
  ASSERT_LT(AlignmentCost(truth, scoring), AlignmentCost(old, scoring));
  const Cigar polished = Polish(old, first, second, PolishOptions{});
  EXPECT_EQ(CigarProblem(Text(polished), first, second), "");
  EXPECT_EQ(AlignmentCost(polished, scoring), AlignmentCost(truth, scoring)) << Text(polished);
}

// A copy deleted before a novel insertion and another duplicated after it, which the old
// alignment cancelled against each other across the insertion: it pairs the seven copies
// between them one off their partners. Each copy carries variants of its own, so that
// pairing costs more than the two long gaps. The insertion alone is no copy-number change
// and its letters are novel: it is a block, whose window reaches into the array on either
// side and takes the bands one period of the array off the diagonals the old path enters and
// leaves it on, where the deletion and the duplication lie.
TEST(Polish, RestoresCopyNumberChangesCancelledAcrossANovelInsertion) {
  constexpr int64_t kUnit = 600;
  constexpr int64_t kNovel = 3000;
  constexpr int64_t kFlank = 300;
  constexpr int kCopies = 12;
  const std::string unit = RandomBases(kUnit, 91);
  std::vector<std::string> copies;
  for (int copy = 0; copy < kCopies; ++copy) {
    copies.push_back(SubstitutedEvery(unit, (copy * 7) % 40, 40));
  }
  const std::string left = RandomBases(kFlank, 92);
  const std::string right = RandomBases(kFlank, 93);
  std::string first = left;
  std::string second = left;
  for (int copy = 0; copy < kCopies; ++copy) {
    first += copies[copy];
    if (copy != 1) second += copies[copy];
    if (copy == 4) second += RandomBases(kNovel, 94);
    if (copy == 8) second += copies[copy];
  }
  first += right;
  second += right;
  const Cigar truth = Build(first, second,
                            {{'A', kFlank + kUnit},
                             {'D', kUnit},
                             {'A', 3 * kUnit},
                             {'I', kNovel},
                             {'A', 4 * kUnit},
                             {'I', kUnit},
                             {'A', 3 * kUnit + kFlank}});
  const Cigar cancelled =
      Build(first, second, {{'A', kFlank + 4 * kUnit}, {'I', kNovel}, {'A', 8 * kUnit + kFlank}});
  ExpectPolishingReachesTheTruthsCost(cancelled, truth, first, second);
}

// An array with a copy duplicated before a novel block and one deleted after it. The old
// alignment has the deletion on the block's other side, taken into the block, and the copy
// after the block paired one off. The cheapest path in the block's bands cancels the
// duplication against the deletion, which the copies' variants forbid; along the old path's
// order the deletion cannot cross the block, crossed in the other order (the novel
// insertion first) it moves to its copy.
TEST(Polish, MovesACopyNumberChangeToTheOtherSideOfABlock) {
  constexpr int64_t kUnit = 1000;
  constexpr int64_t kNovel = 3000;
  constexpr int64_t kFlank = 300;
  const std::string unit = RandomBases(kUnit, 95);
  std::vector<std::string> copies;
  for (int copy = 0; copy < 8; ++copy) {
    copies.push_back(SubstitutedEvery(unit, (copy * 7) % 50, 50));
  }
  const std::string left = RandomBases(kFlank, 96);
  const std::string right = RandomBases(kFlank, 97);
  std::string first = left;
  std::string second = left;
  for (int copy = 0; copy < 8; ++copy) {
    first += copies[copy];
    if (copy != 5) second += copies[copy];
    if (copy == 1) second += copies[copy];
    if (copy == 3) second += RandomBases(kNovel, 98);
  }
  first += right;
  second += right;
  const Cigar truth = Build(first, second,
                            {{'A', kFlank + 2 * kUnit},
                             {'I', kUnit},
                             {'A', 2 * kUnit},
                             {'I', kNovel},
                             {'A', kUnit},
                             {'D', kUnit},
                             {'A', 2 * kUnit + kFlank}});
  const Cigar other_side = Build(first, second,
                                 {{'A', kFlank + 2 * kUnit},
                                  {'I', kUnit},
                                  {'A', 2 * kUnit},
                                  {'D', kUnit},
                                  {'I', kNovel},
                                  {'A', 3 * kUnit + kFlank}});
  ExpectPolishingReachesTheTruthsCost(other_side, truth, first, second);
}

// Two copy deletions placed as one: the path through the diagonal between them lies
// outside the bands around the old path's two diagonals, and the banded path pairs the
// copies between the deletions with their neighbours, a cluster of mismatches (the copies
// differ by 4%). The window is beyond the exact bound, so the library's adaptive search,
// which that cluster calls for, has to find the split.
TEST(Polish, SplitsALongIndelThroughADiagonalTheBandsLeaveOut) {
  const std::string unit = RandomBases(400, 61);
  std::vector<std::string> copies;
  for (size_t k = 0; k < 10; ++k) copies.push_back(SubstitutedEvery(unit, (k * 7) % 50, 50));
  const std::string left = RandomBases(1500, 62);
  const std::string right = RandomBases(1500, 63);
  std::string first = left;
  std::string second = left;
  for (size_t k = 0; k < copies.size(); ++k) {
    first += copies[k];
    if (k != 2 && k != 6) second += copies[k];
  }
  first += right;
  second += right;
  const Cigar merged =
      Build(first, second, {{'A', 1500 + 6 * 400}, {'D', 800}, {'A', 2 * 400 + 1500}});
  const Cigar split =
      Build(first, second,
            {{'A', 1500 + 2 * 400}, {'D', 400}, {'A', 3 * 400}, {'D', 400}, {'A', 3 * 400 + 1500}});
  PolishOptions options;
  options.max_exact_window = 1000;
  PolishOptions bands_only = options;
  bands_only.stray_mismatches = std::numeric_limits<int64_t>::max();
  ASSERT_GT(AlignmentCost(Polish(merged, first, second, bands_only), options.scoring),
            AlignmentCost(split, options.scoring));

  const Cigar polished = Polish(merged, first, second, options);
  EXPECT_EQ(CigarProblem(Text(polished), first, second), "");
  EXPECT_EQ(AlignmentCost(polished, options.scoring), AlignmentCost(split, options.scoring));
}

// Blocks between anchors that agree at 7 letters in 9 are cheaper aligned than left as a
// deletion and an insertion, but such an identity is no evidence of homology: they stay
// unaligned.
TEST(Polish, LeavesBlocksOfChanceIdentityUnaligned) {
  const std::string left = RandomBases(300, 51);
  const std::string right = RandomBases(300, 52);
  const std::string block = RandomBases(400, 53);
  std::string distant = block;
  // Two letters of every nine changed: no common stretch longer than 7.
  for (size_t k = 0; k + 1 < distant.size(); k += 9) {
    for (size_t t = k; t < k + 2; ++t) distant[t] = distant[t] == 'A' ? 'C' : 'A';
  }
  const std::string first = left + block + right;
  const std::string second = left + distant + right;
  const Cigar gapped = Build(first, second, {{'A', 300}, {'D', 400}, {'I', 400}, {'A', 300}});
  const PolishOptions options;
  // Aligning the blocks letter by letter would cost less than the two gaps.
  ASSERT_LT(options.scoring.mismatch * 90, AlignmentCost(gapped, options.scoring));
  PolishStats stats;
  const Cigar polished = Polish(gapped, first, second, options, 1, &stats);
  EXPECT_EQ(Text(polished), Text(gapped));
  EXPECT_EQ(stats.unsupported, 1);
}

// A block that the chaining found no anchor in, one side short, has a cheapest alignment
// that strings a few matching letters along its long gap (a ten-letter sequence against
// 20 kb: some letters at each end). Fragments that no kept match column borders stay
// unaligned; the same few letters beside a kept match run are still polished.
TEST(Polish, LeavesChanceFragmentsAlongALongGapUnaligned) {
  const std::string flank = RandomBases(300, 61);
  const std::string long_side = RandomBases(20000, 62);
  struct Case {
    const char* name;
    std::string first;
    std::string second;
    std::vector<Step> old_steps;
    std::string expected;  // empty: the old alignment stays
  };
  const std::vector<Case> cases = {
      {"ten letters of the long side against it",
       long_side.substr(5000, 10),
       long_side,
       {{'D', 10}, {'I', 20000}},
       ""},
      {"its first two letters against it",
       long_side.substr(0, 2),
       long_side,
       {{'D', 2}, {'I', 20000}},
       ""},
      {"its last eight letters after a kept match run",
       flank + long_side.substr(4992, 8),
       flank + long_side.substr(0, 5000),
       {{'A', 300}, {'D', 8}, {'I', 5000}},
       ""},
      {"a letter changed after a kept match run",
       flank + "A",
       flank + "C",
       {{'A', 300}, {'D', 1}, {'I', 1}},
       "300M1X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Cigar old_alignment = Build(c.first, c.second, c.old_steps);
    ASSERT_EQ(CigarProblem(Text(old_alignment), c.first, c.second), "");
    const Cigar polished = Polish(old_alignment, c.first, c.second, PolishOptions{});
    EXPECT_EQ(CigarProblem(Text(polished), c.first, c.second), "");
    EXPECT_EQ(Text(polished), c.expected.empty() ? Text(old_alignment) : c.expected);
  }
}

}  // namespace
}  // namespace corvane
