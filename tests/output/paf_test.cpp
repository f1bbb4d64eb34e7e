// The PAF record of an alignment: a hand-computed line for a small pair, with the ends
// trimmed, adjacent runs merged, record coordinates of regions and of a reversed query.
#include "output/paf.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/cigar_text.hpp"

namespace {

using corvane::SequenceInfo;
using test_support::ParseCigar;

// first  ACGT A TT GTTT AG C   (target, aligned from position 20 of a 100-base record)
// second GG ACGT C GTTT TTT AG (query, from position 5 of a 50-base record)
const std::string kFirst = "ACGTATTGTTTAGC";
const std::string kSecond = "GGACGTCGTTTTTTAG";
const char kCigar[] = "2I3M1M1X2D4M3I2M1D";

std::string Paf(const std::string& cigar, const SequenceInfo& first, const SequenceInfo& second,
                const std::string& first_bases = kFirst,
                const std::string& second_bases = kSecond) {
  const corvane::AlignmentStats stats = corvane::ComputeAlignmentStats(
      ParseCigar(cigar), first_bases, second_bases, corvane::ReportOptions{});
  return corvane::PafLine(stats, first, second);
}

TEST(PafTest, OneLineOfTheAlignedPartInRecordCoordinates) {
  struct Case {
    const char* name;
    SequenceInfo first;
    SequenceInfo second;
    const char* line;
  };
  const Case cases[] = {
      // The leading 2I and trailing 1D are left out; 3M1M merge into 4=. Matches 10,
      // columns 16, NM 1 + 2 + 3, de (1 mismatch + 2 gaps) / (10 + 1 + 2).
      {"Regions",
       {"chrA", 100, 20, 14, false},
       {"chrB", 50, 5, 16, false},
       "chrB\t50\t7\t21\t+\tchrA\t100\t20\t33\t10\t16\t255\ttp:A:P\tcg:Z:4=1X2D4=3I2=\tNM:i:6"
       "\tde:f:0.230769\n"},
      {"WholeRecords",
       {"chrA", 14, 0, 14, false},
       {"chrB", 16, 0, 16, false},
       "chrB\t16\t2\t16\t+\tchrA\t14\t0\t13\t10\t16\t255\ttp:A:P\tcg:Z:4=1X2D4=3I2=\tNM:i:6"
       "\tde:f:0.230769\n"},
      // The aligned query [2, 16) of the reverse complement is [5 + 0, 5 + 14) forward.
      {"ReversedQuery",
       {"chrA", 100, 20, 14, false},
       {"chrB", 50, 5, 16, true},
       "chrB\t50\t5\t19\t-\tchrA\t100\t20\t33\t10\t16\t255\ttp:A:P\tcg:Z:4=1X2D4=3I2=\tNM:i:6"
       "\tde:f:0.230769\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Paf(kCigar, c.first, c.second), c.line) << c.name;
}

TEST(PafTest, AnAlignmentWithoutMatchOrMismatchHasNoLine) {
  const SequenceInfo first{"chrA", 4, 0, 4, false};
  const SequenceInfo second{"chrB", 3, 0, 3, false};
  EXPECT_EQ(Paf("4D3I", first, second, "ACGT", "GGG"), "");
  EXPECT_EQ(Paf("", {"chrA", 0, 0, 0, false}, {"chrB", 0, 0, 0, false}, "", ""), "");
}

TEST(PafTest, IdenticalSequencesHaveNoDivergence) {
  const SequenceInfo first{"a", 8, 0, 8, false};
  const SequenceInfo second{"b", 8, 0, 8, false};
  EXPECT_EQ(Paf("5M3M", first, second, "ACGTACGT", "ACGTACGT"),
            "b\t8\t0\t8\t+\ta\t8\t0\t8\t8\t8\t255\ttp:A:P\tcg:Z:8=\tNM:i:0\tde:f:0\n");
}

}  // namespace
