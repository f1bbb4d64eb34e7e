#include "align/cigar.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/cigar_check.hpp"
#include "support/cigar_text.hpp"
#include "support/temp_dir.hpp"
#include "common/logging.hpp"

namespace corvane {
using test_support::Text;

namespace {

// Named test cases print as their name in failure messages.
template <class Case>
auto operator<<(std::ostream& os, const Case& c) -> decltype(c.name, os) {
  return os << c.name;
}

using Fragments = std::vector<CigarFragment>;

constexpr CigarMode M = CigarMode::M;
constexpr CigarMode I = CigarMode::I;
constexpr CigarMode D = CigarMode::D;
constexpr CigarMode X = CigarMode::X;

// Builds the list fragment by fragment, without the merging of extend.
Cigar Unmerged(const Fragments& fragments) {
  Cigar cigar;
  for (const CigarFragment& fragment : fragments) cigar.Insert(cigar.end(), fragment);
  return cigar;
}

// A regular expression matching `text` literally.
std::string Literally(const std::string& text) {
  std::string pattern;
  for (const char c : text) {
    if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

TEST(CigarModeTest, LettersOfTheFourModes) {
  EXPECT_EQ(cigar_mode2str(M), 'M');
  EXPECT_EQ(cigar_mode2str(I), 'I');
  EXPECT_EQ(cigar_mode2str(D), 'D');
  EXPECT_EQ(cigar_mode2str(X), 'X');
  EXPECT_DEATH(cigar_mode2str(static_cast<CigarMode>(7)), "CigarMode::X");
}

struct ExtendCase {
  std::string name;
  Fragments calls;
  std::string text;
  int64_t size;
};

class CigarExtendTest : public testing::TestWithParam<ExtendCase> {};

TEST_P(CigarExtendTest, MergesEqualNeighboursAndDropsEmptyRuns) {
  Cigar cigar;
  for (const CigarFragment& call : GetParam().calls) cigar.extend(call.length, call.mode);
  EXPECT_EQ(Text(cigar), GetParam().text);
  EXPECT_EQ(cigar.Size(), GetParam().size);
  EXPECT_EQ(cigar.empty(), GetParam().size == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CigarExtendTest,
    testing::Values(
        ExtendCase{"Nothing", {}, "", 0}, ExtendCase{"ZeroOnEmpty", {{0, M}}, "", 0},
        ExtendCase{"SameModeMerges", {{3, M}, {2, M}}, "5M", 1},
        ExtendCase{"OtherModeAppends", {{3, M}, {2, I}, {4, M}}, "3M2I4M", 3},
        ExtendCase{"ZeroRunDoesNotSeparate", {{3, M}, {0, I}, {4, M}}, "7M", 1},
        ExtendCase{"MergesOnlyAtTheEnd", {{2, D}, {2, I}, {2, D}}, "2D2I2D", 3},
        ExtendCase{"SixtyFourBitLength", {{4000000000, M}, {1000000000, M}}, "5000000000M", 1}),
    [](const testing::TestParamInfo<ExtendCase>& info) { return info.param.name; });

TEST(CigarTest, LengthsCountTheConsumedSequence) {
  const Cigar cigar = Unmerged({{3, M}, {2, I}, {4, D}, {1, X}});
  EXPECT_EQ(cigar.QueryLength(), 6u);
  EXPECT_EQ(cigar.TargetLength(), 8u);
  EXPECT_EQ(cigar.Size(), 4);

  const Cigar empty;
  EXPECT_EQ(empty.QueryLength(), 0u);
  EXPECT_EQ(empty.TargetLength(), 0u);
  EXPECT_EQ(empty.Size(), 0);
}

TEST(CigarTest, TextWritesEveryFragmentInOrder) {
  EXPECT_EQ(Text(Cigar()), "");
  EXPECT_EQ(Text(Unmerged({{12, M}, {1, X}, {30, M}, {2, D}, {7, M}, {3, I}})), "12M1X30M2D7M3I");
  EXPECT_EQ(Text(Unmerged({{5, M}, {3, M}})), "5M3M");
}

TEST(CigarTest, InsertAndEraseReturnTheirPositions) {
  Cigar cigar = Unmerged({{1, M}, {2, D}});
  const Cigar::iterator last = std::next(cigar.begin());
  const Cigar::iterator inserted = cigar.Insert(last, {4, I});
  EXPECT_EQ(inserted->length, 4);
  EXPECT_EQ(Text(cigar), "1M4I2D");
  EXPECT_EQ(cigar.Erase(inserted), last);
  EXPECT_EQ(cigar.Erase(last), cigar.end());
  EXPECT_EQ(Text(cigar), "1M");
}

struct AssignCase {
  std::string name;
  Fragments before;
  int position;  // index of the first replaced fragment; Size() stands for end()
  Fragments other;
  std::string after;
  int returned;  // index of the returned position in the result; Size() stands for end()
};

class CigarAssignIntervalTest : public testing::TestWithParam<AssignCase> {};

TEST_P(CigarAssignIntervalTest, ReplacesTwoFragmentsWithoutMerging) {
  const AssignCase& c = GetParam();
  Cigar cigar = Unmerged(c.before);
  const Cigar other = Unmerged(c.other);
  // Positions outside the replaced block must keep designating their fragments.
  std::vector<std::pair<Cigar::iterator, CigarFragment>> kept;
  int index = 0;
  for (auto it = cigar.begin(); it != cigar.end(); ++it, ++index) {
    if (index < c.position || index >= c.position + 2) kept.emplace_back(it, *it);
  }

  const Cigar::iterator returned =
      cigar.AssignInterval(other, std::next(cigar.begin(), c.position));

  EXPECT_EQ(Text(cigar), c.after);
  EXPECT_EQ(std::distance(cigar.begin(), returned), c.returned);
  EXPECT_EQ(Text(other), Text(Unmerged(c.other)));
  for (const auto& [it, fragment] : kept) {
    EXPECT_EQ(it->length, fragment.length);
    EXPECT_EQ(it->mode, fragment.mode);
  }
  if (!kept.empty() && c.position > 0) {
    // The fragment before the block is followed by what was spliced in.
    EXPECT_EQ(std::next(kept[c.position - 1].first), returned);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, CigarAssignIntervalTest,
    testing::Values(
        AssignCase{"IntoEmptyAtEnd", {}, 0, {{2, M}, {1, X}}, "2M1X", 0},
        AssignCase{"PairInTheMiddle",
                   {{5, M}, {3, D}, {3, I}, {6, M}},
                   1,
                   {{2, M}, {1, X}},
                   "5M2M1X6M",
                   1},
        AssignCase{"LastFragmentOnly", {{5, M}, {3, D}}, 1, {{3, M}}, "5M3M", 1},
        AssignCase{"AtEndErasesNothing", {{5, M}}, 1, {{2, I}}, "5M2I", 1},
        AssignCase{"EmptyOtherReturnsFollower", {{5, M}, {3, D}, {3, I}, {6, M}}, 1, {}, "5M6M", 1},
        AssignCase{"EmptyOtherAtLastReturnsEnd", {{5, M}, {3, D}}, 1, {}, "5M", 1},
        AssignCase{"AtTheStart", {{3, I}, {4, D}, {6, M}}, 0, {{1, M}, {2, D}}, "1M2D6M", 0}),
    [](const testing::TestParamInfo<AssignCase>& info) { return info.param.name; });

TEST(CigarTest, AssignIntervalSizeCountsUnmergedFragments) {
  Cigar cigar = Unmerged({{5, M}, {3, D}, {3, I}, {6, M}});
  cigar.AssignInterval(Unmerged({{2, M}, {1, X}}), std::next(cigar.begin()));
  EXPECT_EQ(cigar.Size(), 4);
}

struct ValidCase {
  std::string name;
  Fragments fragments;
  std::string target;
  std::string query;
};

class CigarValidityTest : public testing::TestWithParam<ValidCase> {};

TEST_P(CigarValidityTest, AcceptsAlignmentsThatReplay) {
  const ValidCase& c = GetParam();
  const Cigar cigar = Unmerged(c.fragments);
  ASSERT_EQ(test_support::CigarProblem(Text(cigar), c.target, c.query), "");
  cigar.AssertValidity(c.target, c.query);  // aborts the test binary on failure
}

INSTANTIATE_TEST_SUITE_P(
    Alignments, CigarValidityTest,
    testing::Values(ValidCase{"Empty", {}, "", ""},
                    ValidCase{
                        "AllModes", {{2, M}, {1, X}, {2, D}, {1, I}, {1, M}}, "ACGTTA", "ACTGA"},
                    ValidCase{"OnlyGaps", {{3, D}, {2, I}}, "ACG", "TT"},
                    ValidCase{"SplitMatchRuns", {{1, M}, {2, M}}, "ACG", "ACG"}),
    [](const testing::TestParamInfo<ValidCase>& info) { return info.param.name; });

struct InvalidCase {
  std::string name;
  Fragments fragments;
  std::string target;
  std::string query;
  std::string condition;
};

class CigarInvalidityTest : public testing::TestWithParam<InvalidCase> {};

TEST_P(CigarInvalidityTest, FailsWithTheBrokenCondition) {
  const InvalidCase& c = GetParam();
  const Cigar cigar = Unmerged(c.fragments);
  EXPECT_DEATH(cigar.AssertValidity(c.target, c.query), Literally(c.condition));
}

INSTANTIATE_TEST_SUITE_P(
    Alignments, CigarInvalidityTest,
    testing::Values(
        InvalidCase{"MatchOverDifferentCharacters",
                    {{1, X}, {2, M}},
                    "AAG",
                    "TAC",
                    "target.substr(i, fragment.length)== query.substr(j, fragment.length)"},
        InvalidCase{"MismatchOverEqualCharacters",
                    {{1, M}, {2, X}},
                    "ACG",
                    "AGG",
                    "target[i + k]!=query[j + k]"},
        InvalidCase{"TargetTooLong", {{3, M}}, "ACGT", "ACG", "target.size()==TargetLength()"},
        InvalidCase{"QueryTooLong", {{3, M}}, "ACG", "ACGT", "query.size()==QueryLength()"},
        InvalidCase{"EmptyCigarForText", {}, "A", "", "target.size()==TargetLength()"},
        InvalidCase{
            "InsertionDoesNotConsumeTarget", {{2, I}}, "AC", "", "target.size()==TargetLength()"}),
    [](const testing::TestParamInfo<InvalidCase>& info) { return info.param.name; });

struct SummaryCase {
  std::string name;
  Fragments fragments;
  std::vector<std::string> lines;  // each without the time prefix and tag
};

class CigarSummaryTest : public testing::TestWithParam<SummaryCase> {};

TEST_P(CigarSummaryTest, LogsTenInfoLines) {
  test_support::TempDir dir;
  {
    logging::Logger logger(false);
    logger.addLogFile(dir / "run.log", logging::LogLevel::trace);
    Unmerged(GetParam().fragments).Summary(logger);
  }
  std::istringstream log(test_support::ReadFile(dir / "run.log"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) {
    // "<time> <memory>Mb  INFO: <text>"
    const std::string tag = "b  INFO: ";
    const size_t found = line.find(tag);
    ASSERT_NE(found, std::string::npos) << line;
    lines.push_back(line.substr(found + tag.size()));
  }
  EXPECT_EQ(lines, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cigars, CigarSummaryTest,
    testing::Values(
        SummaryCase{"ZeroCountsListed",
                    {{2, M}, {1, I}, {3, M}},
                    {"Counts of configurations in the optimal alignment", "\tM 2", "\tI 1", "\tD 0",
                     "\tX 0", "Counts of bases in the optimal alignment", "\tM 5", "\tI 1", "\tD 0",
                     "\tX 0"}},
        SummaryCase{"EveryMode",
                    {{4, D}, {1, X}, {2, M}, {2, X}, {3, I}, {7, M}},
                    {"Counts of configurations in the optimal alignment", "\tM 2", "\tI 1", "\tD 1",
                     "\tX 2", "Counts of bases in the optimal alignment", "\tM 9", "\tI 3", "\tD 4",
                     "\tX 3"}}),
    [](const testing::TestParamInfo<SummaryCase>& info) { return info.param.name; });

}  // namespace
}  // namespace corvane
