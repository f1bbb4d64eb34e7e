// The three wfa_compare programs run end to end on small files, every CIGAR they write
// replayed against its inputs by the independent checker.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/cigar_check.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::CigarProblem;
using test_support::ProcessResult;
using test_support::ReadFile;
using test_support::RunProcess;
using test_support::TempDir;

// Runs the programs named here as child processes and checks what a user would see: exit status,
// both output streams and the CIGAR file. Two tests are driven by tables. The first sends each
// input layout through each program and expects an exact CIGAR; the second expects exact messages
// for failing runs, with placeholders for paths that are known only at run time. The third test
// makes up sequences and layouts from a fixed seed and, having no preset answer, asks only that
// the CIGAR replays. Each run gets its own temporary directory, so no output can be left over from
// an earlier one.
const char* const kPrograms[] = {"wfa_compare_50", "wfa_compare_2", "wfa_compare_10"};

// ---------------------------------------------------------------------------------------
// End to end through the built programs.

// One input file of a case: its name, its bytes, and whether they are stored gzip-compressed.
struct InputFile {
  // The name need not fit the content: some cases store gzip data under a plain name or plain text
  // under .gz. In the failure table an empty name means that the file is not created.
  std::string name;
  // Written unchanged when gzip is false, which is how already compressed and then damaged bytes
  // reach the disk.
  std::string content;
  bool gzip = false;
};

// Only the flag selects the writer; the extension plays no part. The returned path is what the
// tests pass to the program and expect back in its messages.
fs::path Write(const TempDir& dir, const InputFile& file) {
  const fs::path path = dir / file.name;
  if (file.gzip)
    test_support::WriteGzipFile(path, file.content);
  else
    test_support::WriteFile(path, file.content);
  return path;
}

// Goes through a file to get the compressed bytes into memory, where the failure test can cut or
// alter them.
std::string Gzipped(const std::string& content) {
  TempDir dir;
  test_support::WriteGzipFile(dir / "x.gz", content);
  return ReadFile(dir / "x.gz");
}

// The whole standard output of a successful run. The lengths are those of the sequences as read,
// so headers, line ends and quality strings do not count.
std::string StandardStdout(const fs::path& first, size_t len1, const fs::path& second, size_t len2,
                           const fs::path& output) {
  return "Read sequence from " + first.string() + ", length: " + std::to_string(len1) +
         "\nRead sequence from " + second.string() + ", length: " + std::to_string(len2) +
         "\nStarting alignment...\nAlignment completed.\nCIGAR written to file: " +
         output.string() + "\n";
}

// One successful run. The sequences are stated apart from the files, so that the expected lengths
// and the replay do not depend on any parsing done by the test.
struct AlignCase {
  const char* name;
  InputFile first;
  InputFile second;
  std::string first_sequence;  // what the program must read from each file
  std::string second_sequence;
  std::string cigar;
  // Appended after the three regular arguments; the default lets the other rows leave it out.
  std::vector<std::string> extra_args = {};
};

TEST(WfaCompareEndToEnd, AlignsTheFirstRecordsAsRead) {
  const std::string hundred = [] {
    std::string s;
    for (int i = 0; i < 25; ++i) s += "ACGT";
    return s;
  }();
  const AlignCase cases[] = {
      {"identical sequences of length 100",
       {"a.fa", ">a\n" + hundred + "\n"},
       {"b.fa", ">b\n" + hundred + "\n"},
       hundred,
       hundred,
       "100M"},
      {"one substitution in the middle of 21",
       {"a.fa", ">a\nACGTTGCAACGTTGCAACGTA\n"},
       {"b.fa", ">b\nACGTTGCAACTTTGCAACGTA\n"},
       "ACGTTGCAACGTTGCAACGTA",
       "ACGTTGCAACTTTGCAACGTA",
       "10M1X10M"},
      {"a character only in the first is D",
       {"a.fa", ">a\nACGTACGTAC\n"},
       {"b.fa", ">b\nACGTCGTAC\n"},
       "ACGTACGTAC",
       "ACGTCGTAC",
       "4M1D5M"},
      {"a character only in the second is I",
       {"a.fa", ">a\nACGTCGTAC\n"},
       {"b.fa", ">b\nACGTACGTAC\n"},
       "ACGTCGTAC",
       "ACGTACGTAC",
       "4M1I5M"},
      {"header without sequence against three",
       {"a.fa", ">a\n"},
       {"b.fa", ">b\nACG\n"},
       "",
       "ACG",
       "3I"},
      {"three against header without sequence",
       {"a.fa", ">a\nACG\n"},
       {"b.fa", ">b\n"},
       "ACG",
       "",
       "3D"},
      {"only the first of two records counts",
       {"a.fa", ">a some description\nACGT\nAC\n>b\nTTTTTT\n"},
       {"b.fa", ">c\nACGTAC\n"},
       "ACGTAC",
       "ACGTAC",
       "6M"},
      {"Windows line ends and blank lines",
       {"a.fa", ">a x\r\nACG\r\n\r\nTAC\r\n"},
       {"b.fa", ">b\nACGTAC\n"},
       "ACGTAC",
       "ACGTAC",
       "6M"},
      {"blank Windows line right after the header",
       {"a.fa", ">a\r\n\r\nACG\r\nTAC\r\n"},
       {"b.fa", ">b\r\nACGTAC\r\n"},
       "ACGTAC",
       "ACGTAC",
       "6M"},
      {"bytes before the first header",
       {"a.fa", "junk line\n\n>a\nACGTAC\n"},
       {"b.fa", ">b\nACGTAC\n"},
       "ACGTAC",
       "ACGTAC",
       "6M"},
      {"no line end after the last line",
       {"a.fa", ">a\nACG\nTAC"},
       {"b.fa", ">b\nACGTAC"},
       "ACGTAC",
       "ACGTAC",
       "6M"},
      {"case is kept and compared as read",
       {"a.fa", ">a\nacGTac\n"},
       {"b.fa", ">b\nACGTAC\n"},
       "acGTac",
       "ACGTAC",
       "2X2M2X"},
      {"gzip under a plain name",
       {"a.fa", ">a\nACGTAC\n", true},
       {"b.txt", ">b\nACGTAC\n", true},
       "ACGTAC",
       "ACGTAC",
       "6M"},
      {"plain file named .gz",
       {"a.fa.gz", ">a\nACGTAC\n"},
       {"b.fq.gz", "@b\nACGTAC\n+\nIIIIII\n"},
       "ACGTAC",
       "ACGTAC",
       "6M"},
      {"FASTQ against FASTA",
       {"a.fq", "@a desc\nACGT\n+\nIIII\n"},
       {"b.fa", ">b\nACGT\n"},
       "ACGT",
       "ACGT",
       "4M"},
      {"FASTQ quality on two Windows lines",
       {"a.fq", "@a\r\nAC\r\nGT\r\n+a\r\nII\r\nII\r\n"},
       {"b.fq", "@b\nACGT\n+\n@III\n@b2\nTT\n+\nII\n"},
       "ACGT",
       "ACGT",
       "4M"},
      {"a fourth argument is ignored",
       {"a.fa", ">a\nACGT\n"},
       {"b.fa", ">b\nACGA\n"},
       "ACGT",
       "ACGA",
       "3M1X",
       {"extra"}},
  };
  for (const char* program : kPrograms) {
    for (const AlignCase& c : cases) {
      SCOPED_TRACE(std::string(program) + ": " + c.name);
      // Created inside the inner loop, so a cigar.txt written by the previous program or case
      // cannot satisfy the checks.
      TempDir dir;
      const fs::path first = Write(dir, c.first);
      const fs::path second = Write(dir, c.second);
      const fs::path output = dir / "cigar.txt";
      std::vector<std::string> args = {first.string(), second.string(), output.string()};
      args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
      const ProcessResult r = RunProcess(test_support::BuiltProgram(program), args, dir.path());

      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.stderr_text, "");
      EXPECT_EQ(r.stdout_text, StandardStdout(first, c.first_sequence.size(), second,
                                              c.second_sequence.size(), output));
      const std::string cigar = ReadFile(output);
      // The exact text fixes the operations chosen, and the replay below also confirms that the
      // expected CIGAR in the table fits its two sequences.
      EXPECT_EQ(cigar, c.cigar);
      EXPECT_EQ(CigarProblem(cigar, c.first_sequence, c.second_sequence), "");
    }
  }
}

// What a failing run leaves at the output path.
enum class OutputAfter { kAbsent, kEmpty, kUnchecked };

// One run with its expected outcome. Most rows fail, but the exit status is a field of its own
// because aligning two empty sequences ends with 0 and still writes to standard error.
struct FailureCase {
  const char* name;
  int arg_count;  // how many of first, second, output are passed
  InputFile first;
  InputFile second;
  // An absolute path is used as it stands, which lets a row name a device.
  std::string output;  // relative to the case directory, or an absolute path
  int expected_exit;
  // Expected texts; {program}, {first}, {second} and {output} stand for the paths used.
  std::string expected_stdout;
  std::string expected_stderr;
  // kUnchecked is for the device row, where the path exists before the run and says nothing about
  // what the program did.
  OutputAfter output_after;
};

std::string Expand(std::string text,
                   const std::vector<std::pair<std::string, std::string>>& names) {
  // The search resumes behind the inserted value, so a value that contains its own key cannot loop
  // forever. With {first} at offset 0 and the value "/t/x/a.fa", the next search starts at 9.
  for (const auto& [key, value] : names) {
    for (size_t at = text.find(key); at != std::string::npos;
         at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  }
  return text;
}

// Takes the generator by reference, so each call advances it and the order of calls decides the
// sequences. The standard leaves the algorithm of uniform_int_distribution open, so one seed may
// give other bases with another library; the tests compare with the generated strings and never
// with fixed ones.
std::string RandomBases(std::mt19937& random, size_t length) {
  static const char kBases[] = "ACGT";
  std::uniform_int_distribution<int> base(0, 3);
  std::string s(length, 'A');
  for (char& c : s) c = kBases[base(random)];
  return s;
}

TEST(WfaCompareEndToEnd, FailuresAreReportedWithTheirExitStatus) {
  std::mt19937 random(7);
  // Over two buffers of sequence, so that the part read before the damage is long.
  const std::string long_record = ">long\n" + RandomBases(random, 40000) + "\n";
  const std::string gzipped = Gzipped(long_record);
  const std::string truncated_midway = gzipped.substr(0, gzipped.size() / 2);
  // A gzip member ends in 8 bytes, the CRC-32 and then the uncompressed size, 4 bytes each.
  // Without them the compressed data is still complete, so only a reader that insists on the
  // trailer notices.
  const std::string without_trailer = gzipped.substr(0, gzipped.size() - 8);
  std::string bad_check = gzipped;
  // XOR with a nonzero value always changes the byte, so the stored check value is sure to be
  // wrong while the data before it stays intact.
  bad_check[bad_check.size() - 8] ^= 0x5a;  // first byte of the stored CRC-32

  const InputFile good_first{"a.fa", ">a\nACGT\n"};
  const InputFile good_second{"b.fa", ">b\nACGT\n"};
  const InputFile missing{"", ""};
  const std::string usage = "Usage: {program} <first_fasta> <second_fasta> <output_cigar_file>\n";
  // Printed as soon as the first file has been read, so it is also expected when the second one
  // fails. Both good files hold four bases.
  const std::string read_first = "Read sequence from {first}, length: 4\n";
  const std::string both_read = read_first + "Read sequence from {second}, length: 4\n";
  const std::string no_first =
      "No sequence found in file: {first}\nFailed to read the first sequence.\n";
  const std::string no_second =
      "No sequence found in file: {second}\nFailed to read the second sequence.\n";

  // The expected standard output shows how far a run gets. A bad output directory is reported
  // before "Starting alignment...", so the output is opened before the alignment. /dev/full can be
  // opened but refuses the data, so its error comes after "Alignment completed.". Input that
  // cannot be read in full must leave no output file, even if much of the sequence was readable.
  // Two empty sequences are no failure: the status is 0 and the file exists with no content.
  const FailureCase cases[] = {
      {"no arguments", 0, good_first, good_second, "out.txt", 1, "", usage, OutputAfter::kAbsent},
      {"two arguments", 2, good_first, good_second, "out.txt", 1, "", usage, OutputAfter::kAbsent},
      {"first file missing", 3, missing, good_second, "out.txt", 1, "",
       "Could not open file: {first}\nFailed to read the first sequence.\n", OutputAfter::kAbsent},
      {"second file missing", 3, good_first, missing, "out.txt", 1, read_first,
       "Could not open file: {second}\nFailed to read the second sequence.\n",
       OutputAfter::kAbsent},
      {"empty first file",
       3,
       {"a.fa", ""},
       good_second,
       "out.txt",
       1,
       "",
       no_first,
       OutputAfter::kAbsent},
      {"no header in the first file",
       3,
       {"a.fa", "ACGT\n"},
       good_second,
       "out.txt",
       1,
       "",
       no_first,
       OutputAfter::kAbsent},
      {"FASTQ quality shorter than its sequence",
       3,
       good_first,
       {"b.fq", "@b\nACGT\n+\nII\n"},
       "out.txt",
       1,
       read_first,
       no_second,
       OutputAfter::kAbsent},
      {"FASTQ quality longer than its sequence",
       3,
       good_first,
       {"b.fq", "@b\nACGT\n+\nIIIII\n"},
       "out.txt",
       1,
       read_first,
       no_second,
       OutputAfter::kAbsent},
      {"FASTQ ending at its plus sign",
       3,
       good_first,
       {"b.fq", "@b\nACGT\n+"},
       "out.txt",
       1,
       read_first,
       no_second,
       OutputAfter::kAbsent},
      {"gzip truncated midway",
       3,
       {"a.fa.gz", truncated_midway},
       good_second,
       "out.txt",
       1,
       "",
       no_first,
       OutputAfter::kAbsent},
      {"gzip missing its trailer",
       3,
       good_first,
       {"b.fa.gz", without_trailer},
       "out.txt",
       1,
       read_first,
       no_second,
       OutputAfter::kAbsent},
      {"gzip with a wrong check value",
       3,
       {"a.fa.gz", bad_check},
       good_second,
       "out.txt",
       1,
       "",
       no_first,
       OutputAfter::kAbsent},
      {"output directory missing", 3, good_first, good_second, "no/such/dir/out.txt", 1, both_read,
       "Could not open output file: {output}\n", OutputAfter::kAbsent},
      {"output device full", 3, good_first, good_second, "/dev/full", 1,
       both_read + "Starting alignment...\nAlignment completed.\n",
       "Could not write output file: {output}\n", OutputAfter::kUnchecked},
      {"two empty sequences",
       3,
       {"a.fa", ">a\n"},
       {"b.fa", ">b\n"},
       "out.txt",
       0,
       "Read sequence from {first}, length: 0\nRead sequence from {second}, length: 0\n"
       "Starting alignment...\nAlignment completed.\n",
       "CIGAR is empty.\n",
       OutputAfter::kEmpty},
  };
  const fs::path program = test_support::BuiltProgram("wfa_compare_50");
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The absent path lies in a directory that does exist, so the file itself is the only thing
    // missing.
    const fs::path first = c.first.name.empty() ? dir / "absent_first.fa" : Write(dir, c.first);
    const fs::path second = c.second.name.empty() ? dir / "absent_second.fa" : Write(dir, c.second);
    const fs::path output = fs::path(c.output).is_absolute() ? fs::path(c.output) : dir / c.output;
    const std::vector<std::string> all_args = {first.string(), second.string(), output.string()};
    // Passes the first arg_count paths: 2 gives both inputs without an output, 0 gives no
    // arguments at all.
    const ProcessResult r = RunProcess(
        program, std::vector<std::string>(all_args.begin(), all_args.begin() + c.arg_count),
        dir.path());

    // {program} stands for the full path the program was started with, which its usage line
    // repeats.
    const std::vector<std::pair<std::string, std::string>> names = {{"{program}", program.string()},
                                                                    {"{first}", first.string()},
                                                                    {"{second}", second.string()},
                                                                    {"{output}", output.string()}};
    EXPECT_EQ(r.exit_code, c.expected_exit);
    EXPECT_EQ(r.stdout_text, Expand(c.expected_stdout, names));
    EXPECT_EQ(r.stderr_text, Expand(c.expected_stderr, names));
    if (c.output_after == OutputAfter::kAbsent) {
      EXPECT_FALSE(fs::exists(output));
    }
    if (c.output_after == OutputAfter::kEmpty) {
      // Checked apart from the content, so that a file never created is told from an empty one.
      EXPECT_TRUE(fs::exists(output));
      EXPECT_EQ(ReadFile(output), "");
    }
  }
}

// A sequence with a few random substitutions, insertions and deletions.
std::string Mutated(std::mt19937& random, const std::string& sequence, int edits) {
  std::string s = sequence;
  // Erasing can use up a short sequence; the loop then ends early, since there is no position left
  // to draw. The result may therefore be empty.
  for (int e = 0; e < edits && !s.empty(); ++e) {
    // Drawn anew for each edit because insertions and erasures change the length.
    const size_t at = std::uniform_int_distribution<size_t>(0, s.size() - 1)(random);
    switch (random() % 3) {
      case 0:
        // Takes the next letter in the cycle A, C, G, T, so the base always changes: T has index
        // 3, and (3 + 1) % 4 = 0 gives A.
        s[at] = "ACGT"[(std::string("ACGT").find(s[at]) + 1) % 4];
        break;
      case 1:
        s.insert(at, RandomBases(random, 1 + random() % 8));
        break;
      default:
        // Erases 1 to 8 bases; erase stops at the end of the string, so a position near the end
        // removes fewer.
        s.erase(at, 1 + random() % 8);
    }
  }
  return s;
}

// `sequence` as one record, wrapped at `width`, with the chosen line end, as FASTA or FASTQ.
std::string AsRecord(const std::string& sequence, size_t width, const std::string& line_end,
                     bool fastq) {
  std::string text = std::string(fastq ? "@" : ">") + "r comment" + line_end;
  // width must be at least 1, or the loop would not advance. substr shortens the last piece: 5
  // bases at width 2 give lines of 2, 2 and 1.
  for (size_t at = 0; at < sequence.size(); at += width)
    text += sequence.substr(at, width) + line_end;
  // The quality string must be exactly as long as the sequence. It stays on one line even when the
  // sequence is wrapped, so the two parts may differ in their number of lines.
  if (fastq) text += "+" + line_end + std::string(sequence.size(), 'I') + line_end;
  return text;
}

// Random records in every supported layout: whatever the layout, the program must read back
// exactly the sequences written and produce a CIGAR valid for them.
TEST(WfaCompareEndToEnd, RandomLayoutsReadBackExactlyAndAlignValidly) {
  std::mt19937 random(2024);
  // Includes a single base, 60 and 61, and the lengths just below, at and just above 16384, where
  // errors by one in line or block handling would show.
  const size_t lengths[] = {1, 7, 60, 61, 500, 16383, 16384, 16385, 40000};
  int round = 0;
  for (const size_t length : lengths) {
    SCOPED_TRACE("length " + std::to_string(length));
    const std::string first_sequence = RandomBases(random, length);
    // The number of edits grows with the length: 1 for 500 bases, 1 + 16384 / 2000 = 9 for 16384
    // and 21 for 40000.
    const std::string second_sequence = Mutated(random, first_sequence, 1 + length / 2000);
    // Each call draws width, line end, format and compression afresh, so the two files of a round
    // usually differ in layout. The names carry no extension and give no hint of the format.
    auto layout = [&](const std::string& name, const std::string& sequence) {
      const size_t width = 1 + random() % 120;
      const std::string line_end = random() % 2 ? "\r\n" : "\n";
      const bool fastq = random() % 2;
      return InputFile{name, AsRecord(sequence, width, line_end, fastq), random() % 2 == 0};
    };
    // Rotates through the programs, so that each gets three of the nine lengths: the first takes
    // 1, 61 and 16384, the second 7, 500 and 16385, the third 60, 16383 and 40000.
    const char* program = kPrograms[round++ % 3];
    TempDir dir;
    const fs::path first = Write(dir, layout("first", first_sequence));
    const fs::path second = Write(dir, layout("second", second_sequence));
    const fs::path output = dir / "cigar.txt";
    const ProcessResult r = RunProcess(test_support::BuiltProgram(program),
                                       {first.string(), second.string(), output.string()});
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
    // The two lengths in this text are what shows that line ends, headers and quality characters
    // were kept out of the sequences.
    EXPECT_EQ(r.stdout_text,
              StandardStdout(first, first_sequence.size(), second, second_sequence.size(), output));
    EXPECT_EQ(CigarProblem(ReadFile(output), first_sequence, second_sequence), "");
  }
}

}  // namespace
