#include "bench/suite/simulator.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/cigar_check.hpp"
#include "common/user_error.hpp"

namespace bench {
namespace {

struct Case {
  Family family;
  int64_t length;
  uint64_t seed;
};

std::string Describe(const Case& c) {
  return std::string(FamilyName(c.family)) + "_" + std::to_string(c.length) + "_seed" +
         std::to_string(c.seed);
}
void PrintTo(const Case& c, std::ostream* out) {
  *out << Describe(c);
}
std::string CaseName(const testing::TestParamInfo<Case>& info) {
  return Describe(info.param);
}

class EveryFamilyTest : public testing::TestWithParam<Case> {};

TEST_P(EveryFamilyTest, TruthIsValidForThePairAndTheSeedFixesThePair) {
  const Case c = GetParam();
  const SimulatedPair pair = SimulatePair(c.family, c.length, c.seed);
  EXPECT_EQ(static_cast<int64_t>(pair.first.size()), c.length);
  EXPECT_EQ(pair.first.find_first_not_of("ACGT"), std::string::npos);
  EXPECT_EQ(pair.second.find_first_not_of("ACGT"), std::string::npos);
  // The independent replay of the test support, not the suite's own scorer.
  EXPECT_EQ(test_support::CigarProblem(FormatCigar(pair.truth), pair.first, pair.second), "");
  for (size_t r = 1; r < pair.truth.size(); ++r)
    EXPECT_NE(pair.truth[r].op, pair.truth[r - 1].op) << "runs are not merged at " << r;

  const SimulatedPair again = SimulatePair(c.family, c.length, c.seed);
  EXPECT_EQ(again.first, pair.first);
  EXPECT_EQ(again.second, pair.second);
  EXPECT_EQ(again.truth, pair.truth);
  EXPECT_NE(SimulatePair(c.family, c.length, c.seed + 1).first, pair.first);
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const Family family : AllFamilies()) {
    for (const uint64_t seed : {1, 2, 3}) cases.push_back({family, 5000, seed});
    cases.push_back({family, 60000, 4});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Families, EveryFamilyTest, testing::ValuesIn(AllCases()), CaseName);

int64_t BasesIn(const CigarRuns& runs, char op) {
  int64_t bases = 0;
  for (const CigarRun& run : runs) bases += run.op == op ? run.length : 0;
  return bases;
}

std::vector<int64_t> IndelLengths(const CigarRuns& runs) {
  std::vector<int64_t> lengths;
  for (const CigarRun& run : runs) {
    if (run.op == 'I' || run.op == 'D') lengths.push_back(run.length);
  }
  return lengths;
}

// Fraction of differing bases between text[a..a+width) and text[b..b+width).
double Difference(const std::string& text, size_t a, size_t b, size_t width) {
  size_t different = 0;
  for (size_t k = 0; k < width; ++k) different += text[a + k] != text[b + k];
  return static_cast<double>(different) / static_cast<double>(width);
}

TEST(SimulatorTest, IdenticalAndUnrelatedPairs) {
  const SimulatedPair identical = SimulatePair(Family::kIdentical, 4000, 9);
  EXPECT_EQ(identical.second, identical.first);
  EXPECT_EQ(FormatCigar(identical.truth), "4000M");

  const SimulatedPair unrelated = SimulatePair(Family::kUnrelated, 4000, 9);
  EXPECT_EQ(FormatCigar(unrelated.truth), "4000D4000I");
  EXPECT_GT(Difference(unrelated.first + unrelated.second, 0, 4000, 4000), 0.6);
}

TEST(SimulatorTest, NonRepetitivePairHasAboutOnePercentSubstitutionsAndSmallIndels) {
  const SimulatedPair pair = SimulatePair(Family::kUnique, 200000, 5);
  const double substitutions = static_cast<double>(BasesIn(pair.truth, 'X')) / 200000;
  EXPECT_GT(substitutions, 0.008);
  EXPECT_LT(substitutions, 0.012);
  const std::vector<int64_t> indels = IndelLengths(pair.truth);
  EXPECT_GT(indels.size(), 100u);
  EXPECT_LE(*std::max_element(indels.begin(), indels.end()), 10);
}

TEST(SimulatorTest, CentromereArrayRepeatsItsHigherOrderRepeatAndChangesWholeCopies) {
  const int64_t length = 200000;
  const SimulatedPair pair = SimulatePair(Family::kCentromere, length, 6);
  // Some period between 8 and 12 monomers of about 171 bases brings the array back to
  // within 2% of itself, while one monomer further is 10 to 20% away.
  size_t period = 0;
  double closest = 1;
  for (size_t shift = 8 * 160; shift <= 12 * 180; ++shift) {
    const double d = Difference(pair.first, 1000, 1000 + shift, 300);
    if (d < closest) {
      closest = d;
      period = shift;
    }
  }
  EXPECT_LT(closest, 0.03) << "no higher-order period found";
  double monomer_apart = 1;
  for (size_t shift = 150; shift <= 190; ++shift)
    monomer_apart = std::min(monomer_apart, Difference(pair.first, 1000, 1000 + shift, 150));
  EXPECT_GT(monomer_apart, 0.04);
  EXPECT_LT(monomer_apart, 0.35);

  // Copy-number changes are indels of whole copies: runs of at least 8 monomers, several
  // of them, deletions and duplications both.
  int64_t whole_copy_deletions = 0;
  int64_t whole_copy_insertions = 0;
  for (const CigarRun& run : pair.truth) {
    if (run.length >= static_cast<int64_t>(period) - 50) {
      whole_copy_deletions += run.op == 'D';
      whole_copy_insertions += run.op == 'I';
    }
  }
  EXPECT_GE(whole_copy_deletions + whole_copy_insertions, 3);
  EXPECT_GE(whole_copy_deletions, 1);
  EXPECT_GE(whole_copy_insertions, 1);
}

TEST(SimulatorTest, TandemArrayGainsWholeUnitCopiesInTheSecond) {
  const SimulatedPair pair = SimulatePair(Family::kTandem, 10000, 7);
  EXPECT_GT(pair.second.size(), pair.first.size());
  int64_t unit_insertions = 0;
  for (const CigarRun& run : pair.truth)
    unit_insertions += run.op == 'I' && run.length >= 18;  // a copy of a 20 to 60 bp unit
  EXPECT_GE(unit_insertions, 1);
  EXPECT_LE(BasesIn(pair.truth, 'X'), 30);  // little else changes
}

TEST(SimulatorTest, FamilyNamesRoundTripAndLengthIsChecked) {
  for (const Family family : AllFamilies()) EXPECT_EQ(FamilyByName(FamilyName(family)), family);
  EXPECT_EQ(FamilyByName("centromeric"), std::nullopt);
  EXPECT_THROW(SimulatePair(Family::kUnique, kShortestSimulated - 1, 1), UserError);
  EXPECT_THROW(SimulatePair(Family::kUnique, kLongestSimulated + 1, 1), UserError);
}

}  // namespace
}  // namespace bench
