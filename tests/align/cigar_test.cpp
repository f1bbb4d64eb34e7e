/*
 * Checks how an alignment kept as runs of a length and a mode is merged, joined, measured,
 * printed, validated against two texts and logged. Tables of named cases feed the parameterised
 * tests; a test body builds the alignment, usually run by run through Append so that equal
 * neighbours survive, and compares its text form, its sizes or its log lines with the table.
 * Checks that must abort are run as death tests, which match a regular expression against the
 * error output of a child process.
 */
#include "align/cigar.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/logging.hpp"
#include "support/cigar_check.hpp"
#include "support/cigar_text.hpp"
#include "support/temp_dir.hpp"

namespace corvane {
using test_support::Text;

namespace {

// Named test cases print as their name in failure messages.
template <class Case>
auto operator<<(std::ostream& os, const Case& c) -> decltype(c.name, os) {
  // The trailing return type mentions c.name only to remove this overload for types without such a
  // member; the comma expression still yields std::ostream&.
  return os << c.name;
}

using Fragments = std::vector<CigarFragment>;

constexpr CigarMode M = CigarMode::M;
constexpr CigarMode I = CigarMode::I;
constexpr CigarMode D = CigarMode::D;
constexpr CigarMode X = CigarMode::X;

// Builds the Cigar fragment by fragment, without the merging of extend.
Cigar Unmerged(const Fragments& fragments) {
  Cigar cigar;
  // Append keeps neighbours of one mode apart, so {5, M}, {3, M} stays two runs, an input that
  // extend would turn into 8M.
  for (const CigarFragment& fragment : fragments) cigar.Append(fragment);
  return cigar;
}

// The fragments of `cigar` in order, read through operator[].
std::string Listed(const Cigar& cigar) {
  std::string listed;
  for (int64_t k = 0; k < cigar.Size(); ++k) {
    listed += std::to_string(cigar[k].length) + cigar_mode2str(cigar[k].mode);
  }
  return listed;
}

// A regular expression matching `text` literally.
std::string Literally(const std::string& text) {
  std::string pattern;
  for (const char c : text) {
    // Conditions such as "target[i + k]" hold brackets and plus signs, which a regular expression
    // would read as a character class and a repetition; "size()" becomes "size\(\)".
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
  // The cast makes a value that must be refused: the process has to die naming CigarMode::X rather
  // than return a letter.
  EXPECT_DEATH(cigar_mode2str(static_cast<CigarMode>(7)), "CigarMode::X");
}

struct ExtendCase {
  std::string name;
  Fragments calls;
  std::string text;
  // Counts runs after merging, not bases; 0 also demands that empty() holds.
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

TEST(CigarTest, ExtendMergesIntoAnAppendedFragmentAndAppendNeverMerges) {
  Cigar cigar;
  cigar.Append({2, M});
  cigar.extend(3, M);
  EXPECT_EQ(Text(cigar), "5M");
  cigar.Append({1, M});
  cigar.Append({4, I});
  cigar.Append({4, I});
  EXPECT_EQ(Text(cigar), "5M1M4I4I");
  // Only the last run may grow: the second 4I becomes 6I while the equal run before it stays 4I.
  cigar.extend(2, I);
  EXPECT_EQ(Text(cigar), "5M1M4I6I");
  EXPECT_EQ(cigar.Size(), 4);
}

TEST(CigarTest, AppendingACigarToItselfRepeatsItsFragments) {
  Cigar cigar = Unmerged({{2, M}, {1, X}});
  // Source and destination are one object, so the append must copy just the two runs present at
  // the start, even though the container it reads from grows meanwhile.
  cigar.Append(cigar);
  EXPECT_EQ(Text(cigar), "2M1X2M1X");
}

TEST(CigarTest, IndexGivesTheFragmentsInOrder) {
  const Cigar cigar = Unmerged({{12, M}, {1, X}, {30, M}, {2, D}, {7, M}, {3, I}});
  ASSERT_EQ(cigar.Size(), 6);
  EXPECT_EQ(cigar[0].length, 12);
  EXPECT_EQ(cigar[0].mode, M);
  EXPECT_EQ(cigar[3].length, 2);
  EXPECT_EQ(cigar[3].mode, D);
  EXPECT_EQ(cigar[5].length, 3);
  EXPECT_EQ(cigar[5].mode, I);
  // Reading by index and writing as text must agree on every run, not just on the three picked
  // above.
  EXPECT_EQ(Listed(cigar), Text(cigar));
}

// Appending a whole Cigar, as refined blocks are put together: its fragments follow the
// last one unchanged, a run of the same mode on either side of the seam included.
struct AppendCase {
  std::string name;
  Fragments before;
  Fragments other;
  std::string after;
  int64_t size;
};

class CigarAppendTest : public testing::TestWithParam<AppendCase> {};

TEST_P(CigarAppendTest, KeepsEveryFragmentApart) {
  const AppendCase& c = GetParam();
  Cigar cigar = Unmerged(c.before);
  const Cigar other = Unmerged(c.other);
  cigar.Append(other);
  EXPECT_EQ(Text(cigar), c.after);
  EXPECT_EQ(Listed(cigar), c.after);
  EXPECT_EQ(cigar.Size(), c.size);
  EXPECT_EQ(cigar.empty(), c.size == 0);
  // The appended alignment must come out unchanged, so it is compared with a fresh build from the
  // same table entry.
  EXPECT_EQ(Text(other), Text(Unmerged(c.other)));
}

INSTANTIATE_TEST_SUITE_P(
    Cigars, CigarAppendTest,
    testing::Values(AppendCase{"IntoEmpty", {}, {{2, M}, {1, X}}, "2M1X", 2},
                    AppendCase{"EmptyToEmpty", {}, {}, "", 0},
                    AppendCase{"EmptyOtherAddsNothing", {{5, M}, {3, D}}, {}, "5M3D", 2},
                    AppendCase{"SameModeAtTheSeamStaysApart", {{5, M}}, {{3, M}}, "5M3M", 2},
                    AppendCase{"OtherModeAfterTheLast", {{5, M}}, {{2, I}}, "5M2I", 2},
                    AppendCase{"UnmergedRunsOfOtherStayApart",
                               {{5, M}, {3, D}},
                               {{3, D}, {2, M}, {2, M}},
                               "5M3D3D2M2M",
                               5},
                    AppendCase{"GapsBeforeAMatch", {{3, I}, {4, D}}, {{6, M}}, "3I4D6M", 3}),
    [](const testing::TestParamInfo<AppendCase>& info) { return info.param.name; });

struct ValidCase {
  std::string name;
  Fragments fragments;
  std::string target;
  std::string query;
};

class CigarValidityTest : public testing::TestWithParam<ValidCase> {};

// The check reads the views only, not the texts around them.
TEST(CigarTest, ValidityIsCheckedOnTheViewsAlone) {
  const std::string target = "TTACGTTT";
  const std::string query = "GACGG";
  const Cigar cigar = Unmerged({{3, M}, {1, D}});
  // The views are "ACGT" and "ACG": 3M covers ACG in both and 1D consumes the final T.
  cigar.AssertValidity(std::string_view(target).substr(2, 4), std::string_view(query).substr(1, 3));
  // Moving the target view back by one gives "TACG". Both lengths still fit the runs, so only the
  // comparison of characters, TAC against ACG, can fail.
  EXPECT_DEATH(cigar.AssertValidity(std::string_view(target).substr(1, 4),
                                    std::string_view(query).substr(1, 3)),
               "target\\.substr");
}

TEST_P(CigarValidityTest, AcceptsAlignmentsThatReplay) {
  const ValidCase& c = GetParam();
  const Cigar cigar = Unmerged(c.fragments);
  // The helper judges the table entry from its text first, and ASSERT leaves the test before a bad
  // entry could abort the whole binary below.
  ASSERT_EQ(test_support::CigarProblem(Text(cigar), c.target, c.query), "");
  cigar.AssertValidity(c.target, c.query);  // aborts the test binary on failure
}

// AllModes replays as AC on AC, G against T, TT deleted, G inserted, A on A, which uses up 6
// target and 5 query characters.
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
  // Must appear in the error output character for character, including the uneven spacing around
  // the operators.
  std::string condition;
};

class CigarInvalidityTest : public testing::TestWithParam<InvalidCase> {};

TEST_P(CigarInvalidityTest, FailsWithTheBrokenCondition) {
  const InvalidCase& c = GetParam();
  const Cigar cigar = Unmerged(c.fragments);
  EXPECT_DEATH(cigar.AssertValidity(c.target, c.query), Literally(c.condition));
}

// In the first case X accepts A against T, then 2M meets AG against AC. In the second, 2X passes C
// against G and fails on G against G. The last case has a wrong query length as well, so it also
// pins that the target length is reported.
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
    // The inner scope destroys the logger before the file is read back.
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
    // Without this stop, npos plus the tag's 9 characters would wrap to 8 and the substr below
    // would cut at a meaningless place.
    ASSERT_NE(found, std::string::npos) << line;
    lines.push_back(line.substr(found + tag.size()));
  }
  // Comparing whole vectors also fixes the number and order of the lines: two headings, each
  // followed by four modes.
  EXPECT_EQ(lines, GetParam().lines);
}

// Configurations count runs and bases add their lengths: in EveryMode, 2M and 7M give "M 2" and "M
// 9", 1X and 2X give "X 2" and "X 3". Modes that do not occur are still listed with 0.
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
