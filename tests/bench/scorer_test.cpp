#include "bench/suite/scorer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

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

struct TallyCase {
  const char* cigar;
  int64_t cost;
  double blast_identity;
  double gap_compressed_identity;
  double aligned_fraction;
  int64_t long_indel_runs;
  int64_t short_indel_runs;
};

// Gap costs: min(6 + 2n, 12 + n), so 5 -> 16, 6 -> 18, 7 -> 19, 8 -> 20, 49 -> 61,
// 50 -> 62, 60 -> 72; a mismatch costs 4.
TEST(TallyAlignmentTest, CostIdentitiesAlignedFractionAndIndelRunsOfHandMadeAlignments) {
  const TallyCase cases[] = {
      {"10M", 0, 1.0, 1.0, 1.0, 0, 0},
      {"3M1X3M", 4, 6.0 / 7, 6.0 / 7, 1.0, 0, 0},
      // Two D runs in a row are one gap of 8.
      {"5M5D3D5M", 20, 10.0 / 18, 10.0 / 11, 20.0 / 28, 0, 1},
      // An I run next to a D run: two gaps.
      {"4M2I3D4M", 10 + 12, 8.0 / 13, 8.0 / 10, 16.0 / 21, 0, 2},
      {"2M60D2M", 72, 4.0 / 64, 4.0 / 5, 8.0 / 68, 1, 0},
      {"1X49I1X50D", 8 + 61 + 62, 0.0, 0.0, 4.0 / 103, 1, 1},
      {"5D", 16, 0.0, 0.0, 0.0, 0, 1},
      {"6I1M", 18, 1.0 / 7, 1.0 / 2, 2.0 / 8, 0, 1},
      {"2M4I3I", 19, 2.0 / 9, 2.0 / 3, 4.0 / 11, 0, 1},
  };
  for (const TallyCase& c : cases) {
    SCOPED_TRACE(c.cigar);
    const AlignmentTally tally = TallyAlignment(Runs(c.cigar));
    EXPECT_EQ(tally.cost, c.cost);
    EXPECT_DOUBLE_EQ(*tally.Identity(), c.blast_identity);
    EXPECT_DOUBLE_EQ(*tally.GapCompressedIdentity(), c.gap_compressed_identity);
    EXPECT_DOUBLE_EQ(*tally.AlignedFraction(), c.aligned_fraction);
    EXPECT_EQ(tally.long_indel_runs, c.long_indel_runs);
    EXPECT_EQ(tally.short_indel_runs, c.short_indel_runs);
    EXPECT_EQ(tally.indel_runs, c.long_indel_runs + c.short_indel_runs);
  }
  const AlignmentTally empty = TallyAlignment({});
  EXPECT_EQ(empty.cost, 0);
  EXPECT_EQ(empty.GapCompressedIdentity(), std::nullopt);
  EXPECT_EQ(empty.AlignedFraction(), std::nullopt);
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

// Excluded ranges drawn at random over sequences of up to 40 bases.
PositionRanges RandomRanges(std::mt19937& random) {
  PositionRanges ranges;
  for (std::vector<Range>* side : {&ranges.first, &ranges.second}) {
    const int count = static_cast<int>(random() % 3);
    for (int k = 0; k < count; ++k) {
      const int64_t start = static_cast<int64_t>(random() % 40);
      side->push_back({start, start + static_cast<int64_t>(random() % 12)});
    }
  }
  return ranges;
}

bool InRanges(int64_t position, const std::vector<Range>& ranges) {
  for (const Range& r : ranges) {
    if (r.start <= position && position < r.end) return true;
  }
  return false;
}

TEST(ComparePairsTest, ExcludedRangesAgreeWithFilteringEveryPair) {
  std::mt19937 random(77);
  for (int trial = 0; trial < 500; ++trial) {
    const int64_t len1 = static_cast<int64_t>(random() % 40);
    const int64_t len2 = static_cast<int64_t>(random() % 40);
    const CigarRuns alignment = RandomAlignment(len1, len2, random);
    const CigarRuns truth = trial % 2 == 0 ? RandomAlignment(len1, len2, random) : alignment;
    const PositionRanges excluded = RandomRanges(random);
    auto kept = [&](const std::pair<int64_t, int64_t>& pair) {
      return !InRanges(pair.first, excluded.first) && !InRanges(pair.second, excluded.second);
    };
    int64_t ours = 0;
    int64_t inside = 0;
    int64_t shared = 0;
    const auto true_pairs = NaivePairs(truth);
    for (const auto& pair : NaivePairs(alignment)) {
      ours += kept(pair);
      inside += !kept(pair);
      shared += kept(pair) && true_pairs.count(pair) > 0;
    }
    int64_t true_kept = 0;
    for (const auto& pair : true_pairs) true_kept += kept(pair);
    const PairAgreement agreement = ComparePairs(alignment, truth, excluded);
    ASSERT_EQ(agreement.aligned_pairs, ours) << FormatCigar(alignment);
    ASSERT_EQ(agreement.true_pairs, true_kept) << FormatCigar(truth);
    ASSERT_EQ(agreement.shared_pairs, shared)
        << FormatCigar(alignment) << " against " << FormatCigar(truth);
    ASSERT_EQ(PairsInRanges(alignment, excluded), inside) << FormatCigar(alignment);
  }
}

// ---- left shift of gaps ------------------------------------------------------------------

// The same normal form reached column by column: any M column directly before a maximal
// run of one indel letter swaps behind it while the bases allow, until nothing moves.
CigarRuns NaiveLeftShift(const CigarRuns& runs, const std::string& first,
                         const std::string& second) {
  std::string columns;
  for (const CigarRun& run : runs) columns.append(static_cast<size_t>(run.length), run.op);
  bool moved = true;
  while (moved) {
    moved = false;
    for (size_t k = 0; k + 1 < columns.size(); ++k) {
      const char op = columns[k + 1];
      if (columns[k] != 'M' || (op != 'I' && op != 'D')) continue;
      size_t end = k + 1;
      while (end < columns.size() && columns[end] == op) ++end;
      const size_t length = end - (k + 1);
      // Where column k + 1 starts in the sequence the run consumes.
      int64_t i = 0;
      int64_t j = 0;
      for (size_t c = 0; c <= k; ++c) {
        i += ConsumesFirst(columns[c]);
        j += ConsumesSecond(columns[c]);
      }
      const std::string& text = op == 'D' ? first : second;
      const int64_t start = op == 'D' ? i : j;
      if (text[start - 1] != text[start + length - 1]) continue;
      for (size_t c = k; c < k + length; ++c) columns[c] = op;
      columns[k + length] = 'M';
      moved = true;
    }
  }
  CigarRuns shifted;
  for (const char op : columns) AppendRun(shifted, 1, op);
  return shifted;
}

// A valid alignment of a random first sequence over {A, C} (so that gaps can move) and the
// second sequence it makes; neighbouring runs of one letter are left unmerged.
struct RandomCase {
  std::string first, second;
  CigarRuns runs;
};

RandomCase RandomValidAlignment(std::mt19937& random) {
  RandomCase c;
  const int64_t length = 1 + static_cast<int64_t>(random() % 30);
  for (int64_t k = 0; k < length; ++k) c.first += "AC"[random() % 2];
  const char ops[] = {'M', 'M', 'M', 'X', 'I', 'D'};
  size_t i = 0;
  while (i < c.first.size()) {
    const char op = ops[random() % 6];
    const int64_t run = std::min<int64_t>(1 + static_cast<int64_t>(random() % 4),
                                          static_cast<int64_t>(c.first.size() - i));
    for (int64_t k = 0; k < run; ++k) {
      if (op == 'M') c.second += c.first[i++];
      if (op == 'X') c.second += c.first[i++] == 'A' ? 'C' : 'A';
      if (op == 'D') ++i;
      if (op == 'I') c.second += "AC"[random() % 2];
    }
    c.runs.push_back({run, op});
  }
  return c;
}

TEST(LeftShiftGapsTest, AgreesWithTheColumnByColumnTwin) {
  std::mt19937 random(31);
  int64_t changed = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const RandomCase c = RandomValidAlignment(random);
    ASSERT_EQ(AlignmentProblem(c.runs, c.first, c.second), "");
    const CigarRuns shifted = LeftShiftGaps(c.runs, c.first, c.second);
    ASSERT_EQ(shifted, NaiveLeftShift(c.runs, c.first, c.second))
        << FormatCigar(c.runs) << " of " << c.first << " and " << c.second << " gave "
        << FormatCigar(shifted);
    ASSERT_EQ(AlignmentProblem(shifted, c.first, c.second), "") << FormatCigar(shifted);
    ASSERT_EQ(LeftShiftGaps(shifted, c.first, c.second), shifted) << "not idempotent";
    const AlignmentTally before = TallyAlignment(c.runs);
    const AlignmentTally after = TallyAlignment(shifted);
    ASSERT_EQ(after.matches, before.matches);
    ASSERT_EQ(after.mismatches, before.mismatches);
    ASSERT_LE(after.cost, before.cost);  // only a merge of two runs changes it
    changed += !(shifted == c.runs);
  }
  EXPECT_GT(changed, 500);  // the cases exercise the shift, not only its absence
}

TEST(LeftShiftGapsTest, HandMadeCases) {
  const struct {
    const char* first;
    const char* second;
    const char* cigar;
    const char* shifted;
  } cases[] = {
      {"GAAAT", "GAAT", "3M1D1M", "1M1D3M"},       // a deletion in a run of A
      {"TACG", "TACACG", "3M2I1M", "1M2I3M"},      // an insertion of a CA repeat unit
      {"GAAAT", "CAAT", "1X2M1D1M", "1X1D3M"},     // a mismatch stops it
      {"GAAAT", "GAT", "1M1D1M1D1M", "1M2D2M"},    // two deletions meet and merge
      {"CAAT", "CAGT", "2M1D1I1M", "1M1D1M1I1M"},  // a deletion next to an insertion
      {"ACGT", "ACGT", "4M", "4M"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatCigar(LeftShiftGaps(Runs(c.cigar), c.first, c.second)), c.shifted) << c.cigar;
}

// ---- identifiable pairs ------------------------------------------------------------------

// One tandem duplication: copy C of the first is C' and C'' in the second, each one
// substitution away from C at a different place, so aligning C to either is equally true.
TEST(IdentifiablePairsTest, EitherCopyOfADuplicationCountsAsRight) {
  const std::string left = "ACGTTGCA";
  const std::string copy = "GATTACAGGC";
  const std::string right = "TTCCAAGT";
  std::string copy1 = copy;
  copy1[2] = 'C';  // T -> C
  std::string copy2 = copy;
  copy2[7] = 'T';  // G -> T
  const std::string first = left + copy + right;
  const std::string second = left + copy1 + copy2 + right;
  const CigarRuns truth = Runs("8M2M1X7M10I8M");
  const ParsedAnnotations events =
      ParseAnnotations("first\t8\t18\ttandem_duplication\nsecond\t8\t28\ttandem_duplication\n");
  ASSERT_EQ(events.problem, "");
  const PositionRanges ambiguous =
      RangesOfKinds(events.annotations, {AnnotationKind::kTandemDuplication});

  const struct {
    const char* name;
    const char* cigar;
    double recall, precision;                            // all pairs
    double identifiable_recall, identifiable_precision;  // with the duplication left out
  } cases[] = {
      {"the truth", "8M2M1X7M10I8M", 1, 1, 1, 1},
      {"the other copy", "8M10I7M1X2M8M", 16.0 / 26, 16.0 / 26, 1, 1},
      // Left flank unaligned: half of the identifiable pairs lost, none claimed wrongly.
      {"left flank left out", "8D8I2M1X7M10I8M", 18.0 / 26, 1, 0.5, 1},
      // The left flank shifted by one: 7 wrong pairs that no duplication excuses.
      {"left flank shifted", "1D3X1M3X1I2M1X7M10I8M", 18.0 / 26, 18.0 / 25, 8.0 / 16, 8.0 / 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CigarRuns alignment = Runs(c.cigar);
    ASSERT_EQ(AlignmentProblem(alignment, first, second), "");
    const PairAgreement all = ComparePairs(alignment, truth);
    EXPECT_DOUBLE_EQ(*all.Recall(), c.recall);
    EXPECT_DOUBLE_EQ(*all.Precision(), c.precision);
    const PairAgreement identifiable = ComparePairs(LeftShiftGaps(alignment, first, second),
                                                    LeftShiftGaps(truth, first, second), ambiguous);
    EXPECT_EQ(identifiable.true_pairs, 16);
    EXPECT_DOUBLE_EQ(*identifiable.Recall(), c.identifiable_recall);
    EXPECT_DOUBLE_EQ(*identifiable.Precision(), c.identifiable_precision);
  }
}

}  // namespace
}  // namespace bench
