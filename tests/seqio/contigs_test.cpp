/*
 * Checks the text form of a contig: collapsing runs of equal characters, telling null from merely
 * empty, and packing into a Contig, whose text comes back in upper case.
 */
#include "seqio/contigs.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/user_error.hpp"

namespace {

TEST(StringContig, CompressCollapsesRunsOfEqualCharacters) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Comparison is by exact character: in "aAA" the lower-case a stays and only the two A's merge,
  // giving "aA".
  for (const Case& c : {Case{"", ""}, Case{"A", "A"}, Case{"AAAC", "AC"}, Case{"AACCAA", "ACA"},
                        Case{"aAA", "aA"}, Case{"ACGT", "ACGT"}}) {
    StringContig contig("r", c.text);
    contig.compress();
    EXPECT_EQ(contig.seq, c.expected) << c.text;
  }
}

TEST(StringContig, NullOnlyWhenBothTextsAreEmpty) {
  EXPECT_TRUE(StringContig().isNull());
  EXPECT_FALSE(StringContig("r", "").isNull());
  EXPECT_FALSE(StringContig("", "A").isNull());
  EXPECT_EQ(StringContig("r", "ACG").size(), 3u);
}

TEST(StringContig, MakeContigPacksTheTextUnderTheSameName) {
  const Contig contig = StringContig("chr1 note", "acgTTA").makeContig();
  EXPECT_EQ(contig.id, "chr1 note");
  EXPECT_EQ(contig.seq.size(), 6u);
  EXPECT_EQ(contig.str(), "ACGTTA");
}

TEST(StringContig, MakeContigCompressesOnlyWhenAsked) {
  StringContig::needs_compressing = true;
  const Contig compressed = StringContig("r", "AACCCG").makeContig();
  // The flag is static, so it is put back at once; left on, it would make the next makeContig
  // collapse "AACCCG" too.
  StringContig::needs_compressing = false;
  EXPECT_EQ(compressed.str(), "ACG");
  EXPECT_EQ(StringContig("r", "AACCCG").makeContig().str(), "AACCCG");
}

TEST(StringContig, MakeContigRejectsABadFirstCharacter) {
  EXPECT_THROW(StringContig("r", "NACG").makeContig(), UserError);
}

}  // namespace
