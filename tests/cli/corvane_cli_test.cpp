// The corvane program as users run it: options, exit statuses, messages and the files
// it creates, checked by running the real binary in a fresh directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/cigar_check.hpp"
#include "support/process.hpp"
#include "support/random_bases.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using test_support::BuiltProgram;
using test_support::CigarProblem;
using test_support::ProcessResult;
using test_support::ReadFile;
using test_support::RunProcess;
using test_support::TempDir;
using test_support::WriteFile;

namespace {

// Every test gets its own fixture object, and so its own directory with the two input files from
// SetUp. Run uses that directory as the working directory, which is why tests can pass plain names
// such as "a.fa" or "out" and then look for the results under dir. The runs inside one test share
// the directory, so a later run meets whatever an earlier one left there.
class CorvaneProgram : public testing::Test {
 protected:
  // The two records are 11 bases long and differ in one place, index 4 counted from zero (A
  // against T). Tests that list the directory or look for "Length 11" depend on exactly these two
  // files, so a change here reaches them too.
  void SetUp() override {
    WriteFile(dir / "a.fa", ">first\nACGTACGGTCA\n");
    WriteFile(dir / "b.fa", ">second\nACGTTCGGTCA\n");
  }
  // The status is returned, not checked, because many tests expect a failure. A test that goes on
  // to read output files should assert the exit code first.
  ProcessResult Run(const std::vector<std::string>& args) const {
    return RunProcess(BuiltProgram("corvane"), args, dir.path());
  }
  // Names directly inside the directory, files and subdirectories alike, without descending. They
  // are sorted because directory_iterator gives no fixed order and callers compare whole lists. A
  // directory that does not exist makes the iterator throw, which fails the test.
  std::vector<std::string> Entries(const fs::path& where) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(where)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // A final newline does not add an empty last line, so back() is the last real line of a log.
  // Empty text gives an empty vector, which callers must rule out before they index it.
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // A log or console line without its time and memory prefix.
  static std::string Unprefixed(const std::string& line) {
    // For example, "0:00:01 12Mb  INFO: x" becomes "INFO: x". A line without the prefix comes back
    // unchanged, so whole outputs can be passed through line by line.
    return std::regex_replace(line, std::regex(R"(^\d+:\d\d:\d\d [0-9.]+[MG]b  )"), "");
  }
  TempDir dir;
};

TEST_F(CorvaneProgram, NoOptionsIsACommandLineErrorThatCreatesNothing) {
  // All three required options are absent here, yet only the first name in byte order is reported:
  // "first" sorts before "output-dir" and "second".
  const ProcessResult r = Run({});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.stderr_text, "Incorrect parameters\nfirst missing\n");
  EXPECT_EQ(r.stdout_text, "");
  // The full listing is compared, so a stray log or directory under any name would fail the test,
  // not just one called "out".
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"a.fa", "b.fa"}));
}

TEST_F(CorvaneProgram, MissingRequiredOptionsAreNamedInByteOrder) {
  struct Case {
    std::vector<std::string> args;
    std::string second_line;
  };
  // An option counts as missing when it is absent, when its value is empty, and when it stands
  // last with no value after it. In the '-f' case the value "a.fa" is not a number either, which
  // alone would end with status 2, so that case also shows that missing options are reported
  // before values are converted.
  const std::vector<Case> cases = {
      {{"-s", "b.fa", "-o", "out"}, "first missing"},
      // '-f' is the letter of max_count, not of first.
      {{"-f", "a.fa", "-s", "b.fa", "-o", "out"}, "first missing"},
      {{"--first", "a.fa", "-s", "b.fa"}, "output-dir missing"},
      {{"--first", "a.fa", "-o", "out"}, "second missing"},
      {{"--first", "a.fa", "-s", "b.fa", "-o", "out", "--max_count", ""}, "max_count missing"},
      {{"--first", "a.fa", "-s", "b.fa", "--output-dir"}, "output-dir missing"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = Run(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.second_line;
    EXPECT_EQ(r.stderr_text, "Incorrect parameters\n" + c.second_line + "\n");
    // The cases share one directory, so this holds only as long as no case before it has created
    // "out" either.
    EXPECT_FALSE(fs::exists(dir / "out"));
  }
}

TEST_F(CorvaneProgram, MaxCountIsReadLikeTheStandardConversion) {
  struct Case {
    std::string value;
    int exit_code;
    std::string message;  // expected on standard error when the run fails
  };
  // Leading blanks and zeros, a sign and trailing text after the digits are accepted, while a
  // value that starts with no number is refused. The limits are tested at the edge: -2147483648 is
  // the smallest 32-bit integer, and 2147483648 is one more than the largest. The 20-digit value
  // does not fit in 64 bits either and must still give the range message, not a wrapped number.
  const std::vector<Case> cases = {
      {"0050", 0, ""},
      {"7x", 0, ""},
      {" -3", 0, ""},
      {"-2147483648", 0, ""},
      {"x7", 2, "--max_count: 'x7' is not a number\n"},
      {"a.fa", 2, "--max_count: 'a.fa' is not a number\n"},
      {"2147483648", 2, "--max_count: '2147483648' is outside the range of a 32-bit integer\n"},
      {"-99999999999999999999", 2,
       "--max_count: '-99999999999999999999' is outside the range of a 32-bit integer\n"},
  };
  for (const Case& c : cases) {
    // A bad value ends with status 2, unlike a missing option, which ends with 1. For the accepted
    // values the expected message is empty, so a warning on standard error would fail the case as
    // well.
    const ProcessResult r = Run({"--first", "a.fa", "-s", "b.fa", "-o", "out", "-f", c.value});
    EXPECT_EQ(r.exit_code, c.exit_code) << c.value << ": " << r.stderr_text;
    EXPECT_EQ(r.stderr_text, c.message) << c.value;
  }
}

TEST_F(CorvaneProgram, OutputDirectoryIsCreatedWithParentsAndLogStartsWithTimeAndCommandLine) {
  // Neither "deep" nor "deep/er" exists beforehand, so the program has to create the whole chain.
  const ProcessResult r = Run({"--first", "a.fa", "-s", "b.fa", "-o", "deep/er/out"});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  const fs::path out = dir / "deep/er/out";
  ASSERT_TRUE(fs::is_directory(out));
  EXPECT_TRUE(fs::exists(out / "version.txt"));

  const std::vector<std::string> log = Lines(ReadFile(out / "corvane.log"));
  // Guards the indexing below: the time line, the command line and the closing line must be three
  // separate lines.
  ASSERT_GE(log.size(), 3u);
  EXPECT_TRUE(std::regex_match(log[0], std::regex(R"(Time: .*\d\d:\d\d:\d\d.*)"))) << log[0];
  // Each argument is followed by a space, the last one included, hence the space at the end of the
  // expected text. Arguments appear as typed, with the short and long forms kept.
  EXPECT_EQ(log[1], BuiltProgram("corvane").string() + " --first a.fa -s b.fa -o deep/er/out ");
  // The two header lines belong to the log alone; the console must not show them.
  EXPECT_EQ(r.stdout_text.find("Time:"), std::string::npos);
  EXPECT_EQ(r.stdout_text.find("--first"), std::string::npos);

  const std::vector<std::string> console = Lines(r.stdout_text);
  // Calling back() on an empty vector is undefined, so the test has to stop here if nothing was
  // printed.
  ASSERT_FALSE(console.empty());
  EXPECT_EQ(Unprefixed(console.back()), "INFO: Thank you for using Corvane!");
  EXPECT_EQ(Unprefixed(log.back()), "INFO: Thank you for using Corvane!");
}

TEST_F(CorvaneProgram, InputPathsAreMadeCanonicalOutputDirectoryStaysRelative) {
  fs::create_directories(dir / "data");
  fs::create_symlink(dir / "a.fa", dir / "data/link.fa");
  // The first path combines a ".." step with a symbolic link, and both must be resolved: the
  // reported path is that of a.fa, not of data/link.fa.
  const ProcessResult r = Run({"--first", "data/../data/link.fa", "-s", "./b.fa", "-o", "out"});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  // The expected path goes through canonical as well, because the temporary directory may itself
  // be reached through a symbolic link.
  const std::string canonical_first = fs::canonical(dir / "a.fa").string();
  EXPECT_NE(r.stdout_text.find("Length 11, name first from \"" + canonical_first + "\"\n"),
            std::string::npos)
      << r.stdout_text;
  EXPECT_TRUE(fs::exists(dir / "out/corvane.log"));
}

TEST_F(CorvaneProgram, EarlierLogsMoveToNumberedBackups) {
  // Three runs leave two backups: the first run finds no log to move, and the log of the third
  // stays in place as corvane.log.
  for (int run = 0; run < 3; ++run) {
    ASSERT_EQ(Run({"--first", "a.fa", "-s", "b.fa", "-o", "out"}).exit_code, 0);
  }
  EXPECT_EQ(Entries(dir / "out/old_logs"), (std::vector<std::string>{"01.log", "02.log"}));
  // Searching backwards from position 0 can match only at the very start, so this is a "starts
  // with" check. An empty backup makes at(0) throw, which fails the test instead of reading past
  // the end.
  EXPECT_EQ(Lines(ReadFile(dir / "out/old_logs/01.log")).at(0).rfind("Time: ", 0), 0u);
}

TEST_F(CorvaneProgram, DebugChangesOnlyTheLogFile) {
  const ProcessResult plain = Run({"--first", "a.fa", "-s", "b.fa", "-o", "out"});
  // This log has to be read before the second run, which writes its own log to the same path. Both
  // runs use the same output directory so that the file names in their console lines agree.
  const std::string plain_log = ReadFile(dir / "out/corvane.log");
  const ProcessResult debug = Run({"--first", "a.fa", "-s", "b.fa", "-o", "out", "--debug"});
  ASSERT_EQ(plain.exit_code, 0);
  ASSERT_EQ(debug.exit_code, 0);
  // Time and memory use vary from run to run, so the lines can be compared only without their
  // prefixes.
  auto unprefixed_lines = [](const std::string& text) {
    std::vector<std::string> lines = Lines(text);
    for (std::string& line : lines) line = Unprefixed(line);
    return lines;
  };
  std::vector<std::string> plain_console = unprefixed_lines(plain.stdout_text);
  std::vector<std::string> debug_console = unprefixed_lines(debug.stdout_text);
  EXPECT_EQ(plain_console, debug_console);
  EXPECT_EQ(plain_log.find("DEBUG:"), std::string::npos);
  EXPECT_NE(ReadFile(dir / "out/corvane.log").find("DEBUG: Building suffix array...\n"),
            std::string::npos);
}

TEST_F(CorvaneProgram, BadPathsEndTheRunWithStatusTwo) {
  WriteFile(dir / "file", "x");
  fs::create_directories(dir / "folder");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The messages name the long option even where the short one was typed, as with -s and -o here.
  // In the last case the parent "file" is a regular file, so no directory can be created below it.
  const std::vector<Case> cases = {
      {{"--first", "missing.fa", "-s", "b.fa", "-o", "out"},
       "--first: cannot open 'missing.fa': No such file or directory\n"},
      {{"--first", "a.fa", "-s", "folder", "-o", "out"},
       "--second: 'folder' is a directory, not a sequence file\n"},
      {{"--first", "a.fa", "-s", "b.fa", "-o", "file"},
       "--output-dir: 'file' exists and is not a directory\n"},
      {{"--first", "a.fa", "-s", "b.fa", "-o", "file/sub"},
       "--output-dir: cannot create 'file/sub': Not a directory\n"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = Run(c.args);
    EXPECT_EQ(r.exit_code, 2) << c.message;
    EXPECT_EQ(r.stderr_text, c.message);
    EXPECT_EQ(r.stdout_text.find("Thank you"), std::string::npos);
  }
}

TEST_F(CorvaneProgram, MissingInputIsReportedAfterTheLogIsWritten) {
  const ProcessResult r = Run({"--first", "a.fa", "-s", "none.fa", "-o", "out"});
  EXPECT_EQ(r.exit_code, 2);
  // The log and version.txt exist although the run failed, which shows that the output directory
  // is set up before the inputs are opened. A failed run thus keeps a record of its reason, marked
  // "Run stopped:".
  const std::string log = ReadFile(dir / "out/corvane.log");
  EXPECT_EQ(log.rfind("Time: ", 0), 0u);
  EXPECT_NE(log.find("Run stopped: --second: cannot open 'none.fa'"), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(dir / "out/version.txt"));
}

TEST_F(CorvaneProgram, HelpAndVersionPrintAndCreateNothing) {
  // The first list spells out its type because the element type cannot be deduced from bare
  // braces; the other two then convert to it. The second case names an output directory but no
  // inputs: help must win over the check for missing options and must not create "out".
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-o", "out", "-h"}, {"--version"}}) {
    const ProcessResult r = Run(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.stderr_text, "");
    EXPECT_FALSE(fs::exists(dir / "out"));
  }
  const std::string help = Run({"--help"}).stdout_text;
  for (const char* option :
       {"--first", "-s, --second", "-o, --output-dir", "-f, --max_count", "default 50", "--debug",
        "--force_highfreq_search", "--max-memory", "cigar.txt"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  // regex_match has to cover the whole output, so the version must be the single line printed.
  EXPECT_TRUE(
      std::regex_match(Run({"--version"}).stdout_text, std::regex(R"(corvane \d+\.\d+\.\d+\n)")));
}

TEST_F(CorvaneProgram, UnknownOptionsAreWarnedAboutAndIgnored) {
  const ProcessResult r =
      Run({"--first", "a.fa", "-s", "b.fa", "-o", "out", "--max-count", "10", "stray"});
  EXPECT_EQ(r.exit_code, 0);
  // The known option is spelled --max_count, with an underscore. The comparison is exact, so
  // neither the "10" left behind by the unknown option nor "stray" may bring a warning of its own.
  EXPECT_EQ(r.stderr_text, "Warning: Unknown option --max-count (ignored; see --help)\n");
}

TEST_F(CorvaneProgram, InputFilesMustHoldExactlyOneRecord) {
  WriteFile(dir / "two.fa", ">x\nACGT\n>y\nACGT\n");
  WriteFile(dir / "none.fa", "");
  // Both sides of "exactly one" are tested: two records, and an empty file that holds none.
  for (const auto& [file, count] : {std::pair<std::string, int>{"two.fa", 2}, {"none.fa", 0}}) {
    const ProcessResult r = Run({"--first", file, "-s", "b.fa", "-o", "out"});
    EXPECT_EQ(r.exit_code, 2) << file;
    // The message starts with the canonical path of the file, not with the option name as the
    // errors for unusable paths do.
    EXPECT_EQ(r.stderr_text, fs::canonical(dir / file).string() +
                                 ": expected exactly one sequence record, found " +
                                 std::to_string(count) + "\n");
  }
}

// ---- Whole runs: the result files the program leaves ----

// A reproducible pseudo-random sequence.

TEST_F(CorvaneProgram, AWholeRunWritesEveryResultFileAndLogsEachExportInOrder) {
  // The example of the user guide: "C" occurs at 1 and 3 of ACACA and at 1 of ACA.
  WriteFile(dir / "first.fa", ">first\nACACA\n");
  WriteFile(dir / "second.fa", ">second\nACA\n");
  const ProcessResult r = Run({"--first", "first.fa", "-s", "second.fa", "-o", "out"});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_EQ(r.stderr_text, "");

  const fs::path out = dir / "out";
  // The list is exact, so a new output file, or a temporary one left behind, fails here until it
  // is added. It must stay in sorted order to match Entries.
  EXPECT_EQ(Entries(out),
            (std::vector<std::string>{"alignment.paf", "alignment.svg", "cigar.txt",
                                      "cigar_chained.txt", "cigar_polished.txt",
                                      "cigar_primary.txt", "cigar_recursive.txt", "corvane.log",
                                      "identity.bed", "large_indels.bed", "min_interval_finder",
                                      "shortest_matches.tsv", "summary.tsv", "version.txt"}));
  for (const char* name : {"cigar_primary.txt", "cigar_recursive.txt", "cigar.txt",
                           "cigar_chained.txt", "cigar_polished.txt"}) {
    // Any valid alignment of the two sequences passes, since the check is against the sequences
    // and not a fixed CIGAR. Text returned by CigarProblem becomes part of the failure message.
    EXPECT_EQ(CigarProblem(ReadFile(out / name), "ACACA", "ACA"), "")
        << name << ": " << ReadFile(out / name);
  }
  // One row is expected. A occurs 3 times in ACACA and 2 times in ACA, while C, AC, CA and ACA all
  // occur 2 times and 1 time. C is the shortest of those, which gives frequencies 2 and 1, length
  // 1 and the zero-based starts 1,3 and 1.
  EXPECT_EQ(ReadFile(out / "shortest_matches.tsv"),
            "FstFreq\tSndFreq\tLength\tFstStarts\tSndStarts\n2\t1\t1\t1,3\t1\n");
  // All three files are expected although no substring shared by these sequences occurs once in
  // each, or once in the first and twice in the second.
  EXPECT_EQ(Entries(out / "min_interval_finder/min_rare_prefixes"),
            (std::vector<std::string>{"FstFreq1_SndFreq1.tsv", "FstFreq1_SndFreq2.tsv",
                                      "FstFreq2_SndFreq1.tsv"}));

  // The console and the log name each file, relative as given, once it is complete.
  const std::vector<std::string> exports = {
      "INFO: Primary cigar exported to out/cigar_primary.txt",
      "INFO: Cigar after recursion exported to out/cigar_recursive.txt",
      "INFO: Cigar w/ mismatches exported to out/cigar.txt",
      "INFO: Chained cigar exported to out/cigar_chained.txt",
      "INFO: Polished cigar exported to out/cigar_polished.txt",
      "INFO: Thank you for using Corvane!",
  };
  // Only lines that equal an expected one are collected, so other messages may come in between.
  // Comparing the collected list then catches a missing line, a repeated one and a wrong order
  // alike.
  for (const std::string& text : {r.stdout_text, ReadFile(out / "corvane.log")}) {
    std::vector<std::string> seen;
    for (const std::string& line : Lines(text)) {
      const std::string bare = Unprefixed(line);
      if (std::find(exports.begin(), exports.end(), bare) != exports.end()) seen.push_back(bare);
    }
    EXPECT_EQ(seen, exports) << text;
  }
}

TEST_F(CorvaneProgram, LowerCaseAndWrappedInputAlignAsUpperCase) {
  const std::string sequence = test_support::LcgBases(120, 5);
  std::string lower = sequence;
  // tolower is undefined for negative values, and char may be signed, hence the cast to unsigned
  // char.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The first record is in lower case, split into two lines of 60 bases that end in a carriage
  // return and a newline. If case mattered, or a carriage return were taken as a base, the result
  // could not be a plain 120M.
  WriteFile(dir / "first.fa", ">a\n" + lower.substr(0, 60) + "\r\n" + lower.substr(60) + "\r\n");
  WriteFile(dir / "second.fa", ">b\n" + sequence + "\n");
  const ProcessResult r = Run({"--first", "first.fa", "-s", "second.fa", "-o", "out"});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_EQ(ReadFile(dir / "out/cigar.txt"), "120M");
}

TEST_F(CorvaneProgram, AFailedRunLeavesNoEarlierResults) {
  const std::string sequence = test_support::LcgBases(200, 13);
  WriteFile(dir / "first.fa", ">first\n" + sequence + "\n");
  WriteFile(dir / "second.fa", ">second\n" + sequence + "\n");
  WriteFile(dir / "shorter.fa", ">shorter\n" + sequence.substr(0, 150) + "\n");
  ASSERT_EQ(Run({"--first", "first.fa", "-s", "second.fa", "-o", "out"}).exit_code, 0);
  // Establishes that a final CIGAR is there to be removed. Without it, the check for its absence
  // further down would prove nothing.
  ASSERT_EQ(ReadFile(dir / "out/cigar.txt"), "200M");
  // The next run cannot write its recursive CIGAR: it must not leave the earlier final one.
  fs::remove(dir / "out/cigar_recursive.txt");
  // A directory that is not empty now stands where the file should go. It cannot be opened for
  // writing, and a plain remove cannot clear it away, so the run must fail at this export.
  fs::create_directories(dir / "out/cigar_recursive.txt/blocker");
  const ProcessResult r = Run({"--first", "first.fa", "-s", "shorter.fa", "-o", "out"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.stderr_text.find("out/cigar_recursive.txt"), std::string::npos) << r.stderr_text;
  EXPECT_FALSE(fs::exists(dir / "out/cigar.txt"));
  // The primary CIGAR comes from the second run: 150 bases match and the last 50 of the 200 in
  // first.fa have no partner, giving 150M50D instead of the earlier 200M. The failure therefore
  // came after that export, not before the run began its work.
  EXPECT_EQ(ReadFile(dir / "out/cigar_primary.txt"), "150M50D");
  EXPECT_EQ(r.stdout_text.find("Thank you"), std::string::npos);
}

TEST_F(CorvaneProgram, ThreadsMustBeAPositiveNumber) {
  // Zero, a negative number and a word share one message, while a well-formed number above 1024
  // has its own. The "-2" must be taken as the value of -t, not as another option.
  const struct {
    const char* value;
    int exit_code;
    const char* message;
  } cases[] = {
      {"1", 0, ""},
      {"3", 0, ""},
      {"0", 2, "--threads: '0' is not a positive whole number (at most 12 digits)\n"},
      {"-2", 2, "--threads: '-2' is not a positive whole number (at most 12 digits)\n"},
      {"four", 2, "--threads: 'four' is not a positive whole number (at most 12 digits)\n"},
      {"5000", 2, "--threads: '5000' is more than 1024 threads\n"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = Run({"--first", "a.fa", "-s", "b.fa", "-o", "out", "-t", c.value});
    EXPECT_EQ(r.exit_code, c.exit_code) << c.value << ": " << r.stderr_text;
    EXPECT_EQ(r.stderr_text, c.message) << c.value;
  }
}

TEST_F(CorvaneProgram, MaxMemoryMustBeASize) {
  // Starts with the quote that closes the value, so each case adds only the option name, the
  // opening quote and the value itself.
  const std::string not_a_size =
      "' is not a size: a positive whole number of bytes, optionally followed by K, M, G or T "
      "(as in 16G or 500M)\n";
  // Parsing is stricter than for max_count: a leading blank, a sign, a fraction or trailing text
  // is refused, while the unit may be in either case. Two values are too large for different
  // reasons. The 20-digit number does not fit in 64 bits by itself; 16777216T does as digits, but
  // 2^24 times 2^40 is 2^64, one more than 64 bits can hold. The accepted sizes must also exceed
  // the estimate for these tiny inputs, as those runs have to succeed.
  const struct {
    const char* value;
    int exit_code;
    std::string message;
  } cases[] = {
      {"16G", 0, ""},
      {"500m", 0, ""},
      {"65536K", 0, ""},
      {"1t", 0, ""},
      {"1073741824", 0, ""},
      {"0", 2, "--max-memory: '0" + not_a_size},
      {"0G", 2, "--max-memory: '0G" + not_a_size},
      {"1.5G", 2, "--max-memory: '1.5G" + not_a_size},
      {"-1G", 2, "--max-memory: '-1G" + not_a_size},
      {"16GB", 2, "--max-memory: '16GB" + not_a_size},
      {"G", 2, "--max-memory: 'G" + not_a_size},
      {" 16G", 2, "--max-memory: ' 16G" + not_a_size},
      {"16P", 2, "--max-memory: '16P" + not_a_size},
      {"99999999999999999999", 2, "--max-memory: '99999999999999999999' is too large\n"},
      {"16777216T", 2, "--max-memory: '16777216T' is too large\n"},
  };
  for (const auto& c : cases) {
    const ProcessResult r =
        Run({"--first", "a.fa", "-s", "b.fa", "-o", "out", "--max-memory", c.value});
    EXPECT_EQ(r.exit_code, c.exit_code) << c.value << ": " << r.stderr_text;
    EXPECT_EQ(r.stderr_text, c.message) << c.value;
  }
}

TEST_F(CorvaneProgram, EveryRunLogsItsMemoryEstimateAndTheLimit) {
  // The limit is shown in whole units, rounded down: 3G is 3 * 1024 = 3072 MiB, 1500k is 1536000
  // bytes or about 1.46 MiB, shown as 1 MiB. Below one MiB the unit changes to KiB, so 4000 bytes,
  // about 3.9 KiB, is shown as 3 KiB and not as zero.
  const struct {
    std::vector<std::string> extra;
    std::string limit;
  } cases[] = {
      {{}, R"(\d+ MiB, the physical memory)"},
      {{"--max-memory", "3G"}, "3072 MiB from --max-memory"},
      {{"--max-memory", "1500k"}, "1 MiB from --max-memory"},
      {{"--max-memory", "4000"}, "3 KiB from --max-memory"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--first", "a.fa", "-s", "b.fa", "-o", "out"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    // The exit status is ignored on purpose: the smallest limits make the program refuse the run,
    // and the estimate must be logged even then.
    Run(args);
    // The limit goes into the pattern unescaped, because the first case needs its \d+ to match
    // whatever memory the machine has.
    const std::regex line("INFO: Estimated peak memory: \\d+ MiB \\(limit " + c.limit + "\\)");
    const std::vector<std::string> log = Lines(ReadFile(dir / "out/corvane.log"));
    // Exactly one line is required. Runs share "out", but each starts a new corvane.log, so lines
    // from earlier cases are not counted.
    EXPECT_EQ(
        std::count_if(log.begin(), log.end(),
                      [&](const std::string& l) { return std::regex_match(Unprefixed(l), line); }),
        1)
        << c.limit;
  }
}

TEST_F(CorvaneProgram, ARunEstimatedOverTheLimitStopsBeforeChangingAnyResult) {
  // A complete run comes first, so that there are results to lose; the listing and contents taken
  // here are compared after the refused run.
  ASSERT_EQ(Run({"--first", "a.fa", "-s", "b.fa", "-o", "out"}).exit_code, 0);
  const std::vector<std::string> earlier = Entries(dir / "out");
  const std::string earlier_log = ReadFile(dir / "out/corvane.log");
  const std::string earlier_cigar = ReadFile(dir / "out/cigar_polished.txt");
  const std::string earlier_summary = ReadFile(dir / "out/summary.tsv");

  // The program alone takes more than one MiB.
  const ProcessResult r = Run({"--first", "a.fa", "-s", "b.fa", "-o", "out", "--max-memory", "1M"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_TRUE(std::regex_match(
      r.stderr_text,
      std::regex("--max-memory: the estimated peak memory of this run, \\d+ MiB, exceeds the "
                 "limit of 1 MiB\n")))
      << r.stderr_text;
  // The refusal has to come before the alignment starts, not when its results are about to be
  // written.
  EXPECT_EQ(r.stdout_text.find("Running primary alignment"), std::string::npos);
  // Only the log moved on: the earlier results are as they were.
  std::vector<std::string> expected = earlier;
  // The refused run moves the earlier log aside, which creates old_logs as the one new entry.
  // Sorting again puts it in its place, since Entries returns a sorted list.
  expected.push_back("old_logs");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(dir / "out"), expected);
  EXPECT_EQ(ReadFile(dir / "out/old_logs/01.log"), earlier_log);
  EXPECT_EQ(ReadFile(dir / "out/cigar_polished.txt"), earlier_cigar);
  EXPECT_EQ(ReadFile(dir / "out/summary.tsv"), earlier_summary);
  const std::string log = ReadFile(dir / "out/corvane.log");
  EXPECT_NE(log.find("Run stopped: --max-memory: the estimated peak memory"), std::string::npos)
      << log;

  // A first run refused in a new directory leaves only its log and version record.
  const ProcessResult fresh =
      Run({"--first", "a.fa", "-s", "b.fa", "-o", "fresh", "--max-memory", "1M"});
  EXPECT_EQ(fresh.exit_code, 2);
  EXPECT_EQ(Entries(dir / "fresh"), (std::vector<std::string>{"corvane.log", "version.txt"}));
}

TEST_F(CorvaneProgram, EveryOutputFileIsTheSameWithOneOrFourThreads) {
  // Many gap blocks: shared pieces separated by stretches of different sequence.
  std::string first;
  std::string second;
  // Each of the 20 rounds adds 800 shared bases, then 30 unrelated ones to the first sequence and
  // 20 to 39 to the second, so the gap blocks are unequal both ways and equal in round 10. The
  // second argument of LcgBases runs over 40-59, 100-119 and 200-219; these ranges must stay
  // apart, or a stretch meant to differ could repeat another.
  for (int piece = 0; piece < 20; ++piece) {
    const std::string shared = test_support::LcgBases(800, 40 + piece);
    first += shared + test_support::LcgBases(30, 100 + piece);
    second += shared + test_support::LcgBases(20 + piece, 200 + piece);
  }
  WriteFile(dir / "first.fa", ">first\n" + first + "\n");
  WriteFile(dir / "second.fa", ">second\n" + second + "\n");
  for (const char* threads : {"1", "4"}) {
    // Each thread count writes to its own directory, out1 or out4, so both sets of results remain
    // for the comparison.
    const ProcessResult r = Run({"--first", "first.fa", "-s", "second.fa", "-o",
                                 std::string("out") + threads, "-t", threads});
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  }
  const std::vector<std::string> files = Entries(dir / "out1");
  // The same names must be present on both sides before the loop compares contents, since it walks
  // only the list from out1.
  ASSERT_EQ(files, Entries(dir / "out4"));
  for (const std::string& name : files) {
    // The log holds times and the command line, which differ between the runs, and
    // min_interval_finder is a directory, so it cannot be read as one file.
    if (name == "corvane.log" || name == "version.txt" || name == "min_interval_finder") continue;
    EXPECT_EQ(ReadFile(dir / "out1" / name), ReadFile(dir / "out4" / name)) << name;
  }
}

TEST_F(CorvaneProgram, WithoutClassReportsEveryOtherFileIsTheSame) {
  WriteFile(dir / "first.fa", ">first\n" + test_support::LcgBases(3000, 71) + "\n");
  // The same arguments give the same bases again, so the second sequence is the first without its
  // leading 100 bases.
  WriteFile(dir / "second.fa", ">second\n" + test_support::LcgBases(3000, 71).substr(100) + "\n");
  ASSERT_EQ(Run({"--first", "first.fa", "-s", "second.fa", "-o", "with"}).exit_code, 0);
  const ProcessResult r =
      Run({"--first", "first.fa", "-s", "second.fa", "-o", "without", "--no-class-reports"});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  std::vector<std::string> expected = Entries(dir / "with");
  // The run into "with" writes min_interval_finder, so find has an entry to return. It is the only
  // name the option may remove; everything else must still be listed.
  expected.erase(std::find(expected.begin(), expected.end(), "min_interval_finder"));
  EXPECT_EQ(Entries(dir / "without"), expected);
  for (const std::string& name : expected) {
    if (name == "corvane.log" || name == "version.txt") continue;
    EXPECT_EQ(ReadFile(dir / "with" / name), ReadFile(dir / "without" / name)) << name;
  }
}

}  // namespace
