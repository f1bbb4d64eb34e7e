/*
 * Pins down the CIGAR text format and the run list behind it: ParseCigar turns text into runs or a
 * problem message, FormatCigar writes runs back, and AppendRun grows a list. Parsing keeps
 * neighbouring equal runs as written (3I5I); merging belongs to AppendRun.
 */
#include "bench/suite/cigar_runs.hpp"

#include <gtest/gtest.h>

namespace bench {
namespace {

TEST(ParseCigarTest, ReadsRunsAsWrittenAndAllowsSurroundingWhiteSpace) {
  const ParsedCigar parsed = ParseCigar(" 12M1X30M2D7M3I5I\n");
  EXPECT_EQ(parsed.problem, "");
  const CigarRuns expected = {{12, 'M'}, {1, 'X'}, {30, 'M'}, {2, 'D'},
                              {7, 'M'},  {3, 'I'}, {5, 'I'}};
  EXPECT_EQ(parsed.runs, expected);
  EXPECT_EQ(FormatCigar(parsed.runs), "12M1X30M2D7M3I5I");
  EXPECT_EQ(ParseCigar("").runs.size(), 0u);
}

TEST(ParseCigarTest, NamesWhatIsMalformed) {
  // Offsets count characters from 0. A bad length is reported at its first digit, an unknown
  // operation at its letter: 2 for the 0I in 3M0I2M, but 1 for the S in 4S3M.
  const struct {
    const char* text;
    const char* problem;
  } cases[] = {
      {"5M3", "run length without operation at the end"},
      {"M5", "expected a run length at offset 0, found 'M'"},
      {"5M 3I", "expected a run length at offset 2, found ' '"},
      {"5=", "unknown operation '=' at offset 1"},
      {"4S3M", "unknown operation 'S' at offset 1"},
      {"3M0I2M", "run of length 0 at offset 2"},
      {"99999999999999M", "run length too large at offset 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseCigar(c.text).problem, c.problem) << c.text;
}

TEST(AppendRunTest, MergesEqualOperationsAndDropsEmptyRuns) {
  CigarRuns runs;
  AppendRun(runs, 0, 'M');
  // 3M and 2M join into 5M; the later 4M stays apart because 1X lies between them.
  AppendRun(runs, 3, 'M');
  AppendRun(runs, 2, 'M');
  AppendRun(runs, 1, 'X');
  AppendRun(runs, 0, 'D');
  AppendRun(runs, 4, 'M');
  EXPECT_EQ(FormatCigar(runs), "5M1X4M");
}

}  // namespace
}  // namespace bench
