// summary.tsv and the log's identity lines for a small pair with hand-computed counts.
#include "output/summary.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/cigar_text.hpp"

namespace {

using corvane::SequenceInfo;
using test_support::ParseCigar;

const char kHeader[] =
    "first_name\tfirst_length\tfirst_aligned\tsecond_name\tsecond_length\tsecond_aligned"
    "\tmatches\tmismatches\tinserted_bases\tinsertion_runs\tdeleted_bases\tdeletion_runs"
    "\tblast_identity\tgap_compressed_identity\tgap_excluded_identity\tmin_indel\tlong_indels"
    "\tnear_copy_indels\tn_columns\n";

corvane::AlignmentStats Stats(const std::string& cigar, const std::string& first,
                              const std::string& second, int64_t min_indel) {
  return corvane::ComputeAlignmentStats(ParseCigar(cigar), first, second,
                                        corvane::ReportOptions{min_indel, 5000});
}

std::string Summary(const corvane::AlignmentStats& stats, const SequenceInfo& first,
                    const SequenceInfo& second) {
  std::ostringstream out;
  corvane::WriteSummary(out, stats, first, second);
  return out.str();
}

TEST(SummaryTest, OneRowOfCountsAndIdentitiesOfTheAlignedPart) {
  // See paf_test.cpp: 10 matches, 1 mismatch, one 2D (not a copy of its neighbours) and one
  // 3I (a copy of the TTT before it) between a leading 2I and a trailing 1D.
  const SequenceInfo first{"chrA", 100, 20, 14, false};
  const SequenceInfo second{"chrB", 50, 5, 16, false};
  struct Case {
    int64_t min_indel;
    const char* indel_columns;
  };
  for (const Case& c : {Case{2, "2\t2\t1"}, Case{3, "3\t1\t1"}, Case{50, "50\t0\t0"}}) {
    const auto stats =
        Stats("2I3M1M1X2D4M3I2M1D", "ACGTATTGTTTAGC", "GGACGTCGTTTTTTAG", c.min_indel);
    EXPECT_EQ(Summary(stats, first, second),
              std::string(kHeader) +
                  "chrA\t14\t13\tchrB\t16\t14\t10\t1\t3\t1\t2\t1\t0.625000\t0.769230\t0.909090\t" +
                  c.indel_columns + "\t0\n")
        << c.min_indel;
  }
}

// A column with an N is a mismatch, never a match, whether the other side is a base or an N;
// the last column counts those columns apart, and an indel of N is no copy of anything.
TEST(SummaryTest, ColumnsWithAnNAreMismatchesCountedApart) {
  const std::string first = "ACGTNNACGT" + std::string(60, 'N') + "ACGTACGTNA";
  const std::string second = "ACGANNACGTACGTACGTCA";
  // 3M 1X, then 2X over N against N, 4M, the 60 N deleted, 8M, an N against C, 1M.
  const auto stats = Stats("3M1X2X4M60D8M1X1M", first, second, 50);
  EXPECT_EQ(Summary(stats, {"a", 80, 0, 80, false}, {"b", 20, 0, 20, false}),
            std::string(kHeader) +
                "a\t80\t80\tb\t20\t20\t16\t4\t0\t0\t60\t1\t0.200000\t0.761904\t0.800000\t50\t1"
                "\t0\t3\n");
}

TEST(SummaryTest, NothingAlignedGivesZerosAndUndefinedIdentities) {
  const auto stats = Stats("4D3I", "ACGT", "GGG", 50);
  EXPECT_EQ(Summary(stats, {"a", 4, 0, 4, false}, {"b", 3, 0, 3, false}),
            std::string(kHeader) + "a\t4\t0\tb\t3\t0\t0\t0\t0\t0\t0\t0\tNA\tNA\tNA\t50\t0\t0\t0\n");
  EXPECT_EQ(corvane::IdentityLines(stats),
            (std::vector<std::string>{
                "BLAST identity undefined (matches over all alignment columns)",
                "Gap-compressed identity undefined (matches over matches, mismatches and gaps, "
                "each gap counted once)",
                "Gap-excluded identity undefined (matches over matches and mismatches)"}));
}

TEST(SummaryTest, TheLogStatesEachIdentityWithItsDefinition) {
  const auto stats = Stats("2I3M1M1X2D4M3I2M1D", "ACGTATTGTTTAGC", "GGACGTCGTTTTTTAG", 50);
  EXPECT_EQ(corvane::IdentityLines(stats),
            (std::vector<std::string>{
                "BLAST identity 62.500% (matches over all alignment columns)",
                "Gap-compressed identity 76.923% (matches over matches, mismatches and gaps, "
                "each gap counted once)",
                "Gap-excluded identity 90.909% (matches over matches and mismatches)"}));
}

}  // namespace
