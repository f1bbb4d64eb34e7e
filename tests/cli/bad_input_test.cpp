// Hostile input for both programs, one row per case: the real corvane and wfa_compare_2 run
// on the row's files and arguments in a fresh directory. Each must end with the documented
// exit status and message and leave nothing that looks like a result, or, where the input
// is accepted, write a CIGAR that replays against the two sequences it was given.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cigar_check.hpp"
#include "support/process.hpp"
#include "support/random_bases.hpp"
#include "support/small_file_system.hpp"
#include "support/temp_dir.hpp"

namespace {

using test_support::SmallFileSystem;

using test_support::RandomBases;

namespace fs = std::filesystem;
using test_support::BuiltProgram;
using test_support::CigarProblem;
using test_support::CigarProblemWithUnknownN;
using test_support::ProcessResult;
using test_support::ReadFile;
using test_support::RunProcess;
using test_support::TempDir;
using test_support::TestData;
using test_support::WriteFile;
using test_support::WriteGzipFile;

// Every row's directory also holds these two well-formed inputs.
const char kGoodName[] = "good.fa";
// Fourteen bases. The rows pair it with kQuery or with the sequence of their own file, and record
// "a" of kThree and the lower-case row spell the same bases, so changing it here means changing
// those too.
const std::string kGood = "ACGTACGTAAGGCT";
const char kQueryName[] = "query.fa";
// Thirteen bases that differ from kGood in two places: the fifth base is T instead of A, and one G
// of the pair GG is gone. An alignment of the two therefore needs both a mismatch and a gap.
const std::string kQuery = "ACGTTCGTAAGCT";

// The choice decides three things in the test body: the executable that runs, the place where its
// CIGAR is read, and whether the stricter check for unknown bases applies.
enum class Program { kCorvane, kWfaCompare };

// An input that a row adds to its run's directory. What `content` means depends on `kind`: the
// bytes themselves, the text before compression, or a path below the test data; a directory
// ignores it.
struct File {
  enum class Kind {
    kPlain,
    kGzip,
    kGzipCutInData,     // gzip, the last 12 bytes missing: 8 of trailer and 4 of data
    kGzipCutInTrailer,  // gzip, the last 4 bytes (the length field) missing
    kGzipBadCheck,      // gzip, one bit of the CRC flipped
    kDirectory,
    kTestData,  // a copy of the file below tests/data that `content` names
  };
  // Relative to the run's directory, which is how the row's arguments name the file as well.
  std::string name;
  std::string content;
  // The default lets a row describe a plain file with just a name and a content.
  Kind kind = Kind::kPlain;
};

// How a run must end: a status and the exact standard error ("{dir}" stands for the
// canonical path of the run's directory), and for an accepted input the two sequences the
// CIGAR it writes must align, target first.
struct Ending {
  // Zero marks an accepted input and leads the test on to the CIGAR; any other value makes it
  // check that no result was left and stop there.
  int status;
  // Compared in full, line feeds included. It is empty for accepted inputs, so even a harmless
  // warning on standard error fails such a row.
  std::string stderr_text;
  std::string target;
  std::string query;
};

// The two sequences stay empty because the test returns before it reads them when the expected
// status is not 0.
Ending Fails(int status, const std::string& stderr_text) {
  return {status, stderr_text, "", ""};
}

// The sequences are those the program should have aligned, not the file's text: "ACGTRYACGT" in a
// file is expected as "ACGTNNACGT", and a region or a reversed strand is given already cut or
// turned.
Ending Aligns(const std::string& target, const std::string& query) {
  return {0, "", target, query};
}

// One run of one program. A case that concerns both programs has two rows with the same name, so a
// name may appear once per program but no more; RowName tells the two apart.
struct Row {
  std::string name;
  Program program;
  std::vector<File> files;
  std::vector<std::string> args;
  Ending ending;
};

// Mixes the long and the short spelling of the input options. The output directory is relative, so
// the CIGAR lands in out/cigar.txt below the run's directory, where the test looks for it.
std::vector<std::string> Corvane(const std::string& first, const std::string& second = kGoodName) {
  return {"--first", first, "-s", second, "-o", "out"};
}

// The value is an element of its own in the argument list, so an empty string or one with a
// leading minus can be given as it stands. Both inputs are well-formed, which leaves the value as
// the only thing a run can refuse.
std::vector<std::string> CorvaneMaxCount(const std::string& value) {
  return {"--first", kGoodName, "-s", kQueryName, "-o", "out", "--max_count", value};
}

// Corvane(first, second) followed by `more` (region and strand options).
std::vector<std::string> CorvaneWith(const std::string& first, const std::string& second,
                                     const std::vector<std::string>& more) {
  // The extra options go after the complete basic command, so the files and the output directory
  // stay the same as in the rows without them.
  std::vector<std::string> args = Corvane(first, second);
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// This program takes positional arguments: the two inputs, then the CIGAR file itself rather than
// a directory. The name must match the path the test reads back.
std::vector<std::string> Wfa(const std::string& first, const std::string& second = kGoodName) {
  return {first, second, "cigar.txt"};
}

// The message names the file as it was given on the command line, so unlike the corvane messages
// it needs no "{dir}". `which` must be "second" when the damaged file is the second argument.
std::string NoSequence(const std::string& file, const char* which = "first") {
  return "No sequence found in file: " + file + "\nFailed to read the " + which + " sequence.\n";
}

// Puts the whole sequence on one line, however long. Rows about line breaks inside a record spell
// out their text instead.
std::string Fasta(const std::string& name, const std::string& sequence) {
  return ">" + name + "\n" + sequence + "\n";
}

// Three records of lines of 8 bases, for the region options.
const char kThreeName[] = "three.fa";
// Record a has 14 bases, b has 20 and c has 8. The region b:3-1,8 is read as 3 to 18, both ends
// included, and gives the 16 bases GACCAGTTGACCAGTT across two line breaks; b:15-21 asks for one
// base more than b has.
const std::string kThree =
    ">a\nACGTACGT\nAAGGCT\n>b first of b\nTTGACCAG\nTTGACCAG\nTTGA\n>c\nGGGGCCCC\n";

// Walks the bases from the end and appends each complement, so ACGTTCGTAAGCT becomes
// AGCTTACGAACGT. It gives the reverse-strand row its expected query without using the program
// under test.
std::string ReverseComplementOf(const std::string& bases) {
  std::string result;
  for (auto it = bases.rbegin(); it != bases.rend(); ++it) {
    // The last branch stands for T, so the input must hold upper-case A, C, G and T only; an N
    // would silently come out as A.
    result += *it == 'A' ? 'T' : *it == 'C' ? 'G' : *it == 'G' ? 'C' : 'A';
  }
  return result;
}

// Well-formed before it is compressed, so a run that refuses one of the damaged copies can only be
// objecting to the damage.
const std::string kLongFasta = Fasta("long", std::string(400, 'A') + std::string(400, 'C'));
// Ten million characters, used once as a record name and once as a sequence line. With a U
// appended to the sequence, the expected message names position 10000001, which shows that the
// line was read to its end and counted without wrapping.
const std::string kLongLine(10000000, 'G');
// The first bytes of an executable, with a '>' and a line feed among them.
const char kElfBytes[] =
    "\x7f"
    "ELF\x02\x01\x01\0\0\0>\0\x01\0\0\0\n\x10\x10@";
// The length is passed explicitly because the bytes contain NULs: built from the pointer alone,
// the string would stop after 7 of its 20 bytes, before the '>'. The minus 1 drops the terminator
// that the literal adds.
const std::string kElfStart(kElfBytes, sizeof kElfBytes - 1);

// The table behind BadInput. It is built on the first call and then kept. Its rows use the string
// constants defined above it, which are initialised in order of definition, so they must stay
// ahead of the instantiation at the end.
const std::vector<Row>& Rows() {
  using Kind = File::Kind;
  // Both programs get a row wherever a case applies to both, next to each other, because their
  // answers often differ: corvane refuses a header without bases, for example, while wfa_compare_2
  // aligns an empty sequence.
  static const std::vector<Row> rows = {
      {"EmptyFile",
       Program::kCorvane,
       {{"empty.fa", ""}},
       Corvane("empty.fa"),
       Fails(2, "{dir}/empty.fa: expected exactly one sequence record, found 0\n")},
      {"EmptyFile",
       Program::kWfaCompare,
       {{"empty.fa", ""}},
       Wfa("empty.fa"),
       Fails(1, NoSequence("empty.fa"))},
      {"HeaderOnly",
       Program::kCorvane,
       {{"header.fa", ">only\n"}},
       Corvane("header.fa"),
       Fails(2, "{dir}/header.fa: expected exactly one sequence record, found 0\n")},
      // wfa_compare takes a header without sequence lines as an empty sequence.
      {"HeaderOnly",
       Program::kWfaCompare,
       {{"header.fa", ">only\n"}},
       Wfa("header.fa"),
       Aligns("", kGood)},
      {"TwoRecords",
       Program::kCorvane,
       {{"two.fa", ">x\nACGT\n>y\nACGT\n"}},
       Corvane("two.fa"),
       Fails(2, "{dir}/two.fa: expected exactly one sequence record, found 2\n")},
      // wfa_compare aligns the first record of a file only.
      {"TwoRecords",
       Program::kWfaCompare,
       {{"two.fa", ">x\nACGA\n>y\nACGT\n"}},
       Wfa("two.fa"),
       Aligns("ACGA", kGood)},
      // A quality shorter than its sequence is a record cut off: refused, never aligned.
      {"FastqShortQuality",
       Program::kCorvane,
       {{"short.fq", "@r\nACGTACGT\n+\nIII\n"}},
       Corvane("short.fq"),
       Fails(2,
             "{dir}/short.fq: record \"r\": quality of 3 characters for a sequence of 8 "
             "(incomplete FASTQ record)\n")},
      {"FastqCutAfterSequence",
       Program::kCorvane,
       {{"cut.fq", "@r\nACGTACGT\n"}},
       Corvane("cut.fq"),
       Fails(2,
             "{dir}/cut.fq: record \"r\": quality of 0 characters for a sequence of 8 "
             "(incomplete FASTQ record)\n")},
      {"FastqShortQuality",
       Program::kWfaCompare,
       {{"short.fq", "@r\nACGTACGT\n+\nIII\n"}},
       Wfa("short.fq"),
       Fails(1, NoSequence("short.fq"))},
      {"GzipCutInData",
       Program::kCorvane,
       {{"cut.fa.gz", kLongFasta, Kind::kGzipCutInData}},
       Corvane("cut.fa.gz"),
       Fails(2, "{dir}/cut.fa.gz: read error: unexpected end of file\n")},
      {"GzipCutInData",
       Program::kWfaCompare,
       {{"cut.fa.gz", kLongFasta, Kind::kGzipCutInData}},
       Wfa("cut.fa.gz"),
       Fails(1, NoSequence("cut.fa.gz"))},
      // All the data decompresses; only the length at the very end is missing.
      {"GzipCutInTrailer",
       Program::kCorvane,
       {{"cut.fa.gz", kLongFasta, Kind::kGzipCutInTrailer}},
       Corvane(kGoodName, "cut.fa.gz"),
       Fails(2, "{dir}/cut.fa.gz: read error: unexpected end of file\n")},
      {"GzipCutInTrailer",
       Program::kWfaCompare,
       {{"cut.fa.gz", kLongFasta, Kind::kGzipCutInTrailer}},
       Wfa(kGoodName, "cut.fa.gz"),
       Fails(1, NoSequence("cut.fa.gz", "second"))},
      // A tandem-repeat array cut short where its compressed input ends just as zlib's
      // output buffer fills: there gzread alone reports a clean end of the data.
      {"GzipCutAtFullBuffer",
       Program::kCorvane,
       {{"repeat.fa.gz", "bad_input/repeat_cut.fa.gz", Kind::kTestData}},
       Corvane("repeat.fa.gz"),
       Fails(2, "{dir}/repeat.fa.gz: read error: unexpected end of file\n")},
      {"GzipCutAtFullBuffer",
       Program::kWfaCompare,
       {{"repeat.fa.gz", "bad_input/repeat_cut.fa.gz", Kind::kTestData}},
       Wfa("repeat.fa.gz"),
       Fails(1, NoSequence("repeat.fa.gz"))},
      {"GzipBadCheck",
       Program::kCorvane,
       {{"crc.fa.gz", kLongFasta, Kind::kGzipBadCheck}},
       Corvane("crc.fa.gz"),
       Fails(2, "{dir}/crc.fa.gz: read error: incorrect data check\n")},
      {"GzipBadCheck",
       Program::kWfaCompare,
       {{"crc.fa.gz", kLongFasta, Kind::kGzipBadCheck}},
       Wfa("crc.fa.gz"),
       Fails(1, NoSequence("crc.fa.gz"))},
      {"GzipOfText",
       Program::kCorvane,
       {{"text.fa.gz", "hello world\nthis is text\n", Kind::kGzip}},
       Corvane("text.fa.gz"),
       Fails(2, "{dir}/text.fa.gz: not a FASTA file: a record starts with 'h' instead of '>'\n")},
      {"GzipOfText",
       Program::kWfaCompare,
       {{"text.fa.gz", "hello world\nthis is text\n", Kind::kGzip}},
       Wfa("text.fa.gz"),
       Fails(1, NoSequence("text.fa.gz"))},
      {"BinaryJunk",
       Program::kCorvane,
       {{"elf.fa", kElfStart}},
       Corvane("elf.fa"),
       Fails(2, "{dir}/elf.fa: not a FASTA file: a record starts with '\\x7F' instead of '>'\n")},
      // wfa_compare skips to the first '>' and checks no character of the sequence.
      {"BinaryJunk",
       Program::kWfaCompare,
       {{"elf.fa", kElfStart}},
       Wfa("elf.fa"),
       Aligns("\x10\x10@", kGood)},
      {"NInsideRecord",
       Program::kCorvane,
       {{"n.fa", Fasta("n", "ACGTNACGT")}},
       Corvane("n.fa"),
       Aligns("ACGTNACGT", kGood)},
      {"NInsideRecord",
       Program::kWfaCompare,
       {{"n.fa", Fasta("n", "ACGTNACGT")}},
       Wfa("n.fa"),
       Aligns("ACGTNACGT", kGood)},
      {"IupacInsideRecord",
       Program::kCorvane,
       {{"r.fa", Fasta("r", "ACGTACGTRYACGT")}},
       Corvane("r.fa"),
       Aligns("ACGTACGTNNACGT", kGood)},
      {"IupacInsideRecord",
       Program::kWfaCompare,
       {{"r.fa", Fasta("r", "ACGTACGTRYACGT")}},
       Wfa("r.fa"),
       Aligns("ACGTACGTNNACGT", kGood)},
      // A file whose end was zero-filled, as after a crash during writing.
      {"ZeroFilledTail",
       Program::kCorvane,
       {{"zeros.fa", Fasta("z", "ACGTACGT") + std::string(100, '\0')}},
       Corvane("zeros.fa"),
       Fails(2, "{dir}/zeros.fa: record \"z\": invalid character '\\x00' at position 9\n")},
      {"ZeroFilledTail",
       Program::kWfaCompare,
       {{"zeros.fa", Fasta("z", "ACGTACGT") + std::string(100, '\0')}},
       Wfa("zeros.fa"),
       Fails(1,
             "NUL byte in the sequence of file: zeros.fa\nFailed to read the first sequence.\n")},
      {"LowerCaseOnly",
       Program::kCorvane,
       {{"lower.fa", Fasta("l", "acgtacgtaaggct")}},
       Corvane("lower.fa", kQueryName),
       Aligns(kGood, kQuery)},
      // wfa_compare keeps the case, so every lower-case letter differs from its upper case.
      {"LowerCaseOnly",
       Program::kWfaCompare,
       {{"lower.fa", Fasta("l", "acgtacgtaaggct")}},
       Wfa("lower.fa", kQueryName),
       Aligns("acgtacgtaaggct", kQuery)},
      {"WindowsLineEnds",
       Program::kCorvane,
       {{"crlf.fa", ">a x\r\nACGTAC\r\nGTAAGG\r\n"}},
       Corvane("crlf.fa"),
       Aligns("ACGTACGTAAGG", kGood)},
      {"WindowsLineEnds",
       Program::kWfaCompare,
       {{"crlf.fa", ">a x\r\nACGTAC\r\nGTAAGG\r\n"}},
       Wfa("crlf.fa"),
       Aligns("ACGTACGTAAGG", kGood)},
      {"MissingFile",
       Program::kCorvane,
       {},
       Corvane("missing.fa"),
       Fails(2, "--first: cannot open 'missing.fa': No such file or directory\n")},
      {"MissingFile",
       Program::kWfaCompare,
       {},
       Wfa("missing.fa"),
       Fails(1, "Could not open file: missing.fa\nFailed to read the first sequence.\n")},
      {"DirectoryAsInput",
       Program::kCorvane,
       {{"adir", "", Kind::kDirectory}},
       Corvane("adir"),
       Fails(2, "--first: 'adir' is a directory, not a sequence file\n")},
      {"DirectoryAsInput",
       Program::kWfaCompare,
       {{"adir", "", Kind::kDirectory}},
       Wfa("adir"),
       Fails(1, NoSequence("adir"))},
      {"OutputPathIsAFile",
       Program::kCorvane,
       {{"out", "x"}},
       Corvane(kGoodName),
       Fails(2, "--output-dir: 'out' exists and is not a directory\n")},
      {"OutputPathIsAFile",
       Program::kWfaCompare,
       {{"file", "x"}},
       {kGoodName, kGoodName, "file/cigar.txt"},
       Fails(1, "Could not open output file: file/cigar.txt\n")},
      {"OutputOnFullDevice",
       Program::kWfaCompare,
       {},
       {kGoodName, kQueryName, "/dev/full"},
       Fails(1, "Could not write output file: /dev/full\n")},
      {"LongHeaderLine",
       Program::kCorvane,
       {{"long.fa", Fasta(kLongLine, "ACGTACGTAAGG")}},
       Corvane("long.fa"),
       Aligns("ACGTACGTAAGG", kGood)},
      {"LongHeaderLine",
       Program::kWfaCompare,
       {{"long.fa", Fasta(kLongLine, "ACGTACGTAAGG")}},
       Wfa("long.fa"),
       Aligns("ACGTACGTAAGG", kGood)},
      {"LongSequenceLine",
       Program::kCorvane,
       {{"long.fa", Fasta("g", kLongLine + "U")}},
       Corvane("long.fa"),
       Fails(2, "{dir}/long.fa: record \"g\": invalid character 'U' at position " +
                    std::to_string(kLongLine.size() + 1) + "\n")},
      // A bound of 0 or less finds no anchor; the alignment still covers both sequences.
      {"MaxCountZero", Program::kCorvane, {}, CorvaneMaxCount("0"), Aligns(kGood, kQuery)},
      {"MaxCountNegative", Program::kCorvane, {}, CorvaneMaxCount("-1"), Aligns(kGood, kQuery)},
      {"MaxCountTrailingText", Program::kCorvane, {}, CorvaneMaxCount("7x"), Aligns(kGood, kQuery)},
      {"MaxCountAboveInt32",
       Program::kCorvane,
       {},
       CorvaneMaxCount("2147483648"),
       Fails(2, "--max_count: '2147483648' is outside the range of a 32-bit integer\n")},
      {"MaxCountBelowInt32",
       Program::kCorvane,
       {},
       CorvaneMaxCount("-2147483649"),
       Fails(2, "--max_count: '-2147483649' is outside the range of a 32-bit integer\n")},
      {"MaxCountEmpty",
       Program::kCorvane,
       {},
       CorvaneMaxCount(""),
       Fails(1, "Incorrect parameters\nmax_count missing\n")},
      {"MaxCountNotANumber",
       Program::kCorvane,
       {},
       CorvaneMaxCount("x7"),
       Fails(2, "--max_count: 'x7' is not a number\n")},
      {"RegionOfARecord",
       Program::kCorvane,
       {{kThreeName, kThree}},
       CorvaneWith(kThreeName, kQueryName, {"--first-region", "a"}),
       Aligns("ACGTACGTAAGGCT", kQuery)},
      {"RegionRange",
       Program::kCorvane,
       {{kThreeName, kThree}},
       CorvaneWith(kGoodName, kThreeName, {"--second-region", "b:3-1,8"}),
       Aligns(kGood, "GACCAGTTGACCAGTT")},
      {"RegionUnknownRecord",
       Program::kCorvane,
       {{kThreeName, kThree}},
       CorvaneWith(kThreeName, kGoodName, {"--first-region", "chr9:1-5"}),
       Fails(2, "--first-region: {dir}/three.fa: no record named 'chr9'\n")},
      // The record's name ends at the first blank of its header line.
      {"RegionNameWithDescription",
       Program::kCorvane,
       {{kThreeName, kThree}},
       CorvaneWith(kThreeName, kGoodName, {"--first-region", "b first"}),
       Fails(2, "--first-region: {dir}/three.fa: no record named 'b first'\n")},
      {"RegionOutsideRecord",
       Program::kCorvane,
       {{kThreeName, kThree}},
       CorvaneWith(kGoodName, kThreeName, {"--second-region", "b:15-21"}),
       Fails(2,
             "--second-region: {dir}/three.fa: region 'b:15-21' ends past record 'b' of 20 "
             "bases\n")},
      {"RegionMalformed",
       Program::kCorvane,
       {{kThreeName, kThree}},
       CorvaneWith(kThreeName, kGoodName, {"--first-region", "b:9-5"}),
       Fails(2, "--first-region: 'b:9-5': the end is before the start\n")},
      {"RegionStartZero",
       Program::kCorvane,
       {{kThreeName, kThree}},
       CorvaneWith(kGoodName, kThreeName, {"--second-region", "b:0-5"}),
       Fails(2, "--second-region: 'b:0-5': positions start at 1\n")},
      {"RegionOnFastq",
       Program::kCorvane,
       {{"reads.fq", "@r\nACGTACGT\n+\nIIIIIIII\n"}},
       CorvaneWith("reads.fq", kGoodName, {"--first-region", "r"}),
       Fails(2,
             "--first-region: {dir}/reads.fq: a region can only be read from a FASTA file, "
             "not FASTQ\n")},
      {"RegionOnGzip",
       Program::kCorvane,
       {{"three.fa.gz", kThree, Kind::kGzip}},
       CorvaneWith("three.fa.gz", kGoodName, {"--first-region", "a"}),
       Fails(2,
             "--first-region: {dir}/three.fa.gz: a region needs a plain or bgzip-compressed "
             "file, and this one is compressed with gzip: recompress it with bgzip (or "
             "decompress it)\n")},
      {"RegionWithInvalidCharacter",
       Program::kCorvane,
       {{"u.fa", ">a\nACGTACGT\nACUT\n"}},
       CorvaneWith("u.fa", kGoodName, {"--first-region", "a:2-12"}),
       Fails(2,
             "--first-region: {dir}/u.fa: record \"a\": invalid character 'U' at position "
             "11\n")},
      // A region's ambiguity codes become N like a whole file's.
      {"RegionWithAmbiguityCodes",
       Program::kCorvane,
       {{"n.fa", ">a\nACGTACGT\nACnTyG\n"}},
       CorvaneWith("n.fa", kGoodName, {"--first-region", "a:2-13"}),
       Aligns("CGTACGTACNTN", kGood)},
      {"OtherLetterAmongAmbiguityCodes",
       Program::kCorvane,
       {{"e.fa", Fasta("e", "ACGTNNRYacgtE")}},
       Corvane("e.fa"),
       Fails(2, "{dir}/e.fa: record \"e\": invalid character 'E' at position 13\n")},
      {"SecondStrandReverse",
       Program::kCorvane,
       {},
       CorvaneWith(kGoodName, kQueryName, {"--second-strand", "reverse"}),
       Aligns(kGood, ReverseComplementOf(kQuery))},
      {"SecondStrandBadValue",
       Program::kCorvane,
       {},
       CorvaneWith(kGoodName, kQueryName, {"--second-strand", "backward"}),
       Fails(2, "--second-strand: 'backward' is neither forward nor reverse\n")},
  };
  return rows;
}

// `content` gzip-compressed, then damaged as `kind` says.
std::string DamagedGzip(const fs::path& scratch, const std::string& content, File::Kind kind) {
  // The compression goes through a real file, since the damage is counted from the end of the
  // finished gzip bytes: the last 8 are the CRC and then the length of the data, 4 bytes each.
  WriteGzipFile(scratch, content);
  std::string bytes = ReadFile(scratch);
  // The scratch file lies in the run's directory, so it has to go before the program starts there.
  fs::remove(scratch);
  switch (kind) {
    case File::Kind::kGzipCutInData:
      // Cannot wrap below zero: a gzip file has a header of at least 10 bytes and a trailer of 8.
      bytes.resize(bytes.size() - 12);
      break;
    case File::Kind::kGzipCutInTrailer:
      bytes.resize(bytes.size() - 4);
      break;
    case File::Kind::kGzipBadCheck:
      // Flipping a bit with exclusive or changes the byte whatever its value. The data and the
      // length stay intact, so the checksum is the only thing left to disagree.
      bytes[bytes.size() - 8] ^= 1;  // first byte of the CRC
      break;
    default:
      break;
  }
  return bytes;
}

// Makes one of the row's inputs below `dir`. It runs before the program does, since the program
// finds these files by their relative names.
void Create(const fs::path& dir, const File& file) {
  const fs::path path = dir / file.name;
  switch (file.kind) {
    case File::Kind::kPlain:
      WriteFile(path, file.content);
      break;
    case File::Kind::kGzip:
      WriteGzipFile(path, file.content);
      break;
    case File::Kind::kDirectory:
      fs::create_directories(path);
      break;
    case File::Kind::kTestData:
      // Throws if the source is missing or the target already exists, so a lost data file ends the
      // test here instead of passing for a refused input.
      fs::copy_file(TestData(file.content), path);
      break;
    // The three damaged kinds come here and DamagedGzip tells them apart. A new kind without a
    // case of its own would land here too and be written as an intact gzip file.
    default:
      WriteFile(path, DamagedGzip(dir / "scratch.gz", file.content, file.kind));
      break;
  }
}

// Turns "{dir}/empty.fa: ..." into the message with the real path. The path is made canonical
// because a temporary directory may be reached through a symbolic link, and the expected messages
// hold the resolved name.
std::string Expanded(const std::string& text, const fs::path& dir) {
  std::string result = text;
  const std::string marker = "{dir}";
  // Each search resumes where the last replacement began, so a text may hold the marker several
  // times; the loop ends because the inserted path is not expected to contain the marker itself.
  for (size_t at = result.find(marker); at != std::string::npos; at = result.find(marker, at))
    result.replace(at, marker.size(), fs::canonical(dir).string());
  return result;
}

// Files anywhere below `dir` that a run leaves as its result: CIGAR files and the reports
// of the rare segments.
std::vector<std::string> ResultFiles(const fs::path& dir) {
  // Holds paths relative to `dir`, so a failed comparison shows which files were left over. Their
  // order is whatever the directory walk gives, which is enough for callers that compare with an
  // empty list.
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string relative = fs::relative(entry.path(), dir).string();
    const std::string name = entry.path().filename().string();
    // rfind with position 0 is a test for a prefix, so cigar.txt counts at any depth. Below
    // min_interval_finder only regular files count: a run that fails may leave empty directories
    // there without leaving a result.
    if (name.rfind("cigar", 0) == 0 || name == "shortest_matches.tsv" ||
        (entry.is_regular_file() && relative.find("min_interval_finder/") != std::string::npos))
      found.push_back(relative);
  }
  return found;
}

// These are the names of the built executables, not the suffixes that RowName puts into test
// names.
std::string ProgramName(Program program) {
  return program == Program::kCorvane ? "corvane" : "wfa_compare_2";
}

// Has no set-up of its own: each test makes its directory and inputs from its row, so rows share
// no files and can run in any order.
class BadInput : public testing::TestWithParam<Row> {};

// Prepares the directory, runs the program in it, then compares status, standard error and files
// left behind, in that order. The row's expected status, not the actual one, decides which files
// are checked, so a run that wrongly succeeds is still searched for results.
TEST_P(BadInput, EndsAsDocumented) {
  const Row& row = GetParam();
#ifndef CORVANE_HAVE_WFA_COMPARE
  // Skipping leaves the row visible in the test report, where dropping it from the table would
  // hide that half of the cases did not run.
  if (row.program == Program::kWfaCompare) GTEST_SKIP() << "wfa_compare is not built";
#endif
  TempDir dir;
  WriteFile(dir / kGoodName, Fasta("good", kGood));
  WriteFile(dir / kQueryName, Fasta("query", kQuery));
  // Comes after the two common inputs, which every row can name without listing them.
  for (const File& file : row.files) Create(dir.path(), file);

  const ProcessResult r = RunProcess(BuiltProgram(ProgramName(row.program)), row.args, dir.path());
  const Ending& ending = row.ending;
  // A wrong status does not stop the test, so the report also shows the message the program
  // printed, which usually explains it.
  EXPECT_EQ(r.exit_code, ending.status);
  EXPECT_EQ(r.stderr_text, Expanded(ending.stderr_text, dir.path()));
  if (ending.status != 0) {
    EXPECT_EQ(ResultFiles(dir.path()), std::vector<std::string>{});
    return;
  }
  // Follows from the arguments: Corvane() names a directory, Wfa() the file itself.
  const fs::path cigar_file =
      row.program == Program::kCorvane ? dir / "out/cigar.txt" : dir / "cigar.txt";
  // Stops the test here if there is no file, since the checks below read it.
  ASSERT_TRUE(fs::exists(cigar_file));
  // The helper returns a description of what is wrong, empty when the CIGAR fits, so a failure
  // prints the reason. The target comes first, as the first input does on the command line.
  EXPECT_EQ(CigarProblem(ReadFile(cigar_file), ending.target, ending.query), "");
  // corvane never matches an unknown base; WFA2-lib compares bytes, so N equals N there.
  if (row.program == Program::kCorvane) {
    // An additional check for corvane, on top of the plain one: an N may not count as a match,
    // even opposite another N.
    EXPECT_EQ(CigarProblemWithUnknownN(ReadFile(cigar_file), ending.target, ending.query), "");
  }
}

// GoogleTest wants names that are unique within the suite and made of letters, digits and
// underscores. The suffix keeps the two EmptyFile rows apart as EmptyFile_corvane and
// EmptyFile_wfa.
std::string RowName(const testing::TestParamInfo<Row>& info) {
  return info.param.name + (info.param.program == Program::kCorvane ? "_corvane" : "_wfa");
}

INSTANTIATE_TEST_SUITE_P(Rows, BadInput, testing::ValuesIn(Rows()), RowName);

// Root reads any file whatever its permissions, so the case only exists for other users.
TEST(BadInputEnvironment, UnreadableFile) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root, which can read a file of mode 000";
  TempDir dir;
  WriteFile(dir / kGoodName, Fasta("good", kGood));
  WriteFile(dir / "locked.fa", Fasta("locked", kGood));
  // Taken away only after writing, and replaced as a whole, so not even the owner may read the
  // file.
  fs::permissions(dir / "locked.fa", fs::perms::none);

  const ProcessResult corvane =
      RunProcess(BuiltProgram("corvane"), Corvane("locked.fa"), dir.path());
  EXPECT_EQ(corvane.exit_code, 2);
  EXPECT_EQ(corvane.stderr_text, "--first: cannot read 'locked.fa': Permission denied\n");
#ifdef CORVANE_HAVE_WFA_COMPARE
  // Runs on the same locked file in the same directory; only the status and the wording differ
  // from corvane's.
  const ProcessResult wfa = RunProcess(BuiltProgram("wfa_compare_2"), Wfa("locked.fa"), dir.path());
  EXPECT_EQ(wfa.exit_code, 1);
  EXPECT_EQ(wfa.stderr_text,
            "Could not open file: locked.fa\nFailed to read the first sequence.\n");
#endif
  // One search covers both programs, because they ran in the same directory.
  EXPECT_EQ(ResultFiles(dir.path()), std::vector<std::string>{});
}

TEST(BadInputEnvironment, OutputDirectoryOnAFullFileSystem) {
  TempDir dir;
  // Declared after `dir`, so it is destroyed before it: the mount point lies inside the directory
  // and must not outlive it.
  const SmallFileSystem small(dir / "small");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root and mount rights)";
  // The per-position report of 20000-base sequences alone outgrows 64 KiB.
  const std::string target = RandomBases(20000, 1);
  // The target with five bases inserted after position 9000, so 20005 bases in all. The pair is
  // valid and easy to align, which leaves the lack of space as the reason to fail.
  const std::string query = target.substr(0, 9000) + "ACGTT" + target.substr(9000);
  // The inputs stay outside the small file system, so they take none of its space.
  WriteFile(dir / "target.fa", Fasta("target", target));
  WriteFile(dir / "query.fa", Fasta("query", query));

  const ProcessResult r =
      RunProcess(BuiltProgram("corvane"),
                 {"--first", "target.fa", "-s", "query.fa", "-o", "small/out"}, dir.path());
  EXPECT_EQ(r.exit_code, 2);
  // Only the start and the end of the message are fixed; which output file is the first not to fit
  // is left open.
  EXPECT_EQ(r.stderr_text.rfind("cannot write output file small/out/", 0), 0u) << r.stderr_text;
  const std::string suffix = ": No space left on device\n";
  // The size is compared first because the subtraction is unsigned: for a message shorter than the
  // suffix it would wrap around, and compare would throw instead of reporting a mismatch.
  EXPECT_TRUE(r.stderr_text.size() > suffix.size() &&
              r.stderr_text.compare(r.stderr_text.size() - suffix.size(), suffix.size(), suffix) ==
                  0)
      << r.stderr_text;
  // Files written before the space ran out count as well: a failed run may leave neither a partial
  // CIGAR nor a partial report.
  EXPECT_EQ(ResultFiles(dir / "small"), std::vector<std::string>{});
}

}  // namespace
