/*
 * Checks three string helpers by example: zero padding to a minimum length, trimming at both ends,
 * and a case-sensitive suffix test.
 */
#include "common/string_utils.hpp"

#include <gtest/gtest.h>

namespace {

TEST(StringUtils, ItosPadsButNeverShortens) {
  struct Case {
    size_t value, min_size;
    const char* expected;
  };
  // min_size is a lower bound only: 5 at size 3 gives 005, while 1000 at size 2 keeps its four
  // digits.
  for (const Case& c : {Case{7, 2, "07"}, Case{0, 2, "00"}, Case{123, 2, "123"}, Case{5, 0, "5"},
                        Case{5, 3, "005"}, Case{1000, 2, "1000"}}) {
    EXPECT_EQ(itos(c.value, c.min_size), c.expected) << c.value << " " << c.min_size;
  }
}

TEST(StringUtils, TrimRemovesAllSixWhiteSpaceCharactersAtBothEnds) {
  EXPECT_EQ(trim(" \t\n\v\f\rAC GT\r\n"), "AC GT");
  EXPECT_EQ(trim(" \r\n"), "");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim("ACGT"), "ACGT");
}

TEST(StringUtils, EndsWithComparesExactBytes) {
  EXPECT_TRUE(endsWith("reads.fastq.gz", "fastq.gz"));
  EXPECT_TRUE(endsWith("x", ""));
  EXPECT_TRUE(endsWith("", ""));
  EXPECT_FALSE(endsWith("gz", ".gz"));
  EXPECT_FALSE(endsWith("reads.FQ", "fq"));
}

}  // namespace
