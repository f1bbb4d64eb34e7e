// The suite's programs end to end on tiny cases of every family: the simulator's truth
// scores as valid with recall and precision 1 and claims nothing unrelated, a broken CIGAR
// scores as invalid, columns forced onto unrelated sequence are counted.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "support/cigar_check.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

using test_support::BuiltProgram;
using test_support::ProcessResult;
using test_support::ReadFile;
using test_support::RunProcess;
using test_support::TempDir;

// Splits a line of key=value words at the first equals sign, so later ones stay in the value. A
// word without one becomes a key with an empty value, and a repeated key keeps its last value.
std::map<std::string, std::string> KeyValues(const std::string& line) {
  std::map<std::string, std::string> values;
  std::istringstream words(line);
  std::string word;
  while (words >> word) {
    const size_t equals = word.find('=');
    values[word.substr(0, equals)] = equals == std::string::npos ? "" : word.substr(equals + 1);
  }
  return values;
}

// The bases of a FASTA text written by simulate_pair (header line, then lines of bases).
std::string FastaBases(const std::string& text) {
  std::string bases;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // Sequence lines are joined without their line breaks, so the result can be indexed by base
    // position.
    if (!line.empty() && line[0] != '>') bases += line;
  }
  return bases;
}

// Paths of the four outputs of one simulate_pair run, inside the directory given to Simulate.
struct SimulatedFiles {
  std::filesystem::path first, second, truth, events;
};

// Runs simulate_pair and returns the paths it was told to write. File names come from the family
// alone, so a second run of one family in the same directory would reuse them. The checks are
// EXPECTs: after a failed run the paths are still returned, and callers may then trip over absent
// files.
SimulatedFiles Simulate(const TempDir& dir, const std::string& family, const std::string& length,
                        const std::string& seed = "1") {
  SimulatedFiles files{dir / (family + ".first.fa"), dir / (family + ".second.fa"),
                       dir / (family + ".truth.cigar"), dir / (family + ".events.bed")};
  const ProcessResult run =
      RunProcess(BuiltProgram("simulate_pair"),
                 {"--family", family, "--length", length, "--seed", seed, "--first",
                  files.first.string(), "--second", files.second.string(), "--truth",
                  files.truth.string(), "--events", files.events.string()});
  EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
  // rfind with position 0 can match only at the start, so this is a prefix test; the length of the
  // second sequence is left open.
  EXPECT_EQ(run.stdout_text.rfind(family + ": first " + length + " bases, second ", 0), 0u)
      << run.stdout_text;
  return files;
}

// Scores any CIGAR file against the simulated truth and events. The result is returned unchecked
// because callers expect different exit codes: 0 for a valid alignment, 1 for an invalid one, 2
// for unusable input.
ProcessResult Score(const SimulatedFiles& files, const std::filesystem::path& cigar) {
  return RunProcess(BuiltProgram("score_alignment"),
                    {files.first.string(), files.second.string(), cigar.string(), "--truth",
                     files.truth.string(), "--events", files.events.string()});
}

// Empty fixture whose parameter is the family name passed to Simulate.
class FamilyProgramsTest : public testing::TestWithParam<const char*> {};

TEST_P(FamilyProgramsTest, TruthScoresAsAPerfectValidAlignment) {
  TempDir dir;
  const SimulatedFiles files = Simulate(dir, GetParam(), "6000");
  const std::string first = FastaBases(ReadFile(files.first));
  const std::string second = FastaBases(ReadFile(files.second));
  const std::string truth = ReadFile(files.truth);
  ASSERT_EQ(first.size(), 6000u);
  // The test helper judges the truth first, so a faulty simulator shows up here and not as a
  // puzzling score below.
  ASSERT_EQ(test_support::CigarProblem(truth, first, second), "");

  const ProcessResult scored = Score(files, files.truth);
  ASSERT_EQ(scored.exit_code, 0) << scored.stderr_text;
  // Not const, because operator[] inserts absent keys. A key the scorer did not print reads as an
  // empty string, which fails the text comparisons and makes std::stod or std::stoll throw.
  auto values = KeyValues(scored.stdout_text);
  EXPECT_EQ(values["valid"], "1");
  EXPECT_EQ(values["first_length"], "6000");
  EXPECT_EQ(values["second_length"], std::to_string(second.size()));
  const double columns = std::stod(values["columns"]);
  const double matches = std::stod(values["matches"]);
  EXPECT_EQ(std::stod(values["columns"]), matches + std::stod(values["mismatches"]) +
                                              std::stod(values["insertions"]) +
                                              std::stod(values["deletions"]));
  // Ratios are printed with six decimals, hence the tolerance; counts are compared exactly.
  EXPECT_NEAR(std::stod(values["identity"]), matches / columns, 1e-6);
  // The truth is scored against itself, so the pairs it claims, the true pairs and the pairs in
  // both must be the same number.
  EXPECT_EQ(values["shared_pairs"], values["true_pairs"]);
  EXPECT_EQ(values["aligned_pairs"], values["true_pairs"]);
  const double aligned = std::stod(values["matches"]) + std::stod(values["mismatches"]);
  // An aligned column covers one base of each sequence, hence the factor 2 over the summed
  // lengths.
  EXPECT_NEAR(std::stod(values["aligned_fraction"]),
              2 * aligned / static_cast<double>(first.size() + second.size()), 1e-6);
  EXPECT_EQ(values["blast_identity"], values["identity"]);
  // A whole run of inserted or deleted bases adds 1 to the denominator here, whatever its length,
  // whereas identity divides by all columns.
  EXPECT_NEAR(std::stod(values["gap_compressed_identity"]),
              matches / (aligned + std::stod(values["indel_runs"])), 1e-6);
  EXPECT_EQ(values["long_indel_runs"], values["true_long_indel_runs"]);
  EXPECT_EQ(values["short_indel_runs"], values["true_short_indel_runs"]);
  // Long and short runs must split the total with none lost or counted twice.
  EXPECT_EQ(std::stoll(values["long_indel_runs"]) + std::stoll(values["short_indel_runs"]),
            std::stoll(values["indel_runs"]));
  // Four per mismatch is a lower bound, since gaps may add to the cost; the forced alignment
  // further down has no gaps and checks equality.
  EXPECT_GE(std::stoll(values["cost"]), 4 * std::stoll(values["mismatches"]));
  EXPECT_EQ(values["claimed_in_unrelated"], "0");
  EXPECT_EQ(values["identifiable_shared_pairs"], values["identifiable_true_pairs"]);
  // With no true pairs and none claimed, both ratios would divide by zero, so the scorer prints NA
  // instead of a number.
  if (values["true_pairs"] == "0") {  // unrelated sequences: nothing to recall
    EXPECT_EQ(values["recall"], "NA");
    EXPECT_EQ(values["precision"], "NA");
    EXPECT_EQ(values["identifiable_recall"], "NA");
  } else {
    EXPECT_EQ(values["recall"], "1.000000");
    EXPECT_EQ(values["precision"], "1.000000");
    EXPECT_EQ(values["identifiable_recall"], "1.000000");
    EXPECT_EQ(values["identifiable_precision"], "1.000000");
  }
  EXPECT_NE(scored.stderr_text.find("valid; identity "), std::string::npos);
}

TEST_P(FamilyProgramsTest, BrokenTruthScoresAsInvalid) {
  TempDir dir;
  const SimulatedFiles files = Simulate(dir, GetParam(), "6000");
  const std::string truth = ReadFile(files.truth);
  // Dropping the last run leaves bases uncovered; an extra base covers too many.
  const size_t last_run = truth.find_last_of("MXID", truth.size() - 2) + 1;
  // The search for the last operation starts one character before the end, so the truth must end
  // in its operation letter: 3M2I5M is cut to 3M2I. With a single run such as 6000M nothing is
  // found, npos + 1 wraps to 0, and the broken text is empty.
  for (const std::string& broken : {truth.substr(0, last_run), truth + "1M"}) {
    test_support::WriteFile(dir / "broken.cigar", broken);
    const ProcessResult scored = Score(files, dir / "broken.cigar");
    EXPECT_EQ(scored.exit_code, 1) << broken;
    // An invalid alignment still gets its valid=0 line on standard output; the reason goes to
    // standard error after the file name.
    EXPECT_EQ(KeyValues(scored.stdout_text)["valid"], "0");
    EXPECT_EQ(scored.stderr_text.rfind("INVALID " + (dir / "broken.cigar").string() + ": ", 0), 0u)
        << scored.stderr_text;
  }
}

// The last argument names the test instances after their family instead of a number. GoogleTest
// accepts only letters, digits and underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(Families, FamilyProgramsTest,
                         testing::Values("centromere", "partial", "tandem", "unique", "identical",
                                         "unrelated"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

TEST(ProgramsTest, ScorerRejectsMismatchCalledMatchAndReadsGzipInput) {
  TempDir dir;
  SimulatedFiles files = Simulate(dir, "unique", "3000", "17");
  const std::string first = FastaBases(ReadFile(files.first));
  const std::string second = FastaBases(ReadFile(files.second));
  std::string truth = ReadFile(files.truth);
  // The first X of the truth relabelled M: the lengths still add up.
  const size_t x = truth.find('X');
  // Must stop the test: without an X the write below would index at npos. A changed seed or length
  // therefore has to yield at least one mismatch.
  ASSERT_NE(x, std::string::npos);
  std::string relabelled = truth;
  relabelled[x] = 'M';
  // Writing the altered truth compressed makes the same call cover gzip input: the base comparison
  // is reached only once the file has been unpacked.
  test_support::WriteGzipFile(dir / "relabelled.cigar.gz", relabelled);
  const ProcessResult invalid = Score(files, dir / "relabelled.cigar.gz");
  EXPECT_EQ(invalid.exit_code, 1);
  EXPECT_NE(invalid.stderr_text.find("M over different bases"), std::string::npos)
      << invalid.stderr_text;

  // Scored before the paths are switched, as the reference for the packed run.
  const ProcessResult plain = Score(files, files.truth);
  test_support::WriteGzipFile(dir / "first.fa.gz", ReadFile(files.first));
  test_support::WriteGzipFile(dir / "truth.cigar.gz", truth);
  // Only the first sequence and the truth are swapped for packed copies; the second sequence and
  // the events stay plain, so both forms meet in one call.
  files.first = dir / "first.fa.gz";
  files.truth = dir / "truth.cigar.gz";
  const ProcessResult packed = Score(files, files.truth);
  EXPECT_EQ(packed.exit_code, 0) << packed.stderr_text;
  EXPECT_EQ(packed.stdout_text, plain.stdout_text);
}

// Base against base, M where equal and X where not: every column is claimed.
std::string ColumnByColumn(const std::string& first, const std::string& second) {
  std::string cigar;
  // Emits runs of length 1 without merging, so AC against AG gives 1M1X. Reads second at each
  // index of first, so second must not be shorter.
  for (size_t k = 0; k < first.size(); ++k) cigar += first[k] == second[k] ? "1M" : "1X";
  return cigar;
}

TEST(ProgramsTest, ColumnsForcedOntoUnrelatedSequenceAreCountedAndCostedAsMismatches) {
  TempDir dir;
  const SimulatedFiles files = Simulate(dir, "unrelated", "2000", "5");
  const std::string first = FastaBases(ReadFile(files.first));
  const std::string second = FastaBases(ReadFile(files.second));
  // Guards ColumnByColumn, and gap-free columns can cover both sequences only when the lengths are
  // equal.
  ASSERT_EQ(first.size(), second.size());
  test_support::WriteFile(dir / "forced.cigar", ColumnByColumn(first, second));
  const ProcessResult scored = Score(files, dir / "forced.cigar");
  ASSERT_EQ(scored.exit_code, 0) << scored.stderr_text;
  auto values = KeyValues(scored.stdout_text);
  // Each of the 2000 columns claims a pair inside unrelated sequence, and together they cover 4000
  // of 4000 bases, hence the fraction of 1.
  EXPECT_EQ(values["claimed_in_unrelated"], "2000");
  EXPECT_EQ(values["aligned_fraction"], "1.000000");
  EXPECT_EQ(std::stoll(values["cost"]), 4 * std::stoll(values["mismatches"]));
  // Zero and not NA: pairs were claimed, so the ratio is defined, but none of them is true.
  EXPECT_EQ(values["precision"], "0.000000");
  EXPECT_EQ(values["identifiable_precision"], "0.000000");
  EXPECT_EQ(values["gap_compressed_identity"], values["blast_identity"]);  // no gaps
}

TEST(ProgramsTest, ScorerRejectsBadAnnotationFiles) {
  TempDir dir;
  SimulatedFiles files = Simulate(dir, "unique", "2000", "2");
  // The first text fails while being parsed and so has a line number. The second parses and fails
  // only against the sequence length, so its message names the range instead; it relies on this
  // seed giving a second sequence of 2000 bases.
  const struct {
    const char* text;
    const char* problem;
  } cases[] = {
      {"first\t0\t10\tinversion\n", "line 1: unknown kind 'inversion'"},
      {"second\t0\t9000\tunrelated\n",
       "second range 0..9000 runs past the end of the sequence (2000 bases)"},
  };
  for (const auto& c : cases) {
    test_support::WriteFile(dir / "bad.bed", c.text);
    // Sequences, truth and scored CIGAR stay good, so the annotation file is the only cause left
    // for the failure.
    files.events = dir / "bad.bed";
    const ProcessResult scored = Score(files, files.truth);
    EXPECT_EQ(scored.exit_code, 2);
    EXPECT_EQ(scored.stdout_text, "");
    EXPECT_EQ(scored.stderr_text,
              "score_alignment: " + (dir / "bad.bed").string() + ": " + c.problem + "\n");
  }
}

TEST(ProgramsTest, SameSeedSameFilesAndUsageErrors) {
  // Separate directories, because equal families give equal file names and the second run would
  // otherwise overwrite the first.
  TempDir one, two;
  const SimulatedFiles a = Simulate(one, "centromere", "5000", "3");
  const SimulatedFiles b = Simulate(two, "centromere", "5000", "3");
  EXPECT_EQ(ReadFile(a.first), ReadFile(b.first));
  EXPECT_EQ(ReadFile(a.second), ReadFile(b.second));
  EXPECT_EQ(ReadFile(a.truth), ReadFile(b.truth));
  EXPECT_EQ(ReadFile(a.events), ReadFile(b.events));
  EXPECT_EQ(ReadFile(a.events).rfind("#sequence\tstart\tend\tkind\n", 0), 0u);
  // The sequence header records family, length and seed, which are the inputs needed to repeat the
  // run.
  EXPECT_EQ(ReadFile(a.first).rfind(">first family=centromere length=5000 seed=3\n", 0), 0u);

  const ProcessResult unknown =
      RunProcess(BuiltProgram("simulate_pair"), {"--family", "satellite", "--length", "5000",
                                                 "--first", "a", "--second", "b", "--truth", "c"});
  EXPECT_EQ(unknown.exit_code, 1);
  // Only the start is compared, so more text may follow the first line.
  EXPECT_EQ(unknown.stderr_text.rfind("simulate_pair: unknown family 'satellite'\n", 0), 0u);
  // 999 is the largest length below the allowed range. The missing x.fa shows that the refusal
  // leaves no first sequence file behind.
  const ProcessResult short_length =
      RunProcess(BuiltProgram("simulate_pair"),
                 {"--family", "unique", "--length", "999", "--first", (one / "x.fa").string(),
                  "--second", (one / "y.fa").string(), "--truth", (one / "t.cigar").string()});
  EXPECT_EQ(short_length.exit_code, 2);
  EXPECT_EQ(short_length.stderr_text, "simulate_pair: length 999 is outside 1000..1000000000\n");
  EXPECT_FALSE(std::filesystem::exists(one / "x.fa"));

  const ProcessResult usage = RunProcess(BuiltProgram("score_alignment"), {"only_one.fa"});
  EXPECT_EQ(usage.exit_code, 2);
  // The first path exists, so the error has to be about absent.fa.
  const ProcessResult missing =
      RunProcess(BuiltProgram("score_alignment"), {a.first.string(), "absent.fa", "x.cigar"});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_NE(missing.stderr_text.find("absent.fa: cannot open"), std::string::npos)
      << missing.stderr_text;
}

}  // namespace
