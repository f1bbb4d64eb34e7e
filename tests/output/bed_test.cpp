// The BED files along the first sequence: long indels with their place in the second
// sequence and their near-copy check, and identity per window, for a small pair with
// hand-computed rows.
#include "output/bed.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/cigar_text.hpp"

namespace {

using corvane::SequenceInfo;
using test_support::ParseCigar;

// See paf_test.cpp for the pair: the aligned part is 4M 1X 2D 4M 3I 2M over first [0, 13)
// and second [2, 16); the inserted TTT repeats the TTT before it.
const std::string kFirst = "ACGTATTGTTTAGC";
const std::string kSecond = "GGACGTCGTTTTTTAG";
const SequenceInfo kFirstInfo{"chrA", 100, 20, 14, false};
const SequenceInfo kSecondInfo{"chrB", 50, 5, 16, false};

corvane::AlignmentStats Stats(int64_t min_indel, int64_t window) {
  return corvane::ComputeAlignmentStats(ParseCigar("2I3M1M1X2D4M3I2M1D"), kFirst, kSecond,
                                        corvane::ReportOptions{min_indel, window});
}

const char kIndelHeader[] =
    "#chrom\tstart\tend\tname\tscore\tstrand\tsecond_name\tsecond_start\tsecond_length"
    "\tcopy_identity\tnear_copy\n";

std::string IndelRows(int64_t min_indel, const SequenceInfo& second) {
  std::ostringstream out;
  corvane::WriteLongIndelsBed(out, Stats(min_indel, 5000), kFirstInfo, second);
  return out.str();
}

TEST(LongIndelsBedTest, ADeletionIsAnIntervalAndAnInsertionAPointOfTheFirstSequence) {
  EXPECT_EQ(IndelRows(2, kSecondInfo), std::string(kIndelHeader) +
                                           "chrA\t25\t27\tDEL_2\t0\t.\tchrB\t12\t0\t.\tno\n"
                                           "chrA\t31\t31\tINS_3\t0\t.\tchrB\t16\t3\t1.0000\tyes\n");
  EXPECT_EQ(IndelRows(3, kSecondInfo),
            std::string(kIndelHeader) + "chrA\t31\t31\tINS_3\t0\t.\tchrB\t16\t3\t1.0000\tyes\n");
  EXPECT_EQ(IndelRows(50, kSecondInfo), kIndelHeader);
}

TEST(LongIndelsBedTest, PositionsInAReversedSecondSequenceAreOnItsForwardStrand) {
  // The inserted bases [11, 14) of the reverse complement are [5 + 2, 5 + 5) forward; the
  // deletion's point 7 is forward point 5 + 9.
  EXPECT_EQ(IndelRows(2, {"chrB", 50, 5, 16, true}),
            std::string(kIndelHeader) +
                "chrA\t25\t27\tDEL_2\t0\t.\tchrB\t14\t0\t.\tno\n"
                "chrA\t31\t31\tINS_3\t0\t.\tchrB\t7\t3\t1.0000\tyes\n");
}

TEST(IdentityBedTest, OneRowPerWindowWithColumns) {
  const char header[] =
      "#chrom\tstart\tend\tmatches\tcolumns\tblast_identity\tgap_compressed_identity\n";
  struct Case {
    int64_t window;
    const char* rows;
  };
  const Case cases[] = {
      // [4, 8): 1X, 2D and one match; [8, 12): 4 matches and the 3I at position 11; the
      // trailing deletion at 13 is not aligned.
      {4,
       "chrA\t20\t24\t4\t4\t1.000000\t1.000000\n"
       "chrA\t24\t28\t1\t4\t0.250000\t0.333333\n"
       "chrA\t28\t32\t4\t7\t0.571428\t0.800000\n"
       "chrA\t32\t34\t1\t1\t1.000000\t1.000000\n"},
      {5000, "chrA\t20\t34\t10\t16\t0.625000\t0.769230\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    corvane::WriteIdentityBed(out, Stats(50, c.window), kFirstInfo);
    EXPECT_EQ(out.str(), std::string(header) + c.rows) << c.window;
  }
}

}  // namespace
