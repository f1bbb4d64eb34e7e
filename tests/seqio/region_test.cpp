/*
 * Checks io::ParseRegion, which turns a text such as chr1:1-10 into a record name and a range,
 * with tables of cases. Accepted texts run through one parameterized suite that compares the
 * fields of the result and then its RegionText. Refused texts run through a second suite that
 * compares the whole UserError message, so a change of wording in the parser must be repeated
 * here.
 */
#include "seqio/region.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/user_error.hpp"

namespace {

struct GoodCase {
  // Becomes part of the test's name through the lambda at the end of the table, so GoogleTest
  // needs it unique there and free of blanks and punctuation.
  std::string name;
  std::string text;
  std::string record;
  // True when the text has no range. The rows then expect start and end to be 0, which a real
  // range can't hold since positions start at 1.
  bool whole;
  int64_t start;
  int64_t end;
  std::string normalized;  // RegionText of the result
};

std::ostream& operator<<(std::ostream& out, const GoodCase& c) {
  return out << c.text;
}

class GoodRegion : public testing::TestWithParam<GoodCase> {};

TEST_P(GoodRegion, ReadsNameAndRange) {
  const GoodCase& c = GetParam();
  const io::Region region = io::ParseRegion(c.text);
  EXPECT_EQ(region.name, c.record);
  EXPECT_EQ(region.whole, c.whole);
  EXPECT_EQ(region.start, c.start);
  EXPECT_EQ(region.end, c.end);
  EXPECT_EQ(io::RegionText(region), c.normalized);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, GoodRegion,
    testing::Values(
        GoodCase{"Name", "chr1", "chr1", true, 0, 0, "chr1"},
        GoodCase{"Range", "chr1:1-10", "chr1", false, 1, 10, "chr1:1-10"},
        GoodCase{"OneBase", "chr1:5-5", "chr1", false, 5, 5, "chr1:5-5"},
        GoodCase{"Commas", "chr1:1,000-2,000,000", "chr1", false, 1000, 2000000,
                 "chr1:1000-2000000"},
        GoodCase{"LastColonSplits", "a:b:3-4", "a:b", false, 3, 4, "a:b:3-4"},
        GoodCase{"Int64Positions", "c:1-9223372036854775807", "c", false, 1, 9223372036854775807,
                 "c:1-9223372036854775807"},
        // Only a tail of digits, commas and one '-' is a range; anything else is a name.
        GoodCase{"ColonAndDigitsWithoutDash", "HLA-A*01:01", "HLA-A*01:01", true, 0, 0,
                 "HLA-A*01:01"},
        GoodCase{"LettersAfterColon", "chr1:x-y", "chr1:x-y", true, 0, 0, "chr1:x-y"},
        GoodCase{"NothingAfterColon", "chr1:", "chr1:", true, 0, 0, "chr1:"}),
    [](const testing::TestParamInfo<GoodCase>& info) { return info.param.name; });

struct BadCase {
  std::string name;
  std::string text;
  std::string message;
};

std::ostream& operator<<(std::ostream& out, const BadCase& c) {
  return out << c.text;
}

class MalformedRegion : public testing::TestWithParam<BadCase> {};

TEST_P(MalformedRegion, IsRefusedWithItsProblem) {
  const BadCase& c = GetParam();
  try {
    // An exception of another type isn't caught here; GoogleTest reports it as a failure of the
    // case.
    io::ParseRegion(c.text);
    FAIL() << "accepted '" << c.text << "'";
  } catch (const UserError& failure) {
    EXPECT_EQ(std::string(failure.what()), c.message);
  }
}

// OnlyCommas shows that a comma is no position by itself: ",-5" gets the same message as "-5".
// TooLarge is 2^63, one more than the end that Int64Positions accepts.
INSTANTIATE_TEST_SUITE_P(
    Texts, MalformedRegion,
    testing::Values(
        BadCase{"Empty", "", "empty region"},
        BadCase{"NoName", ":1-5", "':1-5': no record name before ':'"},
        BadCase{"NoEnd", "chr1:5-", "'chr1:5-': a range is START-END, with both positions given"},
        BadCase{"NoStart", "chr1:-5", "'chr1:-5': a range is START-END, with both positions given"},
        BadCase{"OnlyCommas", "chr1:,-5",
                "'chr1:,-5': a range is START-END, with both positions given"},
        BadCase{"TwoDashes", "chr1:1-2-3", "'chr1:1-2-3': a range is START-END, with one '-'"},
        BadCase{"StartZero", "chr1:0-5", "'chr1:0-5': positions start at 1"},
        BadCase{"EndBeforeStart", "chr1:9-5", "'chr1:9-5': the end is before the start"},
        BadCase{"TooLarge", "chr1:1-9223372036854775808",
                "'chr1:1-9223372036854775808': position '9223372036854775808' is too large"}),
    [](const testing::TestParamInfo<BadCase>& info) { return info.param.name; });

}  // namespace
