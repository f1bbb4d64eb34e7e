// wfa_compare's record reader in-process: the buffered stream's delimited reads, every
// record of a file with its name, comment, sequence and quality, read alike from plain and
// gzip files, and damaged gzip data reported as a read error.

#include "wfa_compare/record_reader.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using wfa_compare::BufferedStream;
using wfa_compare::Delimiter;
using wfa_compare::kBadQuality;
using wfa_compare::kEndOfFile;
using wfa_compare::kReadError;
using wfa_compare::RecordReader;

// An open zlib handle on a file of `content`, gzip-compressed when asked; closed with it.
class InputFile {
 public:
  // gzopen in read mode passes a plain file through unchanged, so both kinds of input reach the
  // reader by the same sort of handle. A failed open leaves file_ null, which the tests check
  // through get().
  InputFile(const std::string& content, bool gzip) {
    const fs::path path = dir_ / "input";
    if (gzip)
      test_support::WriteGzipFile(path, content);
    else
      test_support::WriteFile(path, content);
    file_ = gzopen(path.c_str(), "r");
  }
  // The handle closes here, before the members are destroyed and dir_ removes the file under it.
  ~InputFile() {
    if (file_ != nullptr) gzclose(file_);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  gzFile get() const { return file_; }

 private:
  TempDir dir_;
  gzFile file_ = nullptr;
};

// The seed is fixed, so a shorter call returns a prefix of a longer one. The letters hold no
// delimiter or header character, so the whole string reads as one line.
std::string RandomBases(size_t length) {
  std::mt19937 random(11);
  std::string s(length, 'A');
  for (char& c : s) c = "ACGT"[random() % 4];
  return s;
}

// ---------------------------------------------------------------------------------------
// BufferedStream

struct Piece {
  // The length of the whole text after the read, or kEndOfFile; 0 is an empty piece and not the
  // end.
  int result;
  std::string text;
  // The character that ended the piece, or 0 when the data ran out first.
  int found_delimiter;
};

struct StreamCase {
  const char* name;
  std::string content;
  Delimiter delimiter;
  std::string initial_text;  // what each read appends to
  std::vector<Piece> pieces;
};

// One carriage return is dropped before a line feed unless it is all the line holds, so a line of
// two after an x keeps the first. A last piece without a delimiter is still returned in full; only
// the next read reports the end, and it leaves the text as it was.
TEST(WfaBufferedStream, AppendUntilStopsPastEachDelimiterAndThenReportsTheEnd) {
  // A hundred letters more than the buffer holds, so the line has to be put together from more
  // than one filling.
  const std::string long_line = RandomBases(BufferedStream::kBufferSize + 100);
  const StreamCase cases[] = {
      {"line feeds, one carriage return dropped",
       "ab\r\ncd\n\ne",
       Delimiter::kLineFeed,
       "",
       {{2, "ab", '\n'}, {2, "cd", '\n'}, {0, "", '\n'}, {1, "e", 0}, {kEndOfFile, "", 0}}},
      {"a carriage return that is the whole line stays",
       "\r\nx\r\r\n",
       Delimiter::kLineFeed,
       "",
       {{1, "\r", '\n'}, {2, "x\r", '\n'}, {kEndOfFile, "", 0}}},
      {"whitespace of every kind",
       "ab cd\tef\r\ngh",
       Delimiter::kWhitespace,
       "",
       {{2, "ab", ' '}, {2, "cd", '\t'}, {2, "ef", '\r'}, {0, "", '\n'}, {2, "gh", 0}}},
      {"appends to what the text holds and counts all of it",
       "ab\ncd",
       Delimiter::kLineFeed,
       ">",
       {{3, ">ab", '\n'}, {3, ">cd", 0}, {kEndOfFile, ">", 0}}},
      {"a line longer than the buffer",
       long_line + "\r\nT\n",
       Delimiter::kLineFeed,
       "",
       {{static_cast<int>(long_line.size()), long_line, '\n'}, {1, "T", '\n'}}},
  };
  for (const bool gzip : {false, true}) {
    for (const StreamCase& c : cases) {
      SCOPED_TRACE(std::string(gzip ? "gzip: " : "plain: ") + c.name);
      InputFile file(c.content, gzip);
      ASSERT_NE(file.get(), nullptr);
      BufferedStream stream(file.get());
      for (size_t i = 0; i < c.pieces.size(); ++i) {
        SCOPED_TRACE("read " + std::to_string(i));
        std::string text = c.initial_text;
        // No expected value is -100, so a read that leaves the output unset fails the comparison.
        int found_delimiter = -100;
        EXPECT_EQ(stream.append_until(c.delimiter, &text, &found_delimiter), c.pieces[i].result);
        EXPECT_EQ(text, c.pieces[i].text);
        EXPECT_EQ(found_delimiter, c.pieces[i].found_delimiter);
      }
    }
  }
}

TEST(WfaBufferedStream, NextByteGivesEveryByteThenTheEnd) {
  // The explicit length 4 keeps the zero byte, at which the literal would otherwise end. The byte
  // 0xff must come back as 255, since a negative value would stop the loop below early.
  const std::string content =
      std::string("A\0\xff\n", 4) + RandomBases(BufferedStream::kBufferSize);
  for (const bool gzip : {false, true}) {
    SCOPED_TRACE(gzip ? "gzip" : "plain");
    InputFile file(content, gzip);
    ASSERT_NE(file.get(), nullptr);
    BufferedStream stream(file.get());
    std::string read;
    for (int c; (c = stream.next_byte()) >= 0;) read.push_back(static_cast<char>(c));
    EXPECT_EQ(read, content);
    EXPECT_EQ(stream.next_byte(), kEndOfFile);
  }
}

// ---------------------------------------------------------------------------------------
// RecordReader

// One read_next: its result and, for a record, what record() holds afterwards.
struct Read {
  // The sequence length for a good record, otherwise a code such as kEndOfFile; a header without
  // bases gives 0 and still counts as a record.
  int result;
  std::string name = "";
  std::string comment = "";
  std::string sequence = "";
  std::string quality = "";
};

struct RecordCase {
  const char* name;
  std::string content;
  std::vector<Read> reads;  // successive read_next calls
};

TEST(WfaRecordReader, ReadsEveryRecordAlikeFromPlainAndGzip) {
  const std::string long_sequence = RandomBases(40000);
  std::string wrapped;
  for (size_t at = 0; at < long_sequence.size(); at += 61)
    wrapped += long_sequence.substr(at, 61) + "\r\n";
  const RecordCase cases[] = {
      {"FASTA records over several lines",
       ">a first one\nAC\nGT\n>b\nTT\n\n>c\n",
       {{4, "a", "first one", "ACGT"}, {2, "b", "", "TT"}, {0, "c"}, {kEndOfFile}}},
      {"bytes before the first header are skipped",
       "junk\n\n>a\nACG",
       {{3, "a", "", "ACG"}, {kEndOfFile}}},
      {"Windows line ends and a tab before the comment",
       ">a\tsome text\r\n\r\nAC\r\nGT\r\n>b\r\nT\r\n",
       {{4, "a", "some text", "ACGT"}, {1, "b", "", "T"}, {kEndOfFile}}},
      {"FASTQ whose quality starts with the header character",
       "@r1 x\nACGT\n+r1\n@III\n@r2\nGG\n+\nI\nI\n",
       {{4, "r1", "x", "ACGT", "@III"}, {2, "r2", "", "GG", "II"}, {kEndOfFile}}},
      {"FASTQ after FASTA",
       ">a\nAC\n@q\nGT\n+\nII\n",
       {{2, "a", "", "AC"}, {2, "q", "", "GT", "II"}, {kEndOfFile}}},
      {"a record longer than the buffer",
       ">long\r\n" + wrapped + ">next\nA\n",
       {{static_cast<int>(long_sequence.size()), "long", "", long_sequence},
        {1, "next", "", "A"},
        {kEndOfFile}}},
      {"FASTQ quality shorter than its sequence",
       "@r\nACGT\n+\nII\n",
       {{kBadQuality, "r", "", "ACGT", "II"}, {kEndOfFile}}},
      {"FASTQ quality longer than its sequence",
       "@r\nACGT\n+\nIIIII\n",
       {{kBadQuality, "r", "", "ACGT", "IIIII"}}},
      {"FASTQ ending at its plus sign", "@r\nACGT\n+", {{kBadQuality, "r", "", "ACGT"}}},
      {"no header", "ACGT\n", {{kEndOfFile}}},
      {"empty file", "", {{kEndOfFile}}},
      {"a header character as the last byte", ">", {{kEndOfFile}}},
  };
  for (const bool gzip : {false, true}) {
    for (const RecordCase& c : cases) {
      SCOPED_TRACE(std::string(gzip ? "gzip: " : "plain: ") + c.name);
      InputFile file(c.content, gzip);
      ASSERT_NE(file.get(), nullptr);
      // Declared after file, so the reader is gone before its handle closes.
      RecordReader reader(file.get());
      for (size_t i = 0; i < c.reads.size(); ++i) {
        SCOPED_TRACE("read " + std::to_string(i));
        const Read& expected = c.reads[i];
        // A wrong result ends the test, as the fields and later reads could then belong to another
        // record.
        ASSERT_EQ(reader.read_next(), expected.result);
        // Only the end skips the fields; a record with bad quality still has them compared.
        if (expected.result == kEndOfFile) continue;
        EXPECT_EQ(reader.record().name, expected.name);
        EXPECT_EQ(reader.record().comment, expected.comment);
        EXPECT_EQ(reader.record().sequence, expected.sequence);
        EXPECT_EQ(reader.record().quality, expected.quality);
      }
    }
  }
}

// A gzip file cut short, or with a wrong check value, must not pass for a shorter file.
TEST(WfaRecordReader, DamagedGzipDataIsAReadError) {
  const std::string text = ">a\n" + RandomBases(40000) + "\n>b\nACGT\n";
  std::string gzipped;
  {
    TempDir dir;
    test_support::WriteGzipFile(dir / "x.gz", text);
    gzipped = test_support::ReadFile(dir / "x.gz");
  }
  std::string bad_check = gzipped;
  // The compressed data stays whole, so the text can be unpacked in full and only the check value
  // betrays the damage.
  bad_check[bad_check.size() - 8] ^= 0x5a;  // first byte of the stored CRC-32
  // A gzip trailer is 8 bytes, the CRC-32 and the length, so the second case keeps its compressed
  // data complete but has nothing to confirm it.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"cut midway", gzipped.substr(0, gzipped.size() / 2)},
      {"missing its trailer", gzipped.substr(0, gzipped.size() - 8)},
      {"wrong check value", bad_check},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    test_support::WriteFile(dir / "input.gz", c.bytes);
    gzFile file = gzopen((dir / "input.gz").c_str(), "r");
    ASSERT_NE(file, nullptr);
    {
      RecordReader reader(file);
      std::vector<int> results;
      // Intact, the file would give 40000, 4 and then the end. Records may still come out before
      // the damage is met, so only the last result counts. The limit of four reads stops the loop
      // for a reader that never reports a failure.
      for (int result = 0; result >= 0 && results.size() < 4;) {
        result = reader.read_next();
        results.push_back(result);
      }
      EXPECT_EQ(results.back(), kReadError);
      // Once failed, the reader stays failed.
      EXPECT_EQ(reader.read_next(), kReadError);
    }
    gzclose(file);
  }
}

}  // namespace
