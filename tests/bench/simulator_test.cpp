/*
 * Checks simulated sequence pairs against what their family should look like. SimulatePair returns
 * two sequences, the true alignment between them as CIGAR runs, and annotations of special ranges;
 * the tests hold these three against each other. The parameterised tests apply rules common to all
 * families, while the later ones measure single families with small helpers and the scorer's
 * PairsInRanges and ComparePairs. Seeds are fixed, so the statistical bounds are tested on the
 * same pair in each run, and a change in how random numbers are drawn can move the measured
 * values.
 */
#include "bench/suite/simulator.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "bench/suite/scorer.hpp"
#include "common/user_error.hpp"
#include "support/cigar_check.hpp"

namespace bench {
namespace {

struct Case {
  Family family;
  int64_t length;
  uint64_t seed;
};

std::string Describe(const Case& c) {
  // This text becomes part of the test's name, where GoogleTest accepts only letters, digits and
  // underscores and wants no duplicates. Family names have to keep to that as well.
  return std::string(FamilyName(c.family)) + "_" + std::to_string(c.length) + "_seed" +
         std::to_string(c.seed);
}
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case;
// failures then show the description instead of raw bytes.
void PrintTo(const Case& c, std::ostream* out) {
  *out << Describe(c);
}
std::string CaseName(const testing::TestParamInfo<Case>& info) {
  return Describe(info.param);
}

// Holds no state: each test builds its pair anew from the parameter.
class EveryFamilyTest : public testing::TestWithParam<Case> {};

TEST_P(EveryFamilyTest, TruthIsValidForThePairAndTheSeedFixesThePair) {
  const Case c = GetParam();
  const SimulatedPair pair = SimulatePair(c.family, c.length, c.seed);
  // Only the first sequence has the requested length. Indels decide the length of the second,
  // which the replay of the truth below covers.
  EXPECT_EQ(static_cast<int64_t>(pair.first.size()), c.length);
  EXPECT_EQ(pair.first.find_first_not_of("ACGT"), std::string::npos);
  EXPECT_EQ(pair.second.find_first_not_of("ACGT"), std::string::npos);
  // The independent replay of the test support, not the suite's own scorer.
  EXPECT_EQ(test_support::CigarProblem(FormatCigar(pair.truth), pair.first, pair.second), "");
  for (size_t r = 1; r < pair.truth.size(); ++r)
    EXPECT_NE(pair.truth[r].op, pair.truth[r - 1].op) << "runs are not merged at " << r;

  // A second call in the same process would expose state carried over from the first call.
  const SimulatedPair again = SimulatePair(c.family, c.length, c.seed);
  EXPECT_EQ(again.first, pair.first);
  EXPECT_EQ(again.second, pair.second);
  EXPECT_EQ(again.truth, pair.truth);
  EXPECT_EQ(again.annotations, pair.annotations);
  EXPECT_NE(SimulatePair(c.family, c.length, c.seed + 1).first, pair.first);
}

TEST_P(EveryFamilyTest, AnnotationsLieInTheSequencesAndAgreeWithTheTruth) {
  const Case c = GetParam();
  const SimulatedPair pair = SimulatePair(c.family, c.length, c.seed);
  for (size_t a = 0; a < pair.annotations.size(); ++a) {
    const Annotation& annotation = pair.annotations[a];
    const size_t length = annotation.side == Side::kFirst ? pair.first.size() : pair.second.size();
    // Ranges are half open: an empty one fails here, while an end equal to the sequence length is
    // allowed.
    EXPECT_LT(annotation.start, annotation.end) << a;
    EXPECT_LE(annotation.end, static_cast<int64_t>(length)) << a;
    if (a > 0) {
      const Annotation& before = pair.annotations[a - 1];
      // Order is by side, then by start. Equal starts pass, and ends are not compared.
      EXPECT_TRUE(before.side < annotation.side ||
                  (before.side == annotation.side && before.start <= annotation.start))
          << "not in order at " << a;
    }
  }
  // Nothing unrelated or novel has a true partner.
  EXPECT_EQ(
      PairsInRanges(pair.truth, RangesOfKinds(pair.annotations, {AnnotationKind::kUnrelated,
                                                                 AnnotationKind::kNovelInsertion})),
      0);
  // A duplicated copy's true partners are in the duplication's second-side range, and
  // that range's true partners in the copy: the two sides name the same pairs.
  const PositionRanges duplicated =
      RangesOfKinds(pair.annotations, {AnnotationKind::kTandemDuplication});
  EXPECT_EQ(duplicated.first.size(), duplicated.second.size());
  const int64_t by_first = PairsInRanges(pair.truth, {duplicated.first, {}});
  EXPECT_EQ(PairsInRanges(pair.truth, {{}, duplicated.second}), by_first);
  // PairsInRanges counts a pair when either of its positions is in a range, so equal counts per
  // side are not enough. If the first side held pairs 1 to 10 and the second pairs 2 to 11, both
  // would count 10 but the union 11.
  EXPECT_EQ(PairsInRanges(pair.truth, duplicated), by_first);
  // Deleted copies have no partner at all.
  EXPECT_EQ(
      PairsInRanges(pair.truth, RangesOfKinds(pair.annotations, {AnnotationKind::kCopyDeletion})),
      0);
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const Family family : AllFamilies()) {
    // Three short pairs per family and one long one. Length and seed together differ within a
    // family, which keeps the test names distinct.
    for (const uint64_t seed : {1, 2, 3}) cases.push_back({family, 5000, seed});
    cases.push_back({family, 60000, 4});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Families, EveryFamilyTest, testing::ValuesIn(AllCases()), CaseName);

// Sums run lengths, not runs: 2X3M1X holds 3 bases of X.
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
  // Compares position by position without gaps, so a single indel between the windows makes
  // everything after it look different. The caller keeps both windows inside the text and the
  // width above zero.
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
  // Joining the sequences lets one helper compare them: the second starts at offset 4000.
  // Independent, evenly drawn bases differ about three times in four, so 0.6 leaves a wide margin.
  EXPECT_GT(Difference(unrelated.first + unrelated.second, 0, 4000, 4000), 0.6);
}

TEST(SimulatorTest, NonRepetitivePairHasAboutOnePercentSubstitutionsAndSmallIndels) {
  const SimulatedPair pair = SimulatePair(Family::kUnique, 200000, 5);
  // The bounds below allow 1600 to 2400 substituted bases out of 200000.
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
  // Tries shifts from 1280 to 2160. The strict comparison keeps the smallest shift among equals,
  // and the period found here sets the size of a whole copy in the checks below.
  for (size_t shift = 8 * 160; shift <= 12 * 180; ++shift) {
    const double d = Difference(pair.first, 1000, 1000 + shift, 300);
    if (d < closest) {
      closest = d;
      period = shift;
    }
  }
  EXPECT_LT(closest, 0.03) << "no higher-order period found";
  double monomer_apart = 1;
  // The best shift near one monomer is taken, as monomer lengths may vary. The lower bound shows
  // that neighbouring monomers are distinct, the upper one that they are still related.
  for (size_t shift = 150; shift <= 190; ++shift)
    monomer_apart = std::min(monomer_apart, Difference(pair.first, 1000, 1000 + shift, 150));
  EXPECT_GT(monomer_apart, 0.04);
  EXPECT_LT(monomer_apart, 0.35);

  // Copy-number changes are indels of whole copies: runs of at least 8 monomers, several
  // of them, deletions and duplications both.
  int64_t whole_copy_deletions = 0;
  int64_t whole_copy_insertions = 0;
  for (const CigarRun& run : pair.truth) {
    // The 50 bases of slack admit a copy somewhat shorter than the measured period. Longer runs
    // count once, however many copies they span.
    if (run.length >= static_cast<int64_t>(period) - 50) {
      whole_copy_deletions += run.op == 'D';
      whole_copy_insertions += run.op == 'I';
    }
  }
  EXPECT_GE(whole_copy_deletions + whole_copy_insertions, 3);
  EXPECT_GE(whole_copy_deletions, 1);
  EXPECT_GE(whole_copy_insertions, 1);

  // Each duplication is annotated: whole copies in the first, and in the second their
  // images and duplicates, about twice as long.
  const PositionRanges duplicated =
      RangesOfKinds(pair.annotations, {AnnotationKind::kTandemDuplication});
  ASSERT_GE(duplicated.first.size(), 1u);
  // Fatal, because the loop below uses one index for both lists.
  ASSERT_EQ(duplicated.first.size(), duplicated.second.size());
  int64_t duplicated_copies = 0;
  for (size_t d = 0; d < duplicated.first.size(); ++d) {
    const int64_t copies = duplicated.first[d].end - duplicated.first[d].start;
    const int64_t images = duplicated.second[d].end - duplicated.second[d].start;
    EXPECT_GE(copies, static_cast<int64_t>(period) - 50);
    EXPECT_NEAR(static_cast<double>(images) / static_cast<double>(copies), 2.0, 0.05);
    // The images cover the original copies plus the duplicates, so the difference is the added
    // length. Copies of 2000 with images of 4010 give a ratio of 2.005 and add 2010.
    duplicated_copies += images - copies;
  }
  // The duplicates are the long insertions of the truth.
  int64_t long_insertions = 0;
  // Runs of up to 50 bases are left out as small indels. Such indels inside the images still alter
  // the sum above, hence the tolerance of 1%.
  for (const CigarRun& run : pair.truth)
    long_insertions += run.op == 'I' && run.length > 50 ? run.length : 0;
  EXPECT_NEAR(static_cast<double>(duplicated_copies), static_cast<double>(long_insertions),
              0.01 * static_cast<double>(long_insertions));
}

TEST(SimulatorTest, PartlyRelatedPairSharesAnArrayBetweenUnrelatedFlanksWithANovelBlock) {
  const int64_t length = 120000;
  const SimulatedPair pair = SimulatePair(Family::kPartial, length, 3);
  const int64_t flank = length / 10;
  // Keeps the order of the annotations, which is by start within a side, so index 0 is the left
  // flank and index 1 the right one.
  auto of_kind = [&](AnnotationKind kind, Side side) {
    std::vector<Annotation> found;
    for (const Annotation& a : pair.annotations) {
      if (a.kind == kind && a.side == side) found.push_back(a);
    }
    return found;
  };
  const std::vector<Annotation> first_flanks = of_kind(AnnotationKind::kUnrelated, Side::kFirst);
  const std::vector<Annotation> second_flanks = of_kind(AnnotationKind::kUnrelated, Side::kSecond);
  const std::vector<Annotation> novel = of_kind(AnnotationKind::kNovelInsertion, Side::kSecond);
  ASSERT_EQ(first_flanks.size(), 2u);
  ASSERT_EQ(second_flanks.size(), 2u);
  ASSERT_EQ(novel.size(), 1u);
  EXPECT_TRUE(of_kind(AnnotationKind::kNovelInsertion, Side::kFirst).empty());
  EXPECT_EQ(first_flanks[0], (Annotation{Side::kFirst, 0, flank, AnnotationKind::kUnrelated}));
  EXPECT_EQ(first_flanks[1],
            (Annotation{Side::kFirst, length - flank, length, AnnotationKind::kUnrelated}));
  const int64_t second_length = static_cast<int64_t>(pair.second.size());
  EXPECT_EQ(second_flanks[0].start, 0);
  EXPECT_EQ(second_flanks[1].end, second_length);
  for (const Annotation& a : second_flanks) {
    // With a flank of 12000, the second's flanks may be 9600 to 14400 bases long.
    EXPECT_GE(a.end - a.start, flank * 4 / 5);
    EXPECT_LE(a.end - a.start, flank * 6 / 5);
  }
  // The flanks are a deletion and an insertion at both ends of the truth.
  ASSERT_GE(pair.truth.size(), 4u);
  EXPECT_EQ(pair.truth[0], (CigarRun{flank, 'D'}));
  EXPECT_EQ(pair.truth[1].op, 'I');
  // At least, not exactly: an insertion at the start of the array would merge into this run.
  EXPECT_GE(pair.truth[1].length, second_flanks[0].end);
  EXPECT_EQ(pair.truth.back(), (CigarRun{second_flanks[1].end - second_flanks[1].start, 'I'}));
  // Only the operation is checked, since a deletion that ends the array would merge with the
  // flank's: 5D before 12000D becomes 12005D.
  EXPECT_EQ(pair.truth[pair.truth.size() - 2].op, 'D');

  // The novel block: at least 20 kb inside the second's array, one insertion of the truth,
  // and sequence the first does not hold.
  EXPECT_GE(novel[0].end - novel[0].start, 20000);
  EXPECT_GT(novel[0].start, second_flanks[0].end);
  EXPECT_LT(novel[0].end, second_flanks[1].start);
  // Only the second side is restricted. Zero pairs means that no base of the block is aligned to
  // the first.
  EXPECT_EQ(PairsInRanges(pair.truth, {{}, {{novel[0].start, novel[0].end}}}), 0);
  // Probes 24 bases at every 2000th position, so a block of 20000 gets 10 probes. A match of that
  // length by chance is very unlikely in 120000 bases.
  for (int64_t at = novel[0].start; at + 24 <= novel[0].end; at += 2000)
    EXPECT_EQ(pair.first.find(pair.second.substr(static_cast<size_t>(at), 24)), std::string::npos)
        << at;
  // The flanks are unrelated, the arrays between them related.
  EXPECT_GT(Difference(pair.first.substr(0, static_cast<size_t>(flank)) + pair.second, 0,
                       static_cast<size_t>(flank), static_cast<size_t>(flank * 4 / 5)),
            0.6);
  // Compared with itself, the truth simply yields its number of aligned pairs. The flanks take
  // 24000 of the 120000 bases, leaving at most 96000 pairs, and more than 90000 are required.
  const PairAgreement truth_itself = ComparePairs(pair.truth, pair.truth);
  EXPECT_GT(truth_itself.true_pairs, length * 3 / 4);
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
  // Comparing the optional with a family also fails when the name is not found.
  for (const Family family : AllFamilies()) EXPECT_EQ(FamilyByName(FamilyName(family)), family);
  EXPECT_EQ(FamilyByName("centromeric"), std::nullopt);
  // One base outside each limit is enough to be refused.
  EXPECT_THROW(SimulatePair(Family::kUnique, kShortestSimulated - 1, 1), UserError);
  EXPECT_THROW(SimulatePair(Family::kUnique, kLongestSimulated + 1, 1), UserError);
}

}  // namespace
}  // namespace bench
