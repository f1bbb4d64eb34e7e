/*
 * Checks that a FASTA file with one record survives reading and writing. Each test works in its
 * own temporary directory, puts a file there through the support helpers or WriteFasta, then reads
 * it with ReadSingleSequence or compares its raw text. Bad content, a missing file and an
 * unwritable path must all surface as UserError.
 */
#include "bench/suite/sequence_file.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "common/user_error.hpp"

namespace bench {
namespace {

using test_support::TempDir;

TEST(SequenceFileTest, ReadsPlainAndGzipAlikeUpperCasingAndJoiningLines) {
  TempDir dir;
  // The first space splits the header into name and description. The three lines give 4 + 4 + 2 =
  // 10 bases, once line ends and the leading space are dropped.
  const std::string text = ">chr1 a test record\r\nacgt\r\nTTac\n gt\n";
  test_support::WriteFile(dir / "plain.fa", text);
  test_support::WriteGzipFile(dir / "packed.fa.gz", text);
  for (const char* name : {"plain.fa", "packed.fa.gz"}) {
    const NamedSequence record = ReadSingleSequence(dir / name);
    EXPECT_EQ(record.name, "chr1") << name;
    EXPECT_EQ(record.description, "a test record") << name;
    EXPECT_EQ(record.bases, "ACGTTTACGT") << name;
  }
}

TEST(SequenceFileTest, WrittenFileReadsBackWithLinesOfEighty) {
  TempDir dir;
  // 170 is no multiple of 80, so the lines are 80, 80 and 10 bases and the short last line is
  // covered too.
  const std::string bases(170, 'G');
  WriteFasta(dir / "out.fa", {"first", "family=unique", bases});
  EXPECT_EQ(test_support::ReadFile(dir / "out.fa"), ">first family=unique\n" + bases.substr(0, 80) +
                                                        "\n" + bases.substr(80, 80) + "\n" +
                                                        bases.substr(160) + "\n");
  const NamedSequence back = ReadSingleSequence(dir / "out.fa");
  EXPECT_EQ(back.bases, bases);
}

TEST(SequenceFileTest, RejectsFilesWithoutExactlyOneRecord) {
  TempDir dir;
  const struct {
    const char* name;
    const char* content;
    const char* message_part;
  } cases[] = {
      {"empty.fa", "", "expected exactly one sequence record, found 0"},
      {"two.fa", ">a\nAC\n>b\nGT\n", "expected exactly one sequence record, found 2"},
      {"text.fa", "hello\n>a\nAC\n", "not a FASTA file: a record starts with 'h' instead of '>'"},
      {"letter.fa", ">a\nACGU\n", "invalid character 'U' at position 4"},
  };
  for (const auto& c : cases) {
    test_support::WriteFile(dir / c.name, c.content);
    try {
      ReadSingleSequence(dir / c.name);
      // Reached only when nothing was thrown. It is not fatal, so the remaining cases still run.
      ADD_FAILURE() << c.name << " was accepted";
    } catch (const UserError& error) {
      const std::string message = error.what();
      // The message must name the file as well as the reason.
      EXPECT_NE(message.find((dir / c.name).string()), std::string::npos) << message;
      EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
    }
  }
  EXPECT_THROW(ReadSingleSequence(dir / "absent.fa"), UserError);
}

TEST(SequenceFileTest, UnwritableOutputIsAUserError) {
  TempDir dir;
  EXPECT_THROW(WriteFasta(dir / "no_such_dir" / "out.fa", {"x", "", "ACGT"}), UserError);
}

}  // namespace
}  // namespace bench
