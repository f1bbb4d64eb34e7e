/*
 * Feeds word lists to CLParser and checks what its queries return afterwards. A parser is built
 * from three tables: value options and flags, list options, and one-letter aliases. parseCL then
 * fills the values, flags, leading words, extra words and error texts, and check names a value
 * that is still empty. Unknown options are only recorded, whereas a malformed alias throws in the
 * constructor and reading an undeclared name ends the process.
 */
#include "common/cl_parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The option table of the corvane program.
CLParser ProgramParser() {
  // An entry with '=' takes a value and the text after '=' is its default; an entry without it is
  // a flag. Only max_count starts non-empty, so check demands the other three values. The test of
  // -f relies on f=max_count coming after f=first.
  return CLParser(
      {"output-dir=", "first=", "second=", "max_count=50", "debug", "force_highfreq_search"}, {},
      {"o=output-dir", "f=first", "s=second", "f=max_count"});
}

CLParser Parsed(const std::vector<std::string>& words) {
  CLParser parser = ProgramParser();
  parser.parseCL(words);
  return parser;
}

TEST(CLParser, LaterAliasOfTheSameLetterWins) {
  CLParser parser = Parsed({"prog", "-f", "7", "-s", "b.fa", "-o", "out"});
  EXPECT_EQ(parser.getValue("max_count"), "7");
  EXPECT_EQ(parser.getValue("second"), "b.fa");
  EXPECT_EQ(parser.getValue("output-dir"), "out");
  EXPECT_EQ(parser.getValue("first"), "");
  EXPECT_EQ(parser.check(), "first missing");
}

TEST(CLParser, CheckNamesOnlyTheFirstMissingInByteOrder) {
  struct Case {
    std::vector<std::string> words;
    std::string expected;
  };
  // Byte order is first, max_count, output-dir, second. With only --first given, max_count passes
  // through its default 50 and output-dir is the next empty one; an explicit empty --max_count
  // replaces the 50 and is reported.
  const std::vector<Case> cases = {
      {{"prog"}, "first missing"},
      {{"prog", "--first", "a"}, "output-dir missing"},
      {{"prog", "--first", "a", "-o", "d"}, "second missing"},
      {{"prog", "--first", "a", "-o", "d", "-s", "b"}, ""},
      {{"prog", "--first", "a", "-o", "d", "-s", "b", "--max_count", ""}, "max_count missing"},
      // A value option as the last word keeps its (empty) default.
      {{"prog", "-o", "d", "-s", "b", "--first"}, "first missing"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parsed(c.words).check(), c.expected) << c.words.size() << " words";
  }
}

TEST(CLParser, ValueIsTheNextWordWhateverItLooksLike) {
  CLParser parser = Parsed({"prog", "--first", "--second", "x"});
  EXPECT_EQ(parser.getValue("first"), "--second");
  EXPECT_EQ(parser.getValue("second"), "");
  ASSERT_EQ(parser.getExtra().size(), 1u);
  EXPECT_EQ(parser.getExtra()[0], "x");
}

TEST(CLParser, FlagsAndPositionalWords) {
  CLParser parser = Parsed({"prog", "pos1", "", "--debug", "after", "--first", "a"});
  EXPECT_TRUE(parser.getCheck("debug"));
  EXPECT_FALSE(parser.getCheck("force_highfreq_search"));
  EXPECT_EQ(parser.getStart(), (std::vector<std::string>{"prog", "pos1", ""}));
  EXPECT_EQ(parser.getExtra(), (std::vector<std::string>{"after"}));
  // Each word is followed by one blank, so the empty word shows as a second blank after pos1 and
  // the text ends in a blank.
  EXPECT_EQ(parser.getCL(), "prog pos1  --debug after --first a ");
}

TEST(CLParser, UnknownOptionsAreRecordedAndConsumeTheirValue) {
  // The name --debug=1 is looked up whole, not split at '=', so the flag stays off and the next
  // word x becomes the value of the unknown name debug=1.
  CLParser parser = Parsed({"prog", "--debug=1", "x", "-", "--", "-z", "y", "--first=a.fa", "b"});
  EXPECT_EQ(
      parser.getErrors(),
      (std::vector<std::string>{"Unknown option --debug=1", "Unknown option -", "Unknown option --",
                                "Unknown option -z", "Unknown option --first=a.fa"}));
  EXPECT_FALSE(parser.getCheck("debug"));
  // '-', '--' and '-z' have the empty name, so nothing is pending after them.
  EXPECT_EQ(parser.getExtra(), (std::vector<std::string>{"y"}));
  EXPECT_EQ(parser.getValue("debug=1"), "x");
  EXPECT_EQ(parser.getValue("first=a.fa"), "b");
  EXPECT_EQ(parser.getValue("first"), "");
}

TEST(CLParser, OnlyTheSecondCharacterOfAShortOptionCounts) {
  // The letter o alone selects the option; foo is dropped, not taken as an attached value.
  CLParser parser = Parsed({"prog", "-ofoo", "dir"});
  EXPECT_EQ(parser.getValue("output-dir"), "dir");
}

TEST(CLParser, RepeatedValueLastWinsUnlessStoredTextStartsWithComma) {
  // A new value replaces the stored text unless that text begins with a comma; then a comma and
  // the word are appended, so ,x and y give ,x,y. The result ,,p,q shows that a list without a
  // default starts as a single comma, and getListValue skips the empty pieces.
  CLParser parser({"name=", "other=,x"}, {"list"}, {});
  parser.parseCL({"--name", "a", "--name", "b", "--list", "p", "--list", "q", "--other", "y"});
  EXPECT_EQ(parser.getValue("name"), "b");
  EXPECT_EQ(parser.getValue("list"), ",,p,q");
  EXPECT_EQ(parser.getValue("other"), ",x,y");
  EXPECT_EQ(parser.getListValue("list"), (std::vector<std::string>{"p", "q"}));
}

TEST(CLParser, ListWithoutOccurrencesIsEmpty) {
  CLParser parser({}, {"list", "defaults=a,b"}, {});
  parser.parseCL({"prog"});
  EXPECT_TRUE(parser.getListValue("list").empty());
  EXPECT_EQ(parser.getListValue("defaults"), (std::vector<std::string>{"a", "b"}));
}

TEST(CLParser, ArgcArgvIncludesTheProgramPath) {
  std::vector<std::string> words = {"/bin/prog", "--first", "a.fa"};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  CLParser parser = ProgramParser();
  parser.parseCL(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(parser.getCL(), "/bin/prog --first a.fa ");
  EXPECT_EQ(parser.getStart(), (std::vector<std::string>{"/bin/prog"}));
  EXPECT_EQ(parser.getValue("first"), "a.fa");
}

TEST(CLParserDeathTest, GetValueOfUndeclaredNameExitsWithStatusOne) {
  const CLParser parser = ProgramParser();
  EXPECT_EXIT(parser.getValue("nope"), testing::ExitedWithCode(1), "Missing parameter nope");
}

TEST(CLParser, AliasTextOfOneCharacterIsAProgrammingError) {
  EXPECT_THROW(CLParser({}, {}, {"x"}), std::out_of_range);
  EXPECT_THROW(CLParser({}, {}, {""}), std::out_of_range);
}

}  // namespace
