#include "bench/suite/scorer.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>

namespace bench {
namespace {

CigarRuns Runs(const std::string& text) {
  ParsedCigar parsed = ParseCigar(text);
  EXPECT_EQ(parsed.problem, "") << text;
  return parsed.runs;
}

TEST(AlignmentProblemTest, AcceptsExactAlignmentsAndNamesTheFirstFault) {
  const struct {
    const char* cigar;
    const char* first;
    const char* second;
    const char* problem;
  } cases[] = {
      {"2M1X1M", "ACGT", "ACTT", ""},
      {"1M2D1M1I", "ACGT", "ATC", ""},
      {"", "", "", ""},
      {"4M", "ACGT", "ACTT",
       "run 1 (4M): M over different bases at first-sequence position 2, second-sequence "
       "position 2"},
      {"1M1X2M", "ACGT", "ACGT",
       "run 2 (1X): X over equal bases at first-sequence position 1, second-sequence position 1"},
      {"5M", "ACGT", "ACGTA", "run 1 (5M) runs past the end of the first sequence (4 bases)"},
      {"4M2I", "ACGT", "ACGTA", "run 2 (2I) runs past the end of the second sequence (5 bases)"},
      {"3M", "ACGT", "ACG", "covers 3 of the 4 bases of the first sequence"},
      {"4M", "ACGT", "ACGTA", "covers 4 of the 5 bases of the second sequence"},
      {"", "A", "", "covers 0 of the 1 bases of the first sequence"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AlignmentProblem(Runs(c.cigar), c.first, c.second), c.problem) << c.cigar;
}

TEST(TallyAlignmentTest, CountsBasesColumnsAndMaximalIndelRuns) {
  // Runs as a file may hold them: 2D directly followed by 1D is one deletion run.
  const AlignmentTally tally = TallyAlignment(Runs("3M2I2D1D1X2D2I4M"));
  EXPECT_EQ(tally.matches, 7);
  EXPECT_EQ(tally.mismatches, 1);
  EXPECT_EQ(tally.insertions, 4);
  EXPECT_EQ(tally.deletions, 5);
  EXPECT_EQ(tally.indel_runs, 4);
  EXPECT_EQ(tally.Columns(), 17);
  EXPECT_EQ(tally.EditDistance(), 10);
  EXPECT_EQ(tally.IndelBases(), 9);
  EXPECT_DOUBLE_EQ(*tally.Identity(), 7.0 / 17.0);
  EXPECT_EQ(TallyAlignment({}).Identity(), std::nullopt);
}

// The pairs (i, j) an alignment puts in one column, listed one by one.
std::set<std::pair<int64_t, int64_t>> NaivePairs(const CigarRuns& runs) {
  std::set<std::pair<int64_t, int64_t>> pairs;
  int64_t i = 0;
  int64_t j = 0;
  for (const CigarRun& run : runs) {
    for (int64_t k = 0; k < run.length; ++k) {
      if (run.op == 'M' || run.op == 'X')
        pairs.insert({i++, j++});
      else if (run.op == 'D')
        ++i;
      else
        ++j;
    }
  }
  return pairs;
}

// A random alignment of len1 and len2 bases (M/X/I/D chosen freely: pairs ignore bases).
CigarRuns RandomAlignment(int64_t len1, int64_t len2, std::mt19937& random) {
  CigarRuns runs;
  int64_t i = 0;
  int64_t j = 0;
  const char ops[] = {'M', 'X', 'I', 'D'};
  while (i < len1 || j < len2) {
    char op = ops[random() % 4];
    if (i == len1)
      op = 'I';
    else if (j == len2)
      op = 'D';
    int64_t length = 1 + static_cast<int64_t>(random() % 6);
    if (ConsumesFirst(op)) length = std::min(length, len1 - i);
    if (ConsumesSecond(op)) length = std::min(length, len2 - j);
    // Unmerged neighbours of one operation, as files may hold them, on purpose.
    runs.push_back({length, op});
    i += ConsumesFirst(op) ? length : 0;
    j += ConsumesSecond(op) ? length : 0;
  }
  return runs;
}

TEST(ComparePairsTest, AgreesWithListingEveryPair) {
  std::mt19937 random(2024);
  for (int trial = 0; trial < 500; ++trial) {
    const int64_t len1 = static_cast<int64_t>(random() % 40);
    const int64_t len2 = static_cast<int64_t>(random() % 40);
    const CigarRuns alignment = RandomAlignment(len1, len2, random);
    // Half of the truths share long stretches with the alignment, half are independent.
    const CigarRuns truth = trial % 2 == 0 ? RandomAlignment(len1, len2, random) : alignment;
    const auto ours = NaivePairs(alignment);
    const auto true_pairs = NaivePairs(truth);
    size_t shared = 0;
    for (const auto& pair : ours) shared += true_pairs.count(pair);
    const PairAgreement agreement = ComparePairs(alignment, truth);
    ASSERT_EQ(agreement.aligned_pairs, static_cast<int64_t>(ours.size())) << FormatCigar(alignment);
    ASSERT_EQ(agreement.true_pairs, static_cast<int64_t>(true_pairs.size()));
    ASSERT_EQ(agreement.shared_pairs, static_cast<int64_t>(shared))
        << FormatCigar(alignment) << " against " << FormatCigar(truth);
  }
}

TEST(ComparePairsTest, ShiftedAlignmentSharesOnlyTheDiagonalItKeeps) {
  // Truth: 4 pairs on the main diagonal, a 2-base deletion, 4 pairs shifted by 2.
  // The alignment puts the deletion two columns later, so two of its pairs are not true.
  const PairAgreement agreement = ComparePairs(Runs("6M2D2M"), Runs("4M2D4M"));
  EXPECT_EQ(agreement.aligned_pairs, 8);
  EXPECT_EQ(agreement.true_pairs, 8);
  EXPECT_EQ(agreement.shared_pairs, 6);
  EXPECT_DOUBLE_EQ(*agreement.Recall(), 0.75);
  EXPECT_DOUBLE_EQ(*agreement.Precision(), 0.75);

  const PairAgreement nothing_true = ComparePairs(Runs("3M"), Runs("3D3I"));
  EXPECT_EQ(nothing_true.Recall(), std::nullopt);
  EXPECT_DOUBLE_EQ(*nothing_true.Precision(), 0.0);
  EXPECT_EQ(ComparePairs(Runs("3D3I"), Runs("3M")).Precision(), std::nullopt);
}

}  // namespace
}  // namespace bench
