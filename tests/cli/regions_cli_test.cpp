// The region, strand, BAM and run-lock options of the corvane program, run from the command
// line in a fresh directory: a region aligns exactly as the record or range extracted into a
// file of its own, the reverse strand as the reverse-complemented file, the BAM file places
// the alignment on the whole record, and a locked output directory is left untouched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <htslib/bgzf.h>
#include <sys/file.h>
#include <unistd.h>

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
using test_support::RandomBases;
using test_support::ReadFile;
using test_support::RunProcess;
using test_support::TempDir;
using test_support::WriteFile;

std::string ReverseComplement(const std::string& bases) {
  std::string result;
  for (auto it = bases.rbegin(); it != bases.rend(); ++it) {
    result += *it == 'A' ? 'T' : *it == 'C' ? 'G' : *it == 'G' ? 'C' : 'A';
  }
  return result;
}

std::string Fasta(const std::string& header, const std::string& bases) {
  std::string text = ">" + header + "\n";
  for (size_t at = 0; at < bases.size(); at += 60) text += bases.substr(at, 60) + "\n";
  return text;
}

void WriteBgzipFile(const fs::path& path, const std::string& content) {
  BGZF* out = bgzf_open(path.c_str(), "w");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(bgzf_write(out, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ASSERT_EQ(bgzf_close(out), 0);
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line.substr(0, line.find('\n')));
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

// Three records, the query a mutated copy of part of the middle one.
class Regions : public testing::Test {
 protected:
  void SetUp() override {
    a_ = RandomBases(3000, 21);
    b_ = RandomBases(5000, 22);
    c_ = RandomBases(2000, 23);
    three_ = Fasta("a", a_) + Fasta("b second record", b_) + Fasta("c", c_);
    query_ = b_.substr(1000, 3000);
    query_[500] = query_[500] == 'A' ? 'C' : 'A';
    query_ = query_.substr(0, 800) + "GATTACA" + query_.substr(800, 1200) + query_.substr(2010);
    WriteFile(dir / "three.fa", three_);
    WriteFile(dir / "query.fa", Fasta("query", query_));
    WriteFile(dir / "query_rc.fa", Fasta("query", ReverseComplement(query_)));
  }

  ProcessResult Run(std::vector<std::string> args) const {
    return RunProcess(BuiltProgram("corvane"), args, dir.path());
  }

  // The final CIGAR of a run that must succeed without a warning.
  std::string Cigar(const std::vector<std::string>& args) const {
    const ProcessResult r = Run(args);
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(r.stderr_text, "");
    const std::string out = args[std::find(args.begin(), args.end(), "-o") - args.begin() + 1];
    return ReadFile(dir / out / "cigar.txt");
  }

  TempDir dir;
  std::string a_, b_, c_, three_, query_;
};

TEST_F(Regions, ARegionAlignsAsTheRecordOrRangeExtractedAlone) {
  WriteBgzipFile(dir / "three.fa.gz", three_);
  WriteFile(dir / "b.fa", Fasta("b", b_));
  WriteFile(dir / "b_range.fa", Fasta("b", b_.substr(1000, 3000)));
  WriteFile(dir / "query_in_three.fa", Fasta("a", a_) + Fasta("query", query_));
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string alone;  // the same alignment from single-record files
  };
  const std::vector<Case> cases = {
      {"Record", {"--first", "three.fa", "--first-region", "b"}, "b.fa"},
      {"Range", {"--first", "three.fa", "--first-region", "b:1,001-4,000"}, "b_range.fa"},
      {"BgzipRange", {"--first", "three.fa.gz", "--first-region", "b:1001-4000"}, "b_range.fa"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(),
                {"-s", "query_in_three.fa", "--second-region", "query", "-o", "out_" + c.name});
    const std::string cigar = Cigar(args);
    EXPECT_EQ(cigar, Cigar({"--first", c.alone, "-s", "query.fa", "-o", "alone_" + c.name}))
        << c.name;
    const std::string target = c.alone == "b.fa" ? b_ : b_.substr(1000, 3000);
    EXPECT_EQ(CigarProblem(cigar, target, query_), "") << c.name;
  }
  // The indexes are built beside the files, as samtools faidx names them.
  EXPECT_EQ(ReadFile(dir / "three.fa.fai"),
            "a\t3000\t3\t60\t61\nb\t5000\t3070\t60\t61\nc\t2000\t8157\t60\t61\n");
  EXPECT_EQ(ReadFile(dir / "three.fa.gz.fai"), ReadFile(dir / "three.fa.fai"));
  EXPECT_TRUE(fs::exists(dir / "three.fa.gz.gzi"));
  EXPECT_TRUE(fs::exists(dir / "query_in_three.fa.fai"));
}

TEST_F(Regions, TheReverseStrandAlignsAsTheReverseComplementedFileAndWarnsWhenForgotten) {
  const std::string forward =
      Cigar({"--first", "three.fa", "--first-region", "b", "-s", "query.fa", "-o", "forward"});
  EXPECT_EQ(Cigar({"--first", "three.fa", "--first-region", "b", "-s", "query_rc.fa",
                   "--second-strand", "reverse", "-o", "reverse"}),
            forward);

  const ProcessResult forgotten =
      Run({"--first", "three.fa", "--first-region", "b", "-s", "query_rc.fa", "-o", "forgot"});
  EXPECT_EQ(forgotten.exit_code, 0);
  const std::string start =
      "Warning: the second sequence looks reverse-complemented against "
      "the first (of ";
  const std::string end = " as aligned); consider --second-strand reverse\n";
  EXPECT_EQ(forgotten.stderr_text.rfind(start, 0), 0u) << forgotten.stderr_text;
  ASSERT_GT(forgotten.stderr_text.size(), end.size());
  EXPECT_EQ(forgotten.stderr_text.substr(forgotten.stderr_text.size() - end.size()), end);
  const std::string warning = forgotten.stderr_text.substr(0, forgotten.stderr_text.size() - 1);
  EXPECT_NE(ReadFile(dir / "forgot/corvane.log").find("TRACE: " + warning + "\n"),
            std::string::npos);

  // Asking for the reverse strand of a query already on the first's strand warns the other way.
  const ProcessResult needless = Run({"--first", "three.fa", "--first-region", "b", "-s",
                                      "query.fa", "--second-strand", "reverse", "-o", "needless"});
  EXPECT_EQ(needless.exit_code, 0);
  EXPECT_NE(needless.stderr_text.find("; consider --second-strand forward\n"), std::string::npos)
      << needless.stderr_text;
}

TEST_F(Regions, TheBamFilePlacesTheRegionOnItsRecordAndTheReverseStrandWithFlag16) {
  const ProcessResult r = Run({"--first", "three.fa", "--first-region", "b:1,001-4,000", "-s",
                               "query_rc.fa", "--second-strand", "reverse", "-o", "out", "--bam"});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_EQ(r.stderr_text, "");
  EXPECT_NE(r.stdout_text.find("INFO: BAM exported to out/alignment.bam\n"), std::string::npos);
  const fs::path samtools = CORVANE_SAMTOOLS;
  EXPECT_EQ(RunProcess(samtools, {"quickcheck", "out/alignment.bam"}, dir.path()).exit_code, 0);
  EXPECT_TRUE(fs::exists(dir / "out/alignment.bam.bai"));

  const ProcessResult header =
      RunProcess(samtools, {"view", "-H", "--no-PG", "out/alignment.bam"}, dir.path());
  EXPECT_NE(header.stdout_text.find("@SQ\tSN:b\tLN:5000\n"), std::string::npos)
      << header.stdout_text;
  const std::vector<std::string> fields =
      Fields(RunProcess(samtools, {"view", "out/alignment.bam"}, dir.path()).stdout_text);
  ASSERT_GE(fields.size(), 12u);
  EXPECT_EQ(fields[0], "query");
  EXPECT_EQ(fields[1], "16");
  EXPECT_EQ(fields[2], "b");
  // The query is a copy of b from its 1001st base on, with a mismatch at its 501st.
  EXPECT_EQ(fields[3], "1001");
  EXPECT_EQ(fields[5].substr(0, 8), "500=1X29") << fields[5];
  EXPECT_EQ(fields[9], query_);  // the sequence as aligned: the reverse complement of the file's
  // calmd recomputes NM against the three-record file and reports any disagreement.
  const ProcessResult calmd =
      RunProcess(samtools, {"calmd", "out/alignment.bam", "three.fa"}, dir.path());
  EXPECT_EQ(calmd.exit_code, 0);
  EXPECT_EQ(calmd.stderr_text, "");

  // A later run without --bam leaves no BAM file of the earlier one behind.
  ASSERT_EQ(
      Run({"--first", "three.fa", "--first-region", "a", "-s", "query.fa", "-o", "out"}).exit_code,
      0);
  EXPECT_FALSE(fs::exists(dir / "out/alignment.bam"));
  EXPECT_FALSE(fs::exists(dir / "out/alignment.bam.bai"));
}

// Every file below `dir` with its content and modification time.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string time =
        std::to_string(fs::last_write_time(entry.path()).time_since_epoch().count());
    files[fs::relative(entry.path(), dir).string()] =
        time + (entry.is_regular_file() ? ":" + ReadFile(entry.path()) : "/");
  }
  return files;
}

TEST_F(Regions, ASecondRunOnALockedDirectoryFailsAndTouchesNothing) {
  ASSERT_EQ(
      Cigar({"--first", "three.fa", "--first-region", "a", "-s", "query.fa", "-o", "out"}).empty(),
      false);
  // A running corvane holds the lock of its directory, as this test now does.
  const int lock = ::open((dir / "out/.corvane.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  const std::map<std::string, std::string> before = Snapshot(dir / "out");

  const ProcessResult r =
      Run({"--first", "three.fa", "--first-region", "b", "-s", "query.fa", "-o", "out", "--bam"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.stderr_text,
            "--output-dir: 'out' is in use by another corvane run (it holds .corvane.lock)\n");
  EXPECT_EQ(r.stdout_text, "");
  EXPECT_EQ(Snapshot(dir / "out"), before);

  ::close(lock);
  const ProcessResult after =
      Run({"--first", "three.fa", "--first-region", "b", "-s", "query.fa", "-o", "out"});
  EXPECT_EQ(after.exit_code, 0) << after.stderr_text;
  EXPECT_TRUE(fs::exists(dir / "out/old_logs/01.log"));
  EXPECT_FALSE(fs::exists(dir / "out/.corvane.lock"));
}

}  // namespace
