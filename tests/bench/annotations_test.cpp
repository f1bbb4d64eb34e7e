/*
 * Checks the tab-separated text form of annotations: FormatAnnotations writes a header and one
 * line per annotation, ParseAnnotations reads such text back, and RangesOfKinds picks ranges by
 * kind and splits them by side. Parse failures come back as text in the problem field, which is
 * empty on success, so the tests compare strings instead of catching exceptions.
 */
#include "bench/suite/annotations.hpp"

#include <gtest/gtest.h>

namespace bench {
namespace {

TEST(AnnotationsTest, FormattedTextParsesBackToTheSameAnnotations) {
  const Annotations annotations = {
      {Side::kFirst, 0, 1000, AnnotationKind::kUnrelated},
      {Side::kFirst, 2000, 3700, AnnotationKind::kTandemDuplication},
      {Side::kFirst, 5000, 6700, AnnotationKind::kCopyDeletion},
      {Side::kSecond, 1900, 5300, AnnotationKind::kTandemDuplication},
      {Side::kSecond, 7000, 27000, AnnotationKind::kNovelInsertion},
      {Side::kSecond, 30000, 30000, AnnotationKind::kUnrelated},  // empty, as BED allows
  };
  const std::string text = FormatAnnotations(annotations);
  // The inner find gives the end of the header and the outer one the end of the first record, so
  // exactly the first two lines are compared, newlines included.
  EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1),
            "#sequence\tstart\tend\tkind\nfirst\t0\t1000\tunrelated\n");
  const ParsedAnnotations parsed = ParseAnnotations(text);
  EXPECT_EQ(parsed.problem, "");
  EXPECT_EQ(parsed.annotations, annotations);
  EXPECT_EQ(FormatAnnotations({}), "#sequence\tstart\tend\tkind\n");
}

TEST(AnnotationsTest, SkipsCommentsAndHeadersAndNamesTheFirstBadLine) {
  // The one record follows four lines that must be skipped and ends in a carriage return and
  // newline, neither of which may end up in the kind.
  const ParsedAnnotations skipped = ParseAnnotations(
      "track name=events\nbrowser position first\n# comment\n\nsecond\t5\t9\tunrelated\r\n");
  EXPECT_EQ(skipped.problem, "");
  ASSERT_EQ(skipped.annotations.size(), 1u);
  EXPECT_EQ(skipped.annotations[0], (Annotation{Side::kSecond, 5, 9, AnnotationKind::kUnrelated}));

  const struct {
    const char* text;
    const char* problem;
  } cases[] = {
      {"first\t1\t2\n", "line 1: expected 4 tab-separated fields, found 3"},
      {"first 1 2 unrelated\n", "line 1: expected 4 tab-separated fields, found 1"},
      {"# header\nthird\t1\t2\tunrelated\n",
       "line 2: sequence 'third' is neither first nor second"},
      {"first\t9\t2\tunrelated\n", "line 1: bad range '9'..'2'"},
      {"first\t-1\t2\tunrelated\n", "line 1: bad range '-1'..'2'"},
      {"first\t1\t2x\tunrelated\n", "line 1: bad range '1'..'2x'"},
      {"first\t1\t2\tunrelated\nsecond\t1\t2\tinversion\n", "line 2: unknown kind 'inversion'"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseAnnotations(c.text).problem, c.problem) << c.text;
}

TEST(AnnotationsTest, RangesOfKindsSelectsBySide) {
  const Annotations annotations = {
      {Side::kFirst, 0, 10, AnnotationKind::kUnrelated},
      {Side::kFirst, 20, 30, AnnotationKind::kTandemDuplication},
      {Side::kSecond, 15, 40, AnnotationKind::kTandemDuplication},
      {Side::kSecond, 50, 90, AnnotationKind::kNovelInsertion},
  };
  const PositionRanges duplicated =
      RangesOfKinds(annotations, {AnnotationKind::kTandemDuplication});
  ASSERT_EQ(duplicated.first.size(), 1u);
  EXPECT_EQ(duplicated.first[0].start, 20);
  ASSERT_EQ(duplicated.second.size(), 1u);
  EXPECT_EQ(duplicated.second[0].end, 40);
  // Two kinds in one request: 0..10 comes from the first side as unrelated, 50..90 from the second
  // as a novel insertion.
  const PositionRanges unrelated =
      RangesOfKinds(annotations, {AnnotationKind::kUnrelated, AnnotationKind::kNovelInsertion});
  ASSERT_EQ(unrelated.first.size(), 1u);
  EXPECT_EQ(unrelated.first[0].end, 10);
  ASSERT_EQ(unrelated.second.size(), 1u);
  EXPECT_EQ(unrelated.second[0].start, 50);
  EXPECT_TRUE(RangesOfKinds(annotations, {AnnotationKind::kCopyDeletion}).first.empty());
}

}  // namespace
}  // namespace bench
