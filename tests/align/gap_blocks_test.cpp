#include "align/gap_blocks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "common/logging.hpp"
#include "support/cigar_check.hpp"
#include "support/cigar_text.hpp"
#include "support/temp_dir.hpp"

namespace corvane {
namespace {

using test_support::CigarProblem;
using test_support::ParseCigar;
using test_support::Text;

// A block as {fragment, st1, len1, st2, len2}, comparable and printable as a whole.
using BlockFields = std::tuple<size_t, int64_t, int64_t, int64_t, int64_t>;

std::vector<BlockFields> FieldsOf(const std::vector<GapBlock>& blocks) {
  std::vector<BlockFields> fields;
  for (const GapBlock& b : blocks) fields.emplace_back(b.fragment, b.st1, b.len1, b.st2, b.len2);
  return fields;
}

GapBlock Block(const BlockFields& fields) {
  const auto& [fragment, st1, len1, st2, len2] = fields;
  return {st1, len1, st2, len2, fragment};
}

bool IsIndel(CigarMode mode) {
  return mode == CigarMode::I || mode == CigarMode::D;
}

// ---------------------------------------------------------------------------------------
// GapBlocksOf

struct BlocksCase {
  const char* cigar;
  std::vector<BlockFields> blocks;
};

TEST(GapBlocksOf, OneBlockPerIndelPairWithBothSidesAtLeastTwo) {
  // The Cigar aligns a block starting at 100 in the first and 200 in the second sequence.
  const BlocksCase cases[] = {
      {"10M3D4I20M", {{1, 110, 3, 210, 4}}},
      {"10M1D4I20M", {}},
      {"10M4I1D20M", {}},
      {"10M4I3D20M", {{1, 110, 3, 210, 4}}},
      {"5M2D2I1M3D6I", {{1, 105, 2, 205, 2}, {4, 108, 3, 208, 6}}},
      {"3D4I", {{0, 100, 3, 200, 4}}},
      {"7M", {}},
      {"2I2D", {{0, 100, 2, 200, 2}}},
      {"", {}},
      // Mismatch runs move both positions, as match runs do.
      {"2X1M2I3D4M5D5I", {{2, 103, 3, 203, 2}, {5, 110, 5, 209, 5}}},
      // A fragment that ends one block does not start another.
      {"3D4I2D", {{0, 100, 3, 200, 4}}},
      {"2M3I2D4I", {{1, 102, 2, 202, 3}}},
  };
  for (const BlocksCase& c : cases) {
    EXPECT_EQ(FieldsOf(GapBlocksOf(ParseCigar(c.cigar), 100, 200)), c.blocks) << c.cigar;
  }
}

// ---------------------------------------------------------------------------------------
// Stitch

struct StitchCase {
  const char* name;
  const char* cigar;
  std::vector<BlockFields> blocks;
  std::vector<const char*> results;
  const char* stitched;  // unmerged, as ParseCigar reads it
  std::vector<BlockFields> children;
};

void PrintTo(const StitchCase& c, std::ostream* os) {
  *os << c.name;
}

RefinementLevel Level(const char* cigar, const std::vector<BlockFields>& blocks) {
  RefinementLevel level{ParseCigar(cigar), {}};
  for (const BlockFields& fields : blocks) level.blocks.push_back(Block(fields));
  return level;
}

std::vector<Cigar> Results(const std::vector<const char*>& texts) {
  std::vector<Cigar> results;
  for (const char* text : texts) results.push_back(ParseCigar(text));
  return results;
}

// The fragments of a Cigar one by one, so that unmerged neighbours show: "5M|3M".
std::string Fragments(const Cigar& cigar) {
  std::string text;
  for (int64_t k = 0; k < cigar.Size(); ++k) {
    if (k > 0) text += "|";
    text += std::to_string(cigar[k].length) + cigar_mode2str(cigar[k].mode);
  }
  return text;
}

class StitchTest : public testing::TestWithParam<StitchCase> {};

TEST_P(StitchTest, ReplacesEachBlockByItsResultAndFindsTheNextLevelsBlocks) {
  const StitchCase& c = GetParam();
  const RefinementLevel level = Level(c.cigar, c.blocks);
  const RefinementLevel next = Stitch(level, Results(c.results));
  EXPECT_EQ(Fragments(next.cigar), Fragments(ParseCigar(c.stitched)));
  EXPECT_EQ(FieldsOf(next.blocks), c.children);
  // Every child designates its D and I pair in the stitched Cigar.
  for (const GapBlock& child : next.blocks) {
    ASSERT_LT(child.fragment + 1, static_cast<size_t>(next.cigar.Size()));
    const CigarFragment& a = next.cigar[child.fragment];
    const CigarFragment& b = next.cigar[child.fragment + 1];
    const CigarFragment& deletion = a.mode == CigarMode::D ? a : b;
    const CigarFragment& insertion = a.mode == CigarMode::D ? b : a;
    EXPECT_EQ(deletion.mode, CigarMode::D);
    EXPECT_EQ(insertion.mode, CigarMode::I);
    EXPECT_EQ(deletion.length, child.len1);
    EXPECT_EQ(insertion.length, child.len2);
  }
  // The level itself is left as it was.
  EXPECT_EQ(Fragments(level.cigar), Fragments(ParseCigar(c.cigar)));
}

INSTANTIATE_TEST_SUITE_P(
    Levels, StitchTest,
    testing::Values(
        StitchCase{"NoBlocks", "7M", {}, {}, "7M", {}},
        StitchCase{"PairInTheMiddle", "5M3D3I6M", {{1, 5, 3, 5, 3}}, {"2M1X"}, "5M2M1X6M", {}},
        StitchCase{"AtTheStart", "3I4D6M", {{0, 0, 4, 0, 3}}, {"3M1D"}, "3M1D6M", {}},
        StitchCase{"AtTheEnd", "5M3D2I", {{1, 5, 3, 5, 2}}, {"2M1D"}, "5M2M1D", {}},
        // Match runs on both sides of a seam stay apart.
        StitchCase{"SingleMatchRun", "5M4D4I6M", {{1, 5, 4, 5, 4}}, {"4M"}, "5M4M6M", {}},
        // A block without shared segment comes back unchanged and is not tried again.
        StitchCase{
            "UnchangedBlockStaysInPlace", "2M4D5I2M", {{1, 2, 4, 2, 5}}, {"4D5I"}, "2M4D5I2M", {}},
        StitchCase{"ResultWithAGapBlock",
                   "10M6D8I4M",
                   {{1, 10, 6, 10, 8}},
                   {"1M3D5I2M"},
                   "10M1M3D5I2M4M",
                   {{2, 11, 3, 11, 5}}},
        StitchCase{"TwoBlocksLeftToRight",
                   "2M4D5I3M6D6I1M",
                   {{1, 2, 4, 2, 5}, {4, 9, 6, 10, 6}},
                   {"2M2D3I", "1M3D3I2M"},
                   "2M2M2D3I3M1M3D3I2M1M",
                   {{2, 4, 2, 4, 3}, {6, 10, 3, 11, 3}}},
        // A pair of the level that is no block (its result was final) stays untouched.
        StitchCase{"PairNotListedIsKept",
                   "3D3I2M5D4I",
                   {{3, 5, 5, 5, 4}},
                   {"1M2I3D1M"},
                   "3D3I2M1M2I3D1M",
                   {{4, 6, 3, 6, 2}}},
        // Only pairs inside one result are blocks: the seams between a result and the
        // level never are.
        StitchCase{"NoBlockAcrossASeam",
                   "2I3D3I",
                   {{1, 0, 3, 2, 3}},
                   {"2D2I1M"},
                   "2I2D2I1M",
                   {{1, 0, 2, 2, 2}}}),
    [](const testing::TestParamInfo<StitchCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Property: Stitch against a naive twin on random levels, over several levels in a row.

using Random = std::mt19937;

int Uniform(Random& random, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(random);
}

// A random alignment of `len1` against `len2` characters shaped like the chainer's: match
// runs with a gap of at most one D and one I (either order) before, between and after them.
Cigar RandomAlignment(Random& random, int64_t len1, int64_t len2) {
  Cigar cigar;
  while (len1 > 0 || len2 > 0) {
    const bool deletion_first = Uniform(random, 0, 1) == 0;
    const int64_t d = std::min<int64_t>(len1, Uniform(random, 0, 8));
    const int64_t i = std::min<int64_t>(len2, Uniform(random, 0, 8));
    const int64_t m = std::min<int64_t>({len1 - d, len2 - i, Uniform(random, 1, 3)});
    // The last gap takes whatever is left when no match run can follow.
    const int64_t gap1 = m == 0 ? len1 : d;
    const int64_t gap2 = m == 0 ? len2 : i;
    const CigarFragment first{deletion_first ? gap1 : gap2,
                              deletion_first ? CigarMode::D : CigarMode::I};
    const CigarFragment second{deletion_first ? gap2 : gap1,
                               deletion_first ? CigarMode::I : CigarMode::D};
    if (first.length > 0) cigar.Append(first);
    if (second.length > 0) cigar.Append(second);
    if (m > 0) cigar.Append({m, CigarMode::M});
    len1 -= gap1 + m;
    len2 -= gap2 + m;
  }
  return cigar;
}

// The naive twin: the stitched Cigar put together fragment by fragment, each remembering
// which result it came from; the children are then read off by walking the whole stitched
// Cigar, as pairs of one result of more than two fragments.
RefinementLevel NaiveStitch(const RefinementLevel& level, const std::vector<Cigar>& results) {
  RefinementLevel next;
  std::vector<int> owner;  // per fragment of next.cigar: the result it came from, or -1
  for (int64_t k = 0; k < level.cigar.Size(); ++k) {
    const auto block =
        std::find_if(level.blocks.begin(), level.blocks.end(), [&](const GapBlock& b) {
          return b.fragment == static_cast<size_t>(k) || b.fragment + 1 == static_cast<size_t>(k);
        });
    if (block == level.blocks.end()) {
      next.cigar.Append(level.cigar[k]);
      owner.push_back(-1);
    } else if (block->fragment == static_cast<size_t>(k)) {
      const int b = static_cast<int>(block - level.blocks.begin());
      for (int64_t r = 0; r < results[b].Size(); ++r) {
        next.cigar.Append(results[b][r]);
        owner.push_back(results[b].Size() > 2 ? b : -1);
      }
    }
  }
  int64_t i = 0;
  int64_t j = 0;
  for (int64_t k = 0; k < next.cigar.Size(); ++k) {
    const CigarFragment& a = next.cigar[k];
    if (k + 1 < next.cigar.Size() && owner[k] != -1 && owner[k] == owner[k + 1]) {
      const CigarFragment& b = next.cigar[k + 1];
      if (IsIndel(a.mode) && IsIndel(b.mode) && std::min(a.length, b.length) >= 2) {
        const int64_t len1 = a.mode == CigarMode::D ? a.length : b.length;
        const int64_t len2 = a.mode == CigarMode::I ? a.length : b.length;
        next.blocks.push_back({i, len1, j, len2, static_cast<size_t>(k)});
      }
    }
    if (a.mode != CigarMode::I) i += a.length;
    if (a.mode != CigarMode::D) j += a.length;
  }
  return next;
}

TEST(StitchPropertyTest, EqualsTheNaiveTwinLevelAfterLevel) {
  Random random(1234);
  int children_seen = 0;
  for (int trial = 0; trial < 2000; ++trial) {
    RefinementLevel level{RandomAlignment(random, Uniform(random, 0, 100), Uniform(random, 0, 100)),
                          {}};
    // Some pairs are final already: only part of them are blocks of the level.
    for (const GapBlock& block : GapBlocksOf(level.cigar, 0, 0)) {
      if (Uniform(random, 0, 3) != 0) level.blocks.push_back(block);
    }
    for (int depth = 0; depth < 4 && !level.blocks.empty(); ++depth) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " depth " + std::to_string(depth) + ": " +
                   Fragments(level.cigar));
      std::vector<Cigar> results;
      for (const GapBlock& block : level.blocks) {
        results.push_back(RandomAlignment(random, block.len1, block.len2));
      }
      const RefinementLevel next = Stitch(level, results);
      const RefinementLevel expected = NaiveStitch(level, results);
      ASSERT_EQ(Fragments(next.cigar), Fragments(expected.cigar));
      ASSERT_EQ(FieldsOf(next.blocks), FieldsOf(expected.blocks));
      ASSERT_EQ(next.cigar.TargetLength(), level.cigar.TargetLength());
      ASSERT_EQ(next.cigar.QueryLength(), level.cigar.QueryLength());
      children_seen += static_cast<int>(next.blocks.size());
      level = next;
    }
  }
  EXPECT_GT(children_seen, 500);
}

// ---------------------------------------------------------------------------------------
// AssignMismatches

// A logger writing everything, trace included, to a file the test can read.
class AssignMismatchesTest : public testing::Test {
 protected:
  AssignMismatchesTest() { logger.addLogFile(dir / "run.log", logging::LogLevel::trace); }
  std::string Log() const { return test_support::ReadFile(dir / "run.log"); }

  // The trace lines of the log without their time prefix, e.g. "TRACE: Square ...".
  std::vector<std::string> TraceLines() const {
    std::vector<std::string> lines;
    std::istringstream in(Log());
    for (std::string line; std::getline(in, line);) {
      const size_t tag = line.find("TRACE: ");
      if (tag != std::string::npos) lines.push_back(line.substr(tag));
    }
    return lines;
  }

  test_support::TempDir dir;
  logging::Logger logger{false};
};

struct SquareCase {
  const char* cigar;
  const char* first;
  const char* second;
  const char* expected;  // unmerged
};

void PrintTo(const SquareCase& c, std::ostream* os) {
  *os << c.cigar << " of " << c.first << " / " << c.second;
}

class SquareBlocksTest : public AssignMismatchesTest,
                         public testing::WithParamInterface<SquareCase> {};

TEST_P(SquareBlocksTest, BecomeMatchAndMismatchRuns) {
  const SquareCase& c = GetParam();
  const Cigar cigar = ParseCigar(c.cigar);
  const Cigar resolved = AssignMismatches(cigar, c.first, c.second, logger);
  EXPECT_EQ(Fragments(resolved), Fragments(ParseCigar(c.expected)));
  EXPECT_EQ(CigarProblem(Text(resolved), c.first, c.second), "");
  EXPECT_EQ(Fragments(cigar), Fragments(ParseCigar(c.cigar)));  // the input is left alone
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, SquareBlocksTest,
    testing::Values(SquareCase{"2D2I", "AC", "AG", "1M1X"}, SquareCase{"2D2I", "AC", "TG", "2X"},
                    SquareCase{"2I2D", "AC", "AC", "2M"},
                    SquareCase{"5M3D3I4M", "AAAAAACGTTTT", "AAAAAATGTTTT", "5M1M1X1M4M"},
                    // A block at the very end, and two blocks side by side.
                    SquareCase{"1M2D2I", "GAC", "GTC", "1M1X1M"},
                    SquareCase{"2D2I3D3I", "ACGTA", "AGTTA", "1M1X1X2M"},
                    SquareCase{"2D3I", "AC", "ACG", "2D3I"},
                    SquareCase{"1D1I1M", "AC", "GC", "1X1M"},
                    SquareCase{"4M", "ACGT", "ACGT", "4M"}, SquareCase{"", "", "", ""},
                    // After an unequal pair the next pair is looked at from its I on.
                    SquareCase{"3D2I2D1M", "ACGTTA", "TTA", "3D2M1M"}));

TEST_F(AssignMismatchesTest, CountsSquareBlocksByAscendingLengthInTheLog) {
  const Cigar resolved =
      AssignMismatches(ParseCigar("1D1I2M1I1D2M4D4I"), "AGGTCCACGT", "CGGACCACGA", logger);
  EXPECT_EQ(Fragments(resolved), Fragments(ParseCigar("1X2M1X2M3M1X")));
  EXPECT_EQ(TraceLines(),
            (std::vector<std::string>{"TRACE: Square Indel-block of length 1 appears 2 times",
                                      "TRACE: Square Indel-block of length 4 appears 1 times"}));
}

TEST_F(AssignMismatchesTest, LogListsLengthsAscendingWhateverTheirOrderInTheCigar) {
  const Cigar resolved =
      AssignMismatches(ParseCigar("4D4I2M1D1I3I3D"), "AAAACCGTTT", "ATAACCTTCT", logger);
  EXPECT_EQ(Fragments(resolved), Fragments(ParseCigar("1M1X2M2M1X1M1X1M")));
  EXPECT_EQ(TraceLines(),
            (std::vector<std::string>{"TRACE: Square Indel-block of length 1 appears 1 times",
                                      "TRACE: Square Indel-block of length 3 appears 1 times",
                                      "TRACE: Square Indel-block of length 4 appears 1 times"}));
}

TEST_F(AssignMismatchesTest, LeavesASingleFragmentAloneWithoutLogLine) {
  const Cigar resolved = AssignMismatches(ParseCigar("3D"), "ACG", "", logger);
  EXPECT_EQ(Text(resolved), "3D");
  EXPECT_EQ(Log(), "");
}

TEST_F(AssignMismatchesTest, ASingleFragmentIsStillCheckedAgainstBothTexts) {
  EXPECT_DEATH(AssignMismatches(ParseCigar("3M"), "ACG", "TTT", logger), "");
}

TEST_F(AssignMismatchesTest, NoSquareBlockWritesNoLogLine) {
  const Cigar resolved = AssignMismatches(ParseCigar("2M1D3I1M"), "ACGT", "ACTTTT", logger);
  EXPECT_EQ(Text(resolved), "2M1D3I1M");
  EXPECT_EQ(Log(), "");
}

// With only_supported, a square block longer than always_up_to is resolved only when its
// equal columns reach a quarter of its length plus min_sigmas standard deviations (for 20
// columns and 4 sigmas: 5 + 4 * sqrt(3.75) = 12.75, so 13); the others stay gaps and are not
// counted in the log.
struct RuleCase {
  const char* name;
  const char* cigar;
  std::string first;
  std::string second;
  SquareBlockRule rule;
  const char* expected;
  std::vector<std::string> trace;
};

void PrintTo(const RuleCase& c, std::ostream* os) {
  *os << c.name;
}

class SquareBlockRuleTest : public AssignMismatchesTest,
                            public testing::WithParamInterface<RuleCase> {};

TEST_P(SquareBlockRuleTest, ResolvesTheBlocksTheRuleAdmits) {
  const RuleCase& c = GetParam();
  const Cigar resolved = AssignMismatches(ParseCigar(c.cigar), c.first, c.second, logger, c.rule);
  EXPECT_EQ(Fragments(resolved), Fragments(ParseCigar(c.expected)));
  EXPECT_EQ(CigarProblem(Text(resolved), c.first, c.second), "");
  EXPECT_EQ(TraceLines(), c.trace);
}

const SquareBlockRule kOnlySupported{true, 16, 4.0};

std::string Letters(int a_count, int c_count) {
  return std::string(a_count, 'A') + std::string(c_count, 'C');
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SquareBlockRuleTest,
    testing::Values(RuleCase{"ByDefaultEveryBlock",
                             "20D20I",
                             Letters(20, 0),
                             Letters(0, 20),
                             {},
                             "20X",
                             {"TRACE: Square Indel-block of length 20 appears 1 times"}},
                    RuleCase{"ShortBlocksAlways",
                             "16D16I",
                             Letters(16, 0),
                             Letters(0, 16),
                             kOnlySupported,
                             "16X",
                             {"TRACE: Square Indel-block of length 16 appears 1 times"}},
                    RuleCase{"LongerUnrelatedBlockStays",
                             "17D17I",
                             Letters(17, 0),
                             Letters(0, 17),
                             kOnlySupported,
                             "17D17I",
                             {}},
                    RuleCase{"EnoughEqualColumns",
                             "20D20I",
                             Letters(20, 0),
                             Letters(13, 7),
                             kOnlySupported,
                             "13M7X",
                             {"TRACE: Square Indel-block of length 20 appears 1 times"}},
                    RuleCase{"OneEqualColumnTooFew",
                             "20D20I",
                             Letters(20, 0),
                             Letters(12, 8),
                             kOnlySupported,
                             "20D20I",
                             {}},
                    // 48 columns: 12 + 4 * 3 = 24 equal columns exactly suffice.
                    RuleCase{"ThresholdReachedExactly",
                             "48D48I",
                             Letters(48, 0),
                             Letters(24, 24),
                             kOnlySupported,
                             "24M24X",
                             {"TRACE: Square Indel-block of length 48 appears 1 times"}},
                    RuleCase{"ThresholdMissedByOne",
                             "48D48I",
                             Letters(48, 0),
                             Letters(23, 25),
                             kOnlySupported,
                             "48D48I",
                             {}},
                    // Each block is judged on its own columns, and only resolved ones are counted.
                    RuleCase{"JudgedBlockByBlock",
                             "20D20I1M20I20D2D2I",
                             Letters(20, 0) + "G" + Letters(20, 0) + "AC",
                             Letters(12, 8) + "G" + Letters(14, 6) + "CC",
                             kOnlySupported,
                             "20D20I1M14M6X1X1M",
                             {"TRACE: Square Indel-block of length 2 appears 1 times",
                              "TRACE: Square Indel-block of length 20 appears 1 times"}}),
    [](const testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

TEST_F(AssignMismatchesTest, AResultThatDoesNotReplayIsADefect) {
  // The match run claims G against T.
  EXPECT_DEATH(AssignMismatches(ParseCigar("2D2I2M"), "ACGA", "ACTA", logger), "target\\.substr");
}

}  // namespace
}  // namespace corvane

// ---------------------------------------------------------------------------------------
// SquareBlockRule: its two parameters, and blocks of the lengths the chained pipeline leaves.

namespace corvane {
namespace {

SquareBlockRule Rule(int64_t always_up_to, double min_sigmas) {
  return SquareBlockRule{true, always_up_to, min_sigmas};
}

// A raised always_up_to admits a longer unrelated block; with 2 sigmas, 20 columns need
// 5 + 2 * sqrt(3.75) = 8.87, so 9 equal columns.
INSTANTIATE_TEST_SUITE_P(
    RuleParameters, SquareBlockRuleTest,
    testing::Values(RuleCase{"RaisedAlwaysUpTo",
                             "100D100I",
                             Letters(100, 0),
                             Letters(0, 100),
                             Rule(100, 4.0),
                             "100X",
                             {"TRACE: Square Indel-block of length 100 appears 1 times"}},
                    RuleCase{"OneColumnAboveTheRaisedBound",
                             "101D101I",
                             Letters(101, 0),
                             Letters(0, 101),
                             Rule(100, 4.0),
                             "101D101I",
                             {}},
                    RuleCase{"FewerSigmasSuffice",
                             "20D20I",
                             Letters(20, 0),
                             Letters(9, 11),
                             Rule(16, 2.0),
                             "9M11X",
                             {"TRACE: Square Indel-block of length 20 appears 1 times"}},
                    RuleCase{"FewerSigmasMissedByOne",
                             "20D20I",
                             Letters(20, 0),
                             Letters(8, 12),
                             Rule(16, 2.0),
                             "20D20I",
                             {}}),
    [](const testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

std::string RandomBases(std::mt19937& random, int64_t length) {
  std::string bases(length, 'A');
  for (char& c : bases) c = "ACGT"[std::uniform_int_distribution<int>(0, 3)(random)];
  return bases;
}

// `bases` with exactly `count` of them, at distinct places, changed to another letter.
std::string WithSubstitutions(std::mt19937& random, std::string bases, int64_t count) {
  std::vector<int64_t> places(bases.size());
  for (size_t k = 0; k < places.size(); ++k) places[k] = static_cast<int64_t>(k);
  std::shuffle(places.begin(), places.end(), random);
  for (int64_t k = 0; k < count; ++k) {
    char& c = bases[places[k]];
    c = "ACGT"[(std::string("ACGT").find(c) + std::uniform_int_distribution<int>(1, 3)(random)) %
               4];
  }
  return bases;
}

struct LongBlockCase {
  const char* name;
  std::string cigar;
  std::string first;
  std::string second;
  SquareBlockRule rule;
  int64_t resolved_length;  // 0 when the block stays a deletion and an insertion
};

void PrintTo(const LongBlockCase& c, std::ostream* os) {
  *os << c.name;
}

int64_t IndelColumns(const Cigar& cigar) {
  int64_t columns = 0;
  for (int64_t k = 0; k < cigar.Size(); ++k) {
    if (IsIndel(cigar[k].mode)) columns += cigar[k].length;
  }
  return columns;
}

class LongSquareBlockTest : public AssignMismatchesTest,
                            public testing::WithParamInterface<LongBlockCase> {};

TEST_P(LongSquareBlockTest, IsResolvedOnlyWhenItsColumnsAgreeMoreThanChance) {
  const LongBlockCase& c = GetParam();
  const Cigar cigar = ParseCigar(c.cigar);
  const Cigar resolved = AssignMismatches(cigar, c.first, c.second, logger, c.rule);
  EXPECT_EQ(CigarProblem(Text(resolved), c.first, c.second), "");
  EXPECT_EQ(IndelColumns(resolved), IndelColumns(cigar) - 2 * c.resolved_length);
  if (c.resolved_length == 0) {
    EXPECT_EQ(Fragments(resolved), Fragments(cigar));
    EXPECT_EQ(TraceLines(), std::vector<std::string>{});
  } else {
    EXPECT_EQ(TraceLines(),
              std::vector<std::string>{"TRACE: Square Indel-block of length " +
                                       std::to_string(c.resolved_length) + " appears 1 times"});
  }
}

std::vector<LongBlockCase> LongBlockCases() {
  std::mt19937 random(90);
  const std::string unrelated_first = RandomBases(random, 2000);
  const std::string unrelated_second = RandomBases(random, 2000);
  const std::string copy = RandomBases(random, 2000);
  const std::string ninety_percent = WithSubstitutions(random, copy, 200);
  const std::string half = WithSubstitutions(random, copy, 1000);
  const SquareBlockRule only_supported = Rule(16, 4.0);
  return {
      {"UnrelatedStaysGaps", "2000D2000I", unrelated_first, unrelated_second, only_supported, 0},
      {"UnrelatedInsertionFirstStaysGaps", "2000I2000D", unrelated_first, unrelated_second,
       only_supported, 0},
      {"UnrelatedResolvedByDefault", "2000D2000I", unrelated_first, unrelated_second,
       SquareBlockRule{}, 2000},
      {"NinetyPercentIdentity", "2000D2000I", copy, ninety_percent, only_supported, 2000},
      {"NinetyPercentIdentityInsertionFirst", "2000I2000D", copy, ninety_percent, only_supported,
       2000},
      // 1000 equal columns of 2000 are far above the 500 + 4 * 19.4 of chance.
      {"HalfIdentity", "2000D2000I", copy, half, only_supported, 2000},
      // The block starts at 5 in the first sequence and at 8 in the second: its columns are
      // compared there, not at a common offset.
      {"OffsetsDifferBetweenTheSequences", "5M3I2000D2000I", "ACGTA" + copy,
       "ACGTA" + std::string("TTT") + ninety_percent, only_supported, 2000},
  };
}

INSTANTIATE_TEST_SUITE_P(Blocks, LongSquareBlockTest, testing::ValuesIn(LongBlockCases()),
                         [](const testing::TestParamInfo<LongBlockCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace corvane
