/*
 * Writes small FASTA and FASTQ files to a temporary directory and checks what io::SeqReader and
 * io::ReadSingleRecord make of them: how records are split, cut and packed, and which message bad
 * input gives. Tests of the plain text go through ReadRecords, which drains a reader with eof and
 * read. Tests of failures mostly go through ReadAllError, which packs the records with
 * readAllContigs and hands back the message. Loops over cases write to the same file name again
 * and again, so they rely on each write replacing the file before it.
 */
#include "seqio/seqio.hpp"
#include "seqio/single_record.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "common/string_utils.hpp"
#include "common/user_error.hpp"
#include "support/random_bases.hpp"
#include "support/temp_dir.hpp"

namespace {

using test_support::TempDir;

// Lets expected records be written as braces and compared as whole vectors; the operators are what
// EXPECT_EQ needs to compare them and to print a readable difference.
struct Record {
  std::string id;
  std::string seq;
  bool operator==(const Record& other) const { return id == other.id && seq == other.seq; }
};

std::ostream& operator<<(std::ostream& out, const Record& record) {
  return out << "{\"" << record.id << "\", \"" << record.seq << "\"}";
}

// The limits the aligner uses: no record is ever cut.
const size_t kNoCut = std::numeric_limits<int64_t>::max();
// Twice this is 2^62 - 2, well below kNoCut, so the pair meets the reader's demand that the
// overlap be at most half the piece length. The longest uncut record, 2 * kNoCut - kNoCutOverlap =
// 2^64 - 2^61 - 1, still fits a 64-bit size_t without wrapping.
const size_t kNoCutOverlap = (size_t{1} << 61) - 1;

std::vector<Record> ReadRecords(io::Library lib, size_t min_read_size = kNoCut,
                                size_t overlap = kNoCutOverlap) {
  io::SeqReader reader(std::move(lib), min_read_size, overlap);
  std::vector<Record> records;
  // Asking eof before the first read makes a library without records give an empty vector. The
  // contigs hold text, not packed bases, so the case of the letters can be checked too.
  while (!reader.eof()) {
    StringContig contig = reader.read();
    records.push_back({contig.id, contig.seq});
  }
  return records;
}

class SeqReaderTest : public testing::Test {
 protected:
  // Writes `content` to `name` in the temporary directory, compressed when it ends in ".gz".
  std::filesystem::path Write(const std::string& name, const std::string& content) {
    const std::filesystem::path path = dir / name;
    if (endsWith(name, ".gz"))
      test_support::WriteGzipFile(path, content);
    else
      test_support::WriteFile(path, content);
    return path;
  }

  std::vector<Record> ReadFile(const std::string& name, const std::string& content) {
    // The braces make a library of one file, read with the limits that cut nothing.
    return ReadRecords({Write(name, content)});
  }

  // The message of the UserError that reading all contigs of `path` throws; empty if none.
  std::string ReadAllError(const std::filesystem::path& path) {
    try {
      // Reading through readAllContigs also packs the text, so the message may come from the file,
      // from the record format or from an invalid character. Exceptions other than UserError pass
      // through and fail the test.
      io::SeqReader(io::Library{path}, kNoCut, kNoCutOverlap).readAllContigs();
    } catch (const UserError& error) {
      return error.what();
    }
    return "";
  }

  TempDir dir;
};

// A file's content and the records it reads as.
struct RecordsCase {
  const char* name;
  std::string content;
  std::vector<Record> expected;
};

TEST_F(SeqReaderTest, SplitsFastaIntoRecords) {
  // The rows near the end fix what blank lines and empty records do. One blank line between
  // records is passed over, but two in a row end the reading, so record b is not returned and no
  // error is raised. A last header without sequence gives no record, while a header without a name
  // does, with an empty id.
  const RecordsCase cases[] = {
      {"wrapped lines are joined", ">r\nACG\nTTA\nG\n", {{"r", "ACGTTAG"}}},
      {"header right after a record", ">a\nAC\nGT\n>b\nTT\n", {{"a", "ACGT"}, {"b", "TT"}}},
      {"name is the whole rest of the line",
       ">chr1 note\nA\n>\nC\n",
       {{"chr1 note", "A"}, {"", "C"}}},
      {"carriage returns are stripped",
       ">r1 x\r\nAC\r\nGT\r\n>r2\r\nTT\r\n",
       {{"r1 x", "ACGT"}, {"r2", "TT"}}},
      {"white space around lines is trimmed", ">  r \n AC \t\nGT \n", {{"r", "ACGT"}}},
      {"case is kept in the text", ">r\nacGT\n", {{"r", "acGT"}}},
      {"no final line end", ">a\nAC\n>b\nGGT", {{"a", "AC"}, {"b", "GGT"}}},
      {"one blank line between records", ">a\nAC\n\n>b\nGT\n", {{"a", "AC"}, {"b", "GT"}}},
      {"two blank lines end the file", ">a\nAC\n\n\n>b\nGT\n", {{"a", "AC"}}},
      {"header without sequence at the end", ">a\nAC\n>b\n", {{"a", "AC"}}},
      {"empty file", "", {}},
  };
  for (const RecordsCase& c : cases) EXPECT_EQ(ReadFile("in.fa", c.content), c.expected) << c.name;
}

TEST_F(SeqReaderTest, SkipsFastqQualityLines) {
  // A quality line may itself begin with '@' or '+', so a first character can't tell where the
  // next record starts. The expected records come out only if quality is consumed until it is as
  // long as the sequence: in the second case "II" and "II" together cover the four bases of ACGT,
  // and the line after them is a header.
  const RecordsCase cases[] = {
      {"four lines", "@r1\nACGT\n+\nIIII\n", {{"r1", "ACGT"}}},
      {"quality split over two lines",
       "@r1\nACGT\n+\nII\nII\n@r2\nGG\n+r2\nI#\n",
       {{"r1", "ACGT"}, {"r2", "GG"}}},
      {"quality starting with @ or +",
       "@r1\nAC\n+\n@I\n@r2\nGT\n+\n+I\n@r3\nA\n+\nI",
       {{"r1", "AC"}, {"r2", "GT"}, {"r3", "A"}}},
      {"wrapped sequence", "@r1\nAC\nGT\n+\nIIII\n", {{"r1", "ACGT"}}},
  };
  for (const RecordsCase& c : cases)
    EXPECT_EQ(ReadFile("reads.fq", c.content), c.expected) << c.name;
}

// A quality shorter than its sequence means the file was cut within the record.
TEST_F(SeqReaderTest, IncompleteFastqRecordIsRefused) {
  struct Case {
    const char* name;
    std::string content;
    std::string problem;
  };
  const Case cases[] = {
      {"short quality", "@r1\nACGT\n+\nII\n", "quality of 2 characters for a sequence of 4"},
      {"no quality line", "@r1\nACGT\n+\n", "quality of 0 characters for a sequence of 4"},
      {"no separator", "@r1\nACGT\n", "quality of 0 characters for a sequence of 4"},
      {"second record cut", "@r1\nAC\n+\nII\n@r2\nGGTT\n+\nI",
       "quality of 1 characters for a sequence of 4"},
  };
  for (const Case& c : cases) {
    const std::filesystem::path path = Write("reads.fq", c.content);
    // The message has to name the record that was cut, which is the second one in the case that
    // has two.
    const std::string record = c.content.find("@r2") != std::string::npos ? "r2" : "r1";
    EXPECT_EQ(ReadAllError(path), path.string() + ": record \"" + record + "\": " + c.problem +
                                      " (incomplete FASTQ record)")
        << c.name;
  }
}

// Only the name decides the format; read as FASTA this file has a second record.
TEST_F(SeqReaderTest, FormatFollowsTheFileName) {
  const std::string content = "@r1\nACGT\n+\nIIII\n";
  const std::vector<Record> as_fastq = {{"r1", "ACGT"}};
  // Read as FASTA, the "+" line starts a record too. Nothing follows the '+', so the name is
  // empty, and the quality line is taken for the sequence.
  const std::vector<Record> as_fasta = {{"r1", "ACGT"}, {"", "IIII"}};
  struct Case {
    const char* name;
    bool fastq;
  };
  // The format suffix is looked for in front of a final ".gz": x.fq.gz is FASTQ, while x.gz alone
  // is not. The match is case-sensitive, so x.FQ is read as FASTA.
  for (const Case& c : {Case{"x.fq", true}, Case{"x.fastq", true}, Case{"x.fq.gz", true},
                        Case{"x.fastq.gz", true}, Case{"x.gz", false}, Case{"x.fa", false},
                        Case{"x.fasta.gz", false}, Case{"x.FQ", false}, Case{"x", false}}) {
    EXPECT_EQ(ReadFile(c.name, content), c.fastq ? as_fastq : as_fasta) << c.name;
  }
}

TEST_F(SeqReaderTest, ReadsTheFilesOfALibraryInOrderAndMissingOnesAsEmpty) {
  // Each missing file is followed by one that exists, so a reader that stopped at a missing file
  // would lose b1 or c1.
  const io::Library lib = {Write("a.fa", ">a1\nAC\n>a2\nGT\n"), dir / "missing.fa",
                           Write("b.fq.gz", "@b1\nTTT\n+\nIII\n"), dir / "missing.fa.gz",
                           Write("c.fa", ">c1\nG\n")};
  const std::vector<Record> expected = {{"a1", "AC"}, {"a2", "GT"}, {"b1", "TTT"}, {"c1", "G"}};
  EXPECT_EQ(ReadRecords(lib), expected);
}

// Naive twin of the cutting rule: pieces of min_read_size, each starting `overlap` before
// the previous one ends, until what is left fits in 2 * min_read_size - overlap.
std::vector<Record> NaivePieces(const Record& record, size_t min_read_size, size_t overlap) {
  // A record within the limit keeps its plain name; pieces get their start offset added to it. For
  // 10 and 2 the limit is 18, so 18 bases stay whole.
  if (record.seq.size() <= 2 * min_read_size - overlap) return {record};
  std::vector<Record> pieces;
  size_t start = 0;
  // The step below must be above zero or the loop would not end, which holds while the overlap is
  // smaller than the piece. When the loop stops, the rest is longer than min_read_size but within
  // the limit: 11 to 18 bases for 10 and 2. So the last piece is never shorter than the others.
  while (start + 2 * min_read_size - overlap < record.seq.size()) {
    pieces.push_back(
        {record.id + "_" + std::to_string(start), record.seq.substr(start, min_read_size)});
    start += min_read_size - overlap;
  }
  pieces.push_back({record.id + "_" + std::to_string(start), record.seq.substr(start)});
  return pieces;
}

TEST_F(SeqReaderTest, CutsLongRecordsIntoOverlappingPieces) {
  const std::string text = test_support::RandomBases(30, 1);
  const std::filesystem::path path = Write(
      "pieces.fa", ">r\n" + text + "\n>s\n" + text.substr(0, 18) + "\n>t\n" + text.substr(0, 19));
  // The limit is 2 * 10 - 2 = 18 and the step is 8. For the 30 bases of r, starts 0 and 8 leave
  // more than 18 bases, while start 16 leaves 14, which become the last piece. Records s and t lie
  // on both sides of the limit: 18 bases stay whole, 19 become pieces of 10 and 11.
  const std::vector<Record> expected = {{"r_0", text.substr(0, 10)}, {"r_8", text.substr(8, 10)},
                                        {"r_16", text.substr(16)},   {"s", text.substr(0, 18)},
                                        {"t_0", text.substr(0, 10)}, {"t_8", text.substr(8, 11)}};
  EXPECT_EQ(ReadRecords({path}, 10, 2), expected);
}

TEST_F(SeqReaderTest, PiecesMatchTheNaiveCuttingRule) {
  const std::string text = test_support::RandomBases(80, 2);
  std::string content;
  std::vector<Record> records;
  // One record for each length from 1 to 80, so the switch from whole to cut, and from each count
  // of pieces to the next, is met at its exact length.
  for (size_t length = 1; length <= text.size(); ++length) {
    records.push_back({"r" + std::to_string(length), text.substr(0, length)});
    content += ">" + records.back().id + "\n" + records.back().seq + "\n";
  }
  const std::filesystem::path path = Write("lengths.fa", content);
  // The overlaps run from none to exactly half the piece, as in 10/5 and 4/2, which is the most
  // the reader accepts. With 1/0 the limit is 2, so a record of 3 bases becomes pieces of 1 and 2.
  for (const auto& [min_read_size, overlap] :
       {std::pair<size_t, size_t>{10, 2}, {10, 5}, {5, 0}, {4, 2}, {7, 3}, {1, 0}}) {
    std::vector<Record> expected;
    for (const Record& record : records) {
      for (Record& piece : NaivePieces(record, min_read_size, overlap))
        expected.push_back(std::move(piece));
    }
    EXPECT_EQ(ReadRecords({path}, min_read_size, overlap), expected)
        << min_read_size << "/" << overlap;
  }
}

TEST_F(SeqReaderTest, ReadAllContigsPacksEveryRecordUpperCase) {
  const std::string long_text = test_support::RandomBases(100000, 3);
  std::string wrapped;
  // Lines of 60 bases, 1667 of them with 40 in the last, make the reader join one record from many
  // short reads.
  for (size_t i = 0; i < long_text.size(); i += 60) wrapped += long_text.substr(i, 60) + "\n";
  const io::Library lib = {Write("a.fa", ">chr1 note\nacgtAC\n>r2\nGgcC\n"),
                           Write("b.fa.gz", ">long\n" + wrapped)};
  const std::vector<Contig> contigs = io::SeqReader(lib, kNoCut, kNoCutOverlap).readAllContigs();
  ASSERT_EQ(contigs.size(), 3u);
  EXPECT_EQ(contigs[0].id, "chr1 note");
  EXPECT_EQ(contigs[0].str(), "ACGTAC");
  EXPECT_EQ(contigs[1].id, "r2");
  EXPECT_EQ(contigs[1].str(), "GGCC");
  EXPECT_EQ(contigs[2].id, "long");
  EXPECT_EQ(contigs[2].seq.size(), long_text.size());
  EXPECT_EQ(contigs[2].str(), long_text);
}

// A text that begins with N or '-' is refused as a whole: the message gives its length and
// content, without the path or the record. The lines are joined first, so NACG and T are reported
// as 5 characters.
TEST_F(SeqReaderTest, BadFirstCharacterIsReportedWithTheWholeText) {
  EXPECT_EQ(ReadAllError(Write("in.fa", ">r\nNACG\nT\n")), "Bad nucleotide sequence 5 NACGT");
  EXPECT_EQ(ReadAllError(Write("in.fq", "@r\n-A\n+\nII\n")), "Bad nucleotide sequence 2 -A");
}

TEST_F(SeqReaderTest, LaterInvalidCharacterRejectsTheRecord) {
  struct Case {
    const char* name;
    std::string content;
    std::string problem;
  };
  // The explicit length keeps the leading zero byte; without it the string would end there and be
  // empty.
  const std::string codes("\x00\x01\x02\x03", 4);
  // Positions count from 1 over the joined lines: 50 letters and then ACGTAC make 56, so the N is
  // at 57. The good record in front of chr1 shows that the failing one is named. Characters that
  // don't print appear as two upper-case hex digits. The A after "\x80" is spelled "\x41" because
  // a plain A would be read as part of the hex escape. In the last row the text began as codes, so
  // a letter is invalid in it.
  const Case cases[] = {
      {"N on a later line", ">ok\nACGT\n>chr1\n" + std::string(50, 'A') + "\nACGTAC" + "N\n",
       "record \"chr1\": invalid character 'N' at position 57"},
      {"lower-case n", ">r\nACn\n", "record \"r\": invalid character 'n' at position 3"},
      {"IUPAC code", ">r\nACGTR\n", "record \"r\": invalid character 'R' at position 5"},
      {"gap", ">r\nAC-GT\n", "record \"r\": invalid character '-' at position 3"},
      {"digit", ">r\nAC5\n", "record \"r\": invalid character '5' at position 3"},
      {"blank inside a line", ">r\nAC GT\n", "record \"r\": invalid character ' ' at position 3"},
      {"tab inside a line", ">r\nAC\tGT\n",
       "record \"r\": invalid character '\\x09' at position 3"},
      {"byte above 127", ">r\nAC\xc3\xa9\n",
       "record \"r\": invalid character '\\xC3' at position 3"},
      {"byte above 127 first", ">r\n\x80\x41\n",
       "record \"r\": invalid character '\\x80' at position 1"},
      {"letter among codes", ">r\n" + codes + "A\n",
       "record \"r\": invalid character 'A' at position 5"},
  };
  for (const Case& c : cases) {
    const std::filesystem::path path = Write("in.fa", c.content);
    EXPECT_EQ(ReadAllError(path), path.string() + ": " + c.problem) << c.name;
  }
}

// The aligner's reader keeps N: ambiguity codes of either case become N and are counted,
// every other character is refused as the packed reader refuses it.
TEST_F(SeqReaderTest, SingleRecordTurnsAmbiguityCodesIntoN) {
  struct Case {
    const char* name;
    std::string content;
    std::string bases;
    // Counts each N of the result, whether it was an N in the file or another code turned into
    // one; n_runs counts the unbroken stretches of them.
    int64_t n_bases;
    int64_t n_runs;
    // Counts the codes other than N and n. In "acRyBdhkmsvwACnT" the ten letters from R to w are
    // such codes and the later n is not, which gives 10 codes, 11 N and 2 runs.
    int64_t iupac_codes;
  };
  const Case cases[] = {
      {"only bases", ">r\nacgtACGT\n", "ACGTACGT", 0, 0, 0},
      {"N run in the middle", ">r\nACGT\nNNNnn\nACGT\n", "ACGTNNNNNACGT", 5, 1, 0},
      {"N at both ends", ">r\nNNACGTN\n", "NNACGTN", 3, 2, 0},
      {"codes mixed with lower case", ">r\nacRyBdhkmsvwACnT\n", "ACNNNNNNNNNNACNT", 11, 2, 10},
      {"only N", "@r\nNNNN\n+\nIIII\n", "NNNN", 4, 1, 0},
  };
  for (const Case& c : cases) {
    // The format follows the name, so a case written as FASTQ needs a FASTQ name.
    const std::filesystem::path path = Write(c.content[0] == '@' ? "in.fq" : "in.fa", c.content);
    const io::SingleRecord record = io::ReadSingleRecord(path);
    EXPECT_EQ(record.id, "r") << c.name;
    EXPECT_EQ(record.seq, c.bases) << c.name;
    EXPECT_EQ(record.ambiguity.n_bases, c.n_bases) << c.name;
    EXPECT_EQ(record.ambiguity.n_runs, c.n_runs) << c.name;
    EXPECT_EQ(record.ambiguity.iupac_codes, c.iupac_codes) << c.name;
  }
}

TEST_F(SeqReaderTest, SingleRecordRefusesOtherCharactersWithTheSameMessage) {
  struct Case {
    std::string content;
    std::string problem;
  };
  // N passes here, so ACNGU is refused for its U and NNE for its E. A bad first character is also
  // reported with its position. Zero bytes are valid in a text of codes, but after letters the
  // first of them is the error.
  const Case cases[] = {
      {">r\nACNGU\n", "record \"r\": invalid character 'U' at position 5"},
      {">r\nAC-GT\n", "record \"r\": invalid character '-' at position 3"},
      {">r\nNNE\n", "record \"r\": invalid character 'E' at position 3"},
      {">r\n*ACGT\n", "record \"r\": invalid character '*' at position 1"},
      {">r\nACGT" + std::string(3, '\0') + "\n",
       "record \"r\": invalid character '\\x00' at position 5"},
  };
  for (const Case& c : cases) {
    const std::filesystem::path path = Write("in.fa", c.content);
    // Stays empty when nothing is thrown, so a file that is wrongly accepted fails the comparison
    // below.
    std::string error;
    try {
      io::ReadSingleRecord(path);
    } catch (const UserError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, path.string() + ": " + c.problem) << c.content;
  }
}

TEST_F(SeqReaderTest, TextOfCodesIsAccepted) {
  // The codes 0 to 3 stand for A, C, G and T, so 3, 2, 1, 0 reads back as TGCA. The length 4 keeps
  // the final zero byte in the string.
  const std::vector<Contig> contigs =
      io::SeqReader({Write("codes.fa", ">r\n" + std::string("\x03\x02\x01\x00", 4) + "\n")}, kNoCut,
                    kNoCutOverlap)
          .readAllContigs();
  ASSERT_EQ(contigs.size(), 1u);
  EXPECT_EQ(contigs[0].str(), "TGCA");
}

TEST_F(SeqReaderTest, DamagedGzipFileIsAReadErrorNotAShortFile) {
  const std::string content = ">r1\n" + test_support::RandomBases(20000, 4) + "\n>r2\nACGT\n";
  const std::filesystem::path full = Write("full.fa.gz", content);
  const std::string compressed = test_support::ReadFile(full);
  std::string corrupt = compressed;
  // The mask is not zero, so the byte is sure to change while the file keeps its length. That
  // separates damaged data from the missing end that half.fa.gz has.
  corrupt[corrupt.size() / 2] ^= 0x5a;
  const std::filesystem::path half = dir / "half.fa.gz";
  const std::filesystem::path damaged = dir / "corrupt.fa.gz";
  test_support::WriteFile(half, compressed.substr(0, compressed.size() / 2));
  test_support::WriteFile(damaged, corrupt);

  EXPECT_EQ(ReadAllError(full), "");
  EXPECT_EQ(ReadAllError(half), half.string() + ": read error: unexpected end of file");
  // Which problem the decompressor notices first depends on the damaged byte, so the check asks
  // for the prefix and for some text after it, not for exact wording.
  const std::string prefix = damaged.string() + ": read error: ";
  const std::string error = ReadAllError(damaged);
  EXPECT_EQ(error.substr(0, prefix.size()), prefix);
  EXPECT_GT(error.size(), prefix.size());
}

// The smallest breach for a piece of 9: twice the overlap of 5 is 10, while an overlap of 4 would
// still pass.
TEST(SeqReaderDeathTest, OverlapAboveHalfThePieceLengthIsADefect) {
#ifdef NDEBUG
  const char* message = "";  // without assertions VERIFY aborts without naming the condition
#else
  // EXPECT_DEATH takes a regular expression, hence the escaped star; the empty pattern of the
  // other branch matches whatever is printed.
  const char* message = "min_read_size >= overlap \\* 2";
#endif
  EXPECT_DEATH(io::SeqReader(io::Library{}, 9, 5), message);
}

}  // namespace
