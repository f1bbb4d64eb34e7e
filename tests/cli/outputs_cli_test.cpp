// The report files of a real corvane run: the PAF record replays against the two
// sequences, the summary, the BED files and the PAF agree with each other, the figure
// renders, the options --min-indel and --window reach the files, and bad values of them
// are refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/cigar_check.hpp"
#include "support/process.hpp"
#include "support/random_bases.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::BuiltProgram;
using test_support::CigarProblem;
using test_support::ProcessResult;
using test_support::ReadFile;
using test_support::RunProcess;
using test_support::TempDir;
using test_support::WriteFile;

// Runs the built corvane program on one synthetic pair of sequences and holds its reports against
// the known input and against each other. The fixture keeps both sequences in memory as well as on
// disk, so a test can cut out the aligned parts itself. The main test takes the PAF record as its
// reference: once the CIGAR replays, totals and long indels are derived from it and compared with
// the summary and the BED files. The remaining tests cover option values, refusals, the help text
// and the clearing of old reports when a run fails. The names below are the files whose presence
// or absence they check.
const char* const kReports[] = {"alignment.paf", "summary.tsv", "large_indels.bed", "identity.bed",
                                "alignment.svg"};

// std::getline yields no field after a final separator, so "a\n" gives one line and an empty text
// gives none, while empty fields in the middle are kept: "a\t\tb" gives three. The line counts
// asserted below rely on this.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> fields;
  std::istringstream in(text);
  for (std::string field; std::getline(in, field, separator);) fields.push_back(field);
  return fields;
}

// The lines of a file without its '#' header.
std::vector<std::vector<std::string>> BedRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : Split(text, '\n')) {
    // Blank lines are dropped too, so that the row counts compared below cover data rows only.
    if (!line.empty() && line[0] != '#') rows.push_back(Split(line, '\t'));
  }
  return rows;
}

// rsvg-convert from the directories of PATH; empty when it is not installed.
fs::path RsvgConvert() {
  // getenv returns null when PATH is unset; that case is searched as an empty list and ends in the
  // empty path below.
  const char* path = std::getenv("PATH");
  for (const std::string& dir : Split(path == nullptr ? "" : path, ':')) {
    if (!dir.empty() && fs::exists(fs::path(dir) / "rsvg-convert")) {
      return fs::path(dir) / "rsvg-convert";
    }
  }
  return {};
}

// A pair of an array of eight copies of a 171-base unit between unique flanks against the
// same with a ninth copy (two bases changed) and a few substitutions in the flanks.
class OutputsProgram : public testing::Test {
 protected:
  // The first sequence is 1200 + 8 * 171 + 900 = 3468 bases and the second 171 more, 3639. The
  // generator seeds are fixed, so each run of the tests aligns the same pair.
  void SetUp() override {
    const std::string left = test_support::LcgBases(1200, 1);
    const std::string right = test_support::LcgBases(900, 2);
    const std::string unit = test_support::LcgBases(171, 3);
    std::string array;
    for (int i = 0; i < 8; ++i) array += unit;
    std::string extra = unit;
    // Both replacements pick a letter that differs from the present one whatever it is, so the
    // extra copy has exactly two changed bases and counts as a near copy, not an exact one.
    extra[40] = extra[40] == 'A' ? 'C' : 'A';
    extra[120] = extra[120] == 'G' ? 'T' : 'G';
    first = left + array + right;
    // The ninth copy goes in after the fourth, at offset 1200 + 4 * 171 = 1884 of the second
    // sequence.
    second = left + array.substr(0, 4 * 171) + extra + array.substr(4 * 171) + right;
    // Positions are in the second sequence, after the insertion. Its right flank starts at 1200 +
    // 9 * 171 = 2739, so 100 and 700 fall in the left flank and 3500 in the right, and the array
    // itself is left alone.
    for (const size_t position : {100, 700, 3500}) {
      second[position] = second[position] == 'T' ? 'G' : 'T';
    }
    // Only this header has a description after the name; the reports are expected to carry just
    // "asm1_cen1".
    WriteFile(dir / "first.fa", ">asm1_cen1 first assembly\n" + first + "\n");
    WriteFile(dir / "second.fa", ">asm2_cen1\n" + second + "\n");
  }

  // File names are relative because the program is run in the temporary directory, which is also
  // why its messages say "out/...". Extra arguments follow the fixed ones, and repeated calls in
  // one test write to the same output directory.
  ProcessResult Run(std::vector<std::string> extra_args) const {
    std::vector<std::string> args = {"--first", "first.fa", "-s", "second.fa", "-o", "out"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    return RunProcess(BuiltProgram("corvane"), args, dir.path());
  }

  std::string Out(const std::string& name) const { return ReadFile(dir / "out" / name); }

  // The bare bases without header or line ends, in the orientation of the files: this one is the
  // PAF target, the other the query.
  std::string first;
  std::string second;
  TempDir dir;
};

TEST_F(OutputsProgram, EveryReportIsWrittenAndAgreesWithThePafRecord) {
  const ProcessResult r = Run({});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  for (const char* name : kReports) EXPECT_TRUE(fs::exists(dir / "out" / name)) << name;

  // The PAF record: one line, query the second sequence, target the first.
  const std::vector<std::string> paf_lines = Split(Out("alignment.paf"), '\n');
  ASSERT_EQ(paf_lines.size(), 1u) << Out("alignment.paf");
  const std::vector<std::string> paf = Split(paf_lines[0], '\t');
  // Twelve mandatory PAF columns and the four tags tp, cg, NM and de. The count is asserted, not
  // just expected, because the fields are indexed below.
  ASSERT_EQ(paf.size(), 16u) << paf_lines[0];
  EXPECT_EQ(paf[0], "asm2_cen1");
  EXPECT_EQ(paf[1], std::to_string(second.size()));
  EXPECT_EQ(paf[4], "+");
  EXPECT_EQ(paf[5], "asm1_cen1");
  EXPECT_EQ(paf[6], std::to_string(first.size()));
  EXPECT_EQ(paf[11], "255");
  EXPECT_EQ(paf[12], "tp:A:P");
  // rfind with position 0 can match only at the very start, so this tests for a prefix.
  ASSERT_EQ(paf[13].rfind("cg:Z:", 0), 0u);
  ASSERT_EQ(paf[14].rfind("NM:i:", 0), 0u);
  ASSERT_EQ(paf[15].rfind("de:f:", 0), 0u);
  // PAF coordinates count from 0 and exclude the end, so end minus start is the aligned length and
  // can go straight into substr.
  const int64_t query_start = std::stoll(paf[2]), query_end = std::stoll(paf[3]);
  const int64_t target_start = std::stoll(paf[7]), target_end = std::stoll(paf[8]);

  // The cg replays against the aligned parts of both sequences.
  std::string cigar = paf[13].substr(5);
  // The record writes matches as '=', while the checker is given them as 'M', with 'X' for
  // mismatches. From here on 'M' means equal bases only.
  for (char& c : cigar) c = c == '=' ? 'M' : c;
  EXPECT_EQ(CigarProblem(cigar, first.substr(target_start, target_end - target_start),
                         second.substr(query_start, query_end - query_start)),
            "")
      << cigar;
  // operator[] gives 0 for an operation that never occurs, so the sums below need no special case
  // for a CIGAR without, say, deletions.
  std::map<char, int64_t> bases, runs;
  std::vector<std::pair<int64_t, char>> ops;
  {
    std::istringstream in(cigar);
    int64_t length = 0;
    char op = 0;
    // Reads number and letter in turn, "10M1X" giving (10, M) and (1, X), and stops when no
    // further number can be read.
    while (in >> length >> op) {
      // Adjacent runs of one letter are merged, and the ends are no indels.
      if (!ops.empty()) {
        EXPECT_NE(ops.back().second, op) << cigar;
      }
      ops.push_back({length, op});
      bases[op] += length;
      runs[op] += 1;
    }
  }
  ASSERT_FALSE(ops.empty());
  EXPECT_TRUE(ops.front().second == 'M' || ops.front().second == 'X') << cigar;
  EXPECT_TRUE(ops.back().second == 'M' || ops.back().second == 'X') << cigar;
  // Alignment columns count every inserted and deleted base, so they can exceed the aligned length
  // of either sequence.
  const int64_t columns = bases['M'] + bases['X'] + bases['I'] + bases['D'];
  EXPECT_EQ(paf[9], std::to_string(bases['M']));
  EXPECT_EQ(paf[10], std::to_string(columns));
  EXPECT_EQ(paf[14], "NM:i:" + std::to_string(bases['X'] + bases['I'] + bases['D']));

  // The summary counts the same aligned part.
  const std::vector<std::string> summary_lines = Split(Out("summary.tsv"), '\n');
  ASSERT_EQ(summary_lines.size(), 2u);
  const std::vector<std::string> names = Split(summary_lines[0], '\t');
  const std::vector<std::string> values = Split(summary_lines[1], '\t');
  ASSERT_EQ(names.size(), values.size());
  std::map<std::string, std::string> row;
  // Keyed by column name, so the checks do not depend on column order; a column that is absent
  // reads as "" and fails its comparison.
  for (size_t i = 0; i < names.size(); ++i) row[names[i]] = values[i];
  EXPECT_EQ(row["first_name"], "asm1_cen1");
  EXPECT_EQ(row["second_name"], "asm2_cen1");
  EXPECT_EQ(row["first_length"], std::to_string(first.size()));
  EXPECT_EQ(row["second_length"], std::to_string(second.size()));
  EXPECT_EQ(row["first_aligned"], std::to_string(target_end - target_start));
  EXPECT_EQ(row["second_aligned"], std::to_string(query_end - query_start));
  EXPECT_EQ(row["matches"], std::to_string(bases['M']));
  EXPECT_EQ(row["mismatches"], std::to_string(bases['X']));
  EXPECT_EQ(row["inserted_bases"], std::to_string(bases['I']));
  EXPECT_EQ(row["insertion_runs"], std::to_string(runs['I']));
  EXPECT_EQ(row["deleted_bases"], std::to_string(bases['D']));
  EXPECT_EQ(row["deletion_runs"], std::to_string(runs['D']));
  // The three identities differ in how gaps enter the denominator. With 90 matches, 2 mismatches
  // and one insertion of 8 bases, BLAST identity is 90/100 = 0.9, the gap-compressed one counts
  // the run once, 90/93 = 0.968, and the gap-excluded one leaves it out, 90/92 = 0.978.
  EXPECT_NEAR(std::stod(row["blast_identity"]),
              static_cast<double>(bases['M']) / static_cast<double>(columns), 1e-6);
  EXPECT_NEAR(std::stod(row["gap_compressed_identity"]),
              static_cast<double>(bases['M']) /
                  static_cast<double>(bases['M'] + bases['X'] + runs['I'] + runs['D']),
              1e-6);
  EXPECT_NEAR(std::stod(row["gap_excluded_identity"]),
              static_cast<double>(bases['M']) / static_cast<double>(bases['M'] + bases['X']), 1e-6);
  EXPECT_EQ(row["min_indel"], "50");

  // The long indels are the indel runs of at least 50 bases, in order, where the cg puts
  // them; the extra copy of the unit is among them, as a near copy.
  std::vector<std::vector<std::string>> expected_indels;
  // t and q are the offsets reached in the first and second sequence. A deletion spans t to t +
  // length on the first and has length 0 on the second; an insertion is an empty interval on the
  // first. An insertion of 171 met at t = q = 1884 gives 1884, 1884, INS_171, then 1884 and 171
  // for the second.
  int64_t t = target_start, q = query_start;
  for (const auto& [length, op] : ops) {
    if ((op == 'I' || op == 'D') && length >= 50) {
      const bool deletion = op == 'D';
      expected_indels.push_back(
          {"asm1_cen1", std::to_string(t), std::to_string(t + (deletion ? length : 0)),
           (deletion ? "DEL_" : "INS_") + std::to_string(length), "0", ".", "asm2_cen1",
           std::to_string(q), std::to_string(deletion ? 0 : length)});
    }
    // An insertion uses up bases of the second sequence only, a deletion of the first only. This
    // must come after the row is built, which needs the start of the run.
    if (op != 'I') t += length;
    if (op != 'D') q += length;
  }
  const std::vector<std::vector<std::string>> indels = BedRows(Out("large_indels.bed"));
  ASSERT_EQ(indels.size(), expected_indels.size()) << Out("large_indels.bed");
  EXPECT_EQ(row["long_indels"], std::to_string(indels.size()));
  int near_copies = 0;
  for (size_t i = 0; i < indels.size(); ++i) {
    ASSERT_EQ(indels[i].size(), 11u);
    // The first nine columns follow from the CIGAR alone; the last one, the near-copy flag, is
    // only tallied against the summary.
    EXPECT_EQ(std::vector<std::string>(indels[i].begin(), indels[i].begin() + 9),
              expected_indels[i]);
    near_copies += indels[i][10] == "yes";
  }
  EXPECT_EQ(row["near_copy_indels"], std::to_string(near_copies));
  EXPECT_NE(Out("large_indels.bed").find("INS_171\t0\t.\tasm2_cen1"), std::string::npos)
      << Out("large_indels.bed");
  EXPECT_GE(near_copies, 1);

  // The windows tile the aligned part of the first sequence and add up to the alignment.
  int64_t window_matches = 0, window_columns = 0, previous_end = -1;
  for (const std::vector<std::string>& window : BedRows(Out("identity.bed"))) {
    ASSERT_EQ(window.size(), 7u);
    EXPECT_EQ(window[0], "asm1_cen1");
    const int64_t start = std::stoll(window[1]);
    // Windows start on multiples of the default width 5000, not at the start of the alignment.
    EXPECT_EQ(start % 5000, 0);
    if (previous_end >= 0) {
      EXPECT_EQ(start, previous_end);
    }
    previous_end = std::stoll(window[2]);
    window_matches += std::stoll(window[3]);
    window_columns += std::stoll(window[4]);
  }
  EXPECT_EQ(window_matches, bases['M']);
  EXPECT_EQ(window_columns, columns);

  // The console and the log state the identities in words and name every report.
  for (const std::string& text : {r.stdout_text, Out("corvane.log")}) {
    for (const char* words :
         {"BLAST identity ", "Gap-compressed identity ", "Gap-excluded identity ",
          "Alignment in PAF exported to out/alignment.paf",
          "Dot plot exported to out/alignment.svg"}) {
      EXPECT_NE(text.find(words), std::string::npos) << words;
    }
  }

  const fs::path rsvg = RsvgConvert();
  // The skip leaves the test here, after all checks that need no renderer have run.
  if (rsvg.empty()) GTEST_SKIP() << "rsvg-convert is not installed (Debian librsvg2-bin)";
  const ProcessResult render = RunProcess(
      rsvg, {"--output", (dir / "figure.png").string(), (dir / "out/alignment.svg").string()});
  EXPECT_EQ(render.exit_code, 0) << render.stderr_text;
  // A PNG file starts with one non-ASCII byte followed by the letters PNG, hence offset 1.
  EXPECT_EQ(ReadFile(dir / "figure.png").substr(1, 3), "PNG");
}

TEST_F(OutputsProgram, MinIndelAndWindowReachTheReports) {
  // 172 is one more than the length of the extra copy, so the insertion must vanish here and
  // return at 171 below; together the two runs show that the limit is inclusive.
  ASSERT_EQ(Run({"--min-indel", "172", "--window", "1000"}).exit_code, 0);
  EXPECT_EQ(Out("large_indels.bed").find("INS_171"), std::string::npos) << Out("large_indels.bed");
  const std::vector<std::vector<std::string>> windows = BedRows(Out("identity.bed"));
  // The first sequence has 3468 bases, so an end-to-end alignment gives four windows of 1000, the
  // last one partial.
  ASSERT_GE(windows.size(), 3u);
  EXPECT_EQ(windows[0][1], "0");
  EXPECT_EQ(windows[0][2], "1000");
  EXPECT_EQ(windows[1][1], "1000");
  // The tabs on both sides make this match a whole column and not digits inside a longer number.
  EXPECT_NE(Out("summary.tsv").find("\t172\t"), std::string::npos) << Out("summary.tsv");

  ASSERT_EQ(Run({"--min-indel", "171"}).exit_code, 0);
  EXPECT_NE(Out("large_indels.bed").find("INS_171"), std::string::npos) << Out("large_indels.bed");
}

TEST_F(OutputsProgram, BadValuesOfTheReportOptionsAreRefusedBeforeAnyAlignment) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // One case for each way to fail: zero, a sign, trailing text, 13 digits where 12 are allowed, no
  // digits, and a leading space.
  const std::vector<Case> cases = {
      {{"--window", "0"}, "--window: '0' is not a positive whole number (at most 12 digits)\n"},
      {{"--window", "-5"}, "--window: '-5' is not a positive whole number (at most 12 digits)\n"},
      {{"--window", "12x"}, "--window: '12x' is not a positive whole number (at most 12 digits)\n"},
      {{"--window", "1234567890123"},
       "--window: '1234567890123' is not a positive whole number (at most 12 digits)\n"},
      {{"--min-indel", "abc"},
       "--min-indel: 'abc' is not a positive whole number (at most 12 digits)\n"},
      {{"--min-indel", " 7"},
       "--min-indel: ' 7' is not a positive whole number (at most 12 digits)\n"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = Run(c.args);
    EXPECT_EQ(r.exit_code, 2) << c.message;
    // Compared in full, so a usage text or a second message would fail as well.
    EXPECT_EQ(r.stderr_text, c.message);
    EXPECT_FALSE(fs::exists(dir / "out/cigar.txt")) << c.message;
  }
}

TEST_F(OutputsProgram, HelpNamesTheReportOptionsAndFiles) {
  const std::string help = Run({"--help"}).stdout_text;
  for (const char* text :
       {"--min-indel <n>", "(default 50)", "--window <n>", "(default 5000)", "alignment.paf",
        "summary.tsv", "large_indels.bed", "identity.bed", "alignment.svg"}) {
    EXPECT_NE(help.find(text), std::string::npos) << text;
  }
}

TEST_F(OutputsProgram, AFailedRunLeavesNoEarlierReports) {
  // This run has to succeed and leave its reports; otherwise their absence at the end would prove
  // nothing.
  ASSERT_EQ(Run({}).exit_code, 0);
  for (const char* name : kReports) ASSERT_TRUE(fs::exists(dir / "out" / name)) << name;
  // The next run cannot write its recursive CIGAR, long before its reports.
  fs::remove(dir / "out/cigar_recursive.txt");
  // A directory cannot be opened as an output file, and its child keeps it from being removed as
  // an empty one. The file of the first run had to go first, because create_directories fails
  // where a regular file stands.
  fs::create_directories(dir / "out/cigar_recursive.txt/blocker");
  EXPECT_EQ(Run({}).exit_code, 2);
  for (const char* name : kReports) EXPECT_FALSE(fs::exists(dir / "out" / name)) << name;
}

}  // namespace
