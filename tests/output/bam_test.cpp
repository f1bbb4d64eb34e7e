// The BAM writer, checked by reading its files back with samtools: the header, the record's
// fields, the index (a region query), and calmd's recomputation of NM and MD against the
// reference, besides a replay of the CIGAR written.
#include "output/bam.hpp"

#include <gtest/gtest.h>
#include <htslib/bgzf.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/user_error.hpp"
#include "support/cigar_text.hpp"
#include "support/process.hpp"
#include "support/random_bases.hpp"
#include "support/small_file_system.hpp"
#include "support/temp_dir.hpp"

namespace {

using test_support::SmallFileSystem;

using test_support::RandomBases;

namespace fs = std::filesystem;
using corvane::SequenceInfo;
using test_support::ProcessResult;
using test_support::RunProcess;
using test_support::TempDir;
using test_support::WriteFile;

const fs::path kSamtools = CORVANE_SAMTOOLS;

// Runs samtools in `dir`, which is why the tests pass bare file names such as "alignment.bam" and
// "ref.fa".
ProcessResult Samtools(const std::vector<std::string>& args, const fs::path& dir) {
  return RunProcess(kSamtools, args, dir);
}

// The result differs from `c` for every input: 'A' gives 'C' and anything else gives 'A'. QueryOf
// relies on this to make each X a true mismatch.
char Other(char c) {
  return c == 'A' ? 'C' : 'A';
}

// The query that `cigar` (M, X, I, D) aligns to `target`: equal bases under M, another base
// under X, inserted bases under I.
std::string QueryOf(const std::string& target, const std::string& cigar) {
  std::string query;
  size_t at = 0;
  for (const corvane::CigarFragment& fragment : test_support::ParseCigar(cigar)) {
    for (int64_t i = 0; i < fragment.length; ++i) {
      switch (fragment.mode) {
        case corvane::CigarMode::M:
          query += target[at++];
          break;
        case corvane::CigarMode::X:
          query += Other(target[at++]);
          break;
        case corvane::CigarMode::I:
          // The pattern restarts with each fragment, so 5I inserts GTGTG.
          query += "GT"[i % 2];
          break;
        case corvane::CigarMode::D:
          ++at;
          break;
      }
    }
  }
  return query;
}

// Empty fields between separators are kept, but std::getline yields nothing after a trailing
// separator: "a,,b" gives three parts, "a," gives one and an empty text gives none.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// Empty when the SAM CIGAR `cigar` (S, =, X, I, D), starting at 1-based `pos` of `reference`,
// places `seq` with '=' over equal and 'X' over different bases and consumes all of `seq`.
std::string ReplayProblem(const std::string& cigar, int64_t pos, const std::string& reference,
                          const std::string& seq) {
  // Turns the 1-based SAM position into an index, so 18 becomes 17. `pos` must be at least 1: an
  // unmapped record's 0 would wrap around, and the caller returns before replaying one.
  size_t r = static_cast<size_t>(pos - 1);
  size_t q = 0;
  std::istringstream in(cigar);
  int64_t length = 0;
  char op = 0;
  // Each pass reads one number and the character behind it: "50=1X" gives 50 and '=', then 1 and
  // 'X'. The loop ends when no further pair can be read.
  while (in >> length >> op) {
    for (int64_t i = 0; i < length; ++i) {
      // Clipped and inserted bases are counted without a bounds check. Running past the query this
      // way shows up at the next '=' or 'X', or in the final comparison of `q` with the query's
      // length.
      if (op == 'S' || op == 'I') {
        ++q;
      } else if (op == 'D') {
        ++r;
      } else if (op == '=' || op == 'X') {
        if (r >= reference.size() || q >= seq.size()) return "runs past a sequence's end";
        // Fails in both directions: '=' over different bases and 'X' over equal ones.
        if ((reference[r] == seq[q]) != (op == '=')) {
          return "'" + std::string(1, op) + "' over " + reference[r] + "/" + seq[q];
        }
        ++r;
        ++q;
      } else {
        return std::string("unexpected operation ") + op;
      }
    }
  }
  return q == seq.size() ? "" : "the query is not consumed";
}

// One alignment and the SAM fields expected from it. `cigar` is relative to the region, so
// `region_start` plus the target bases it consumes must stay within `record_length`.
struct Case {
  std::string name;
  int64_t record_length;
  int64_t region_start;  // 0-based
  std::string cigar;
  bool reverse;
  // What samtools view shows.
  int flag;
  std::string rname;
  // 1-based start of the first aligned base, past any leading deletion: region start 10 with
  // 7D20M4D gives 10 + 7 + 1 = 18. It is 0 for an unmapped record.
  int64_t pos;
  std::string sam_cigar;
  // Counts mismatched, inserted and deleted bases between the first and last aligned base; clips
  // and end deletions add nothing. For 50M1X49M3I50D47M2X that is 1 + 3 + 50 + 2 = 56.
  std::string nm;  // the NM field, empty when the record has none
};

// Lets GoogleTest print a failing parameter by its name instead of dumping its bytes.
std::ostream& operator<<(std::ostream& out, const Case& c) {
  return out << c.name;
}

class BamRecord : public testing::TestWithParam<Case> {};

// Cuts the region from a random record, derives the query from the CIGAR, writes the BAM and
// compares what samtools shows with the case. The whole record goes into ref.fa, since positions
// in the BAM count from the record's start and not the region's.
TEST_P(BamRecord, ReadsBackWithSamtoolsAsTheAlignmentSays) {
  const Case& c = GetParam();
  TempDir dir;
  const std::string record = RandomBases(static_cast<size_t>(c.record_length), 17);
  WriteFile(dir / "ref.fa", ">ref\n" + record + "\n");
  const corvane::Cigar cigar = test_support::ParseCigar(c.cigar);
  const std::string first = record.substr(c.region_start, cigar.TargetLength());
  const std::string second = QueryOf(first, c.cigar);
  const SequenceInfo first_info{"ref", c.record_length, c.region_start,
                                static_cast<int64_t>(first.size()), false};
  // The query's place in its own record, start 10 of 5000, appears in no expected field: the clips
  // in the expected CIGARs stem from insertions at the ends alone.
  const SequenceInfo second_info{"query", 5000, 10, static_cast<int64_t>(second.size()), c.reverse};

  // The command line holds a tab on purpose. Tabs separate the fields of a SAM header line, so the
  // @PG line below expects a space in its place.
  const fs::path index = corvane::WriteBam(dir.path(), cigar, first, first_info, second,
                                           second_info, {"9.9", "corvane --first\tref.fa --bam"});
  EXPECT_EQ(index, dir / "alignment.bam.bai");
  ASSERT_TRUE(fs::exists(index));
  EXPECT_EQ(Samtools({"quickcheck", "alignment.bam"}, dir.path()).exit_code, 0);

  // Without --no-PG samtools would add a @PG line for this very command and the exact comparison
  // would fail.
  const ProcessResult header = Samtools({"view", "-H", "--no-PG", "alignment.bam"}, dir.path());
  EXPECT_EQ(header.stdout_text,
            "@HD\tVN:1.6\tSO:coordinate\n@SQ\tSN:ref\tLN:" + std::to_string(c.record_length) +
                "\n@PG\tID:corvane\tPN:corvane\tVN:9.9\tCL:corvane --first ref.fa --bam\n");

  const ProcessResult view = Samtools({"view", "alignment.bam"}, dir.path());
  ASSERT_EQ(view.exit_code, 0) << view.stderr_text;
  // Cuts the text at the first newline, which would otherwise stick to the last field and spoil
  // the comparison of the tags.
  const std::vector<std::string> fields =
      Split(view.stdout_text.substr(0, view.stdout_text.find('\n')), '\t');
  // SAM has 11 mandatory columns. Stopping here keeps the indexing below, and the iterator to the
  // first tag, within the vector.
  ASSERT_GE(fields.size(), 11u) << view.stdout_text;
  EXPECT_EQ(fields[0], "query");
  EXPECT_EQ(fields[1], std::to_string(c.flag));
  EXPECT_EQ(fields[2], c.rname);
  EXPECT_EQ(fields[3], std::to_string(c.pos));
  // 255 is SAM's value for a mapping quality that is not available.
  EXPECT_EQ(fields[4], c.rname == "*" ? "0" : "255");
  EXPECT_EQ(fields[5], c.sam_cigar);
  // Holds for the reverse-strand case too: the query is passed in the orientation in which it
  // aligns to the first sequence, and is stored unchanged.
  EXPECT_EQ(fields[9], second);
  EXPECT_EQ(fields[10], "*");
  // Compares the complete tag list, so an unexpected extra tag fails as well as a missing one.
  const std::vector<std::string> tags(fields.begin() + 11, fields.end());
  EXPECT_EQ(tags, c.nm.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.nm});
  // An unmapped record has no position to replay, to query by region or to recompute NM at.
  if (c.rname == "*") return;

  // Replays against the whole record rather than the region, so a wrong position shows up as
  // mismatching bases.
  EXPECT_EQ(ReplayProblem(fields[5], c.pos, record, second), "");
  // The index answers a query of the record's first reference base.
  const std::string at = "ref:" + std::to_string(c.pos) + "-" + std::to_string(c.pos);
  EXPECT_EQ(Samtools({"view", "alignment.bam", at}, dir.path()).stdout_text, view.stdout_text);
  // calmd recomputes NM from the reference and warns when it differs from the record's.
  const ProcessResult calmd = Samtools({"calmd", "alignment.bam", "ref.fa"}, dir.path());
  EXPECT_EQ(calmd.exit_code, 0);
  EXPECT_EQ(calmd.stderr_text, "");
  // The record was written without MD, so calmd appends it, directly behind the NM field.
  EXPECT_NE(calmd.stdout_text.find("\t" + c.nm + "\tMD:Z:"), std::string::npos)
      << calmd.stdout_text;
}

// Flag 16 marks the reverse strand and 4 an unmapped record. In MixedIndelsAtTheEnds the leading
// 2D and 2D move the start from 1 to 5, while the 3I between them becomes 3S.
INSTANTIATE_TEST_SUITE_P(Alignments, BamRecord,
                         testing::Values(Case{"EditsOfEveryKind", 300, 0, "50M1X49M3I50D47M2X",
                                              false, 0, "ref", 1, "50=1X49=3I50D47=2X", "NM:i:56"},
                                         Case{"RegionOffsetShiftsThePosition", 1000, 300, "100M",
                                              false, 0, "ref", 301, "100=", "NM:i:0"},
                                         Case{"InsertionsAtTheEndsAreSoftClips", 100, 10, "5I20M3I",
                                              false, 0, "ref", 11, "5S20=3S", "NM:i:0"},
                                         Case{"DeletionsAtTheEndsMoveStartAndEnd", 100, 10,
                                              "7D20M4D", false, 0, "ref", 18, "20=", "NM:i:0"},
                                         Case{"MixedIndelsAtTheEnds", 100, 0, "2D3I2D10M1X5M4I1D",
                                              false, 0, "ref", 5, "3S10=1X5=4S", "NM:i:1"},
                                         Case{"AdjacentRunsOfOneKindMerge", 100, 0, "5M1M3X2X4M",
                                              false, 0, "ref", 1, "6=5X4=", "NM:i:5"},
                                         Case{"ReverseStrand", 200, 20, "30M2D30M", true, 16, "ref",
                                              21, "30=2D30=", "NM:i:2"},
                                         Case{"NothingAlignedIsUnmapped", 100, 0, "10D8I", false, 4,
                                              "*", 0, "*", ""}),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// The record as stored: its CIGAR operations and the CG tag's values, decoded from the BAM
// bytes themselves (htslib's reader would move the CG tag back into the CIGAR).
struct StoredRecord {
  // Each value packs the length into the upper 28 bits and the operation code into the lower 4.
  std::vector<uint32_t> cigar;
  // Stays empty when the record has no CG tag.
  std::vector<uint32_t> cg;
};

// Copies the bytes because fields in a BAM stream need not be aligned. BAM integers are
// little-endian, so the result is the stored value on a little-endian host. Four bytes must remain
// from `at`.
uint32_t U32(const std::string& data, size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, data.data() + at, 4);
  return value;
}

// Inflates the whole file into memory, then walks it by offset: header text, reference list, fixed
// fields, name, CIGAR, bases, qualities, tags. Each step depends on the previous one having left
// `at` exactly at the next field.
StoredRecord DecodeFirstRecord(const fs::path& bam) {
  BGZF* in = bgzf_open(bam.c_str(), "r");
  std::string data;
  char buffer[65536];
  for (ssize_t n; (n = bgzf_read(in, buffer, sizeof buffer)) > 0;) data.append(buffer, n);
  bgzf_close(in);
  size_t at = 4;  // "BAM\1"
  // Skips the header text together with the 4-byte length in front of it.
  at += 4 + U32(data, at);
  const uint32_t references = U32(data, at);
  at += 4;
  // A reference entry is a 4-byte name length, the name and the 4-byte reference length.
  for (uint32_t i = 0; i < references; ++i) at += 4 + U32(data, at) + 4;
  // The record's size field does not count its own 4 bytes, hence the extra 4. It has to be read
  // before `at` moves past it.
  const size_t end = at + 4 + U32(data, at);
  at += 4;
  const uint8_t name_length = static_cast<uint8_t>(data[at + 8]);
  // The operation count takes 16 bits, with the flag in the upper half of the same word. This
  // width is what limits a plain CIGAR to 65535 operations.
  const uint16_t operations = static_cast<uint16_t>(U32(data, at + 12) & 0xffff);
  const uint32_t sequence_length = U32(data, at + 16);
  // The fixed fields take 32 bytes, and the name's length includes its terminating NUL.
  at += 32 + name_length;
  StoredRecord record;
  for (uint16_t i = 0; i < operations; ++i, at += 4) record.cigar.push_back(U32(data, at));
  // Bases are packed two to a byte, rounded up, and one quality byte per base follows even when
  // there are no qualities. For 70000 bases this skips 35000 + 70000 bytes.
  at += (sequence_length + 1) / 2 + sequence_length;
  while (at < end) {
    const std::string tag = data.substr(at, 2);
    const char type = data[at + 2];
    if (type != 'B') {
      // Two bytes of tag name and one of type precede the value. The sizes fit the integer types
      // and A.
      at += 3 + (type == 'i' || type == 'I' ? 4 : type == 's' || type == 'S' ? 2 : 1);
      continue;
    }
    // An array tag has its element type at offset 3, its count at offset 4 and its values from
    // offset 8. The step past it takes 4 bytes per element.
    const uint32_t count = U32(data, at + 4);
    if (tag == "CG") {
      for (uint32_t i = 0; i < count; ++i) record.cg.push_back(U32(data, at + 8 + 4 * i));
    }
    at += 8 + 4 * count;
  }
  return record;
}

TEST(BamLongCigar, MoreThan65535OperationsGoToTheCgTagBehindAPlaceholder) {
  TempDir dir;
  const size_t operations = 70000;
  std::string cigar_text;
  // Alternating M and X leaves no neighbours of one kind to merge, so all 70000 operations reach
  // the writer.
  for (size_t i = 0; i < operations; ++i) cigar_text += i % 2 == 0 ? "1M" : "1X";
  const std::string first = RandomBases(operations, 3);
  const std::string second = QueryOf(first, cigar_text);
  WriteFile(dir / "ref.fa", ">ref\n" + first + "\n");
  const int64_t length = static_cast<int64_t>(operations);
  corvane::WriteBam(dir.path(), test_support::ParseCigar(cigar_text), first,
                    {"ref", length, 0, length, false}, second, {"query", length, 0, length, false},
                    {"9.9", "corvane"});

  const StoredRecord stored = DecodeFirstRecord(dir / "alignment.bam");
  // The placeholder is a soft clip as long as the query followed by a skip as long as the
  // reference span. Both are 70000 here because M and X consume one base of each.
  ASSERT_EQ(stored.cigar.size(), 2u);
  EXPECT_EQ(stored.cigar[0], (70000u << 4) | 4u);  // 70000S
  EXPECT_EQ(stored.cigar[1], (70000u << 4) | 3u);  // 70000N
  ASSERT_EQ(stored.cg.size(), operations);
  for (size_t i = 0; i < operations; ++i) {
    // Code 7 is '=' and 8 is 'X', so the values are 23 and 24. ASSERT stops at the first mismatch
    // instead of reporting up to 70000 of them.
    ASSERT_EQ(stored.cg[i], (1u << 4) | (i % 2 == 0 ? 7u : 8u)) << i;  // 1= or 1X
  }

  // samtools reads the real CIGAR back from the tag.
  EXPECT_EQ(Samtools({"quickcheck", "alignment.bam"}, dir.path()).exit_code, 0);
  const ProcessResult view = Samtools({"view", "alignment.bam"}, dir.path());
  const std::vector<std::string> fields =
      Split(view.stdout_text.substr(0, view.stdout_text.find('\n')), '\t');
  ASSERT_GE(fields.size(), 12u);
  std::string expected;
  for (size_t i = 0; i < operations; ++i) expected += i % 2 == 0 ? "1=" : "1X";
  EXPECT_EQ(fields[5], expected);
  // Every second operation is a mismatch: 70000 / 2.
  EXPECT_EQ(fields[11], "NM:i:35000");
  EXPECT_EQ(ReplayProblem(fields[5], 1, first, second), "");
  const ProcessResult calmd = Samtools({"calmd", "alignment.bam", "ref.fa"}, dir.path());
  EXPECT_EQ(calmd.exit_code, 0);
  EXPECT_EQ(calmd.stderr_text, "");
}

TEST(BamIndex, AReferenceBeyondBaiRangeGetsACsiIndex) {
  TempDir dir;
  const std::string first = RandomBases(100, 5);
  // A BAI index covers positions up to 2^29 = 536870912. Both the reference's length and the
  // record's start lie beyond that.
  const int64_t record_length = 600000000;
  const int64_t start = 550000000;
  const fs::path index = corvane::WriteBam(dir.path(), test_support::ParseCigar("100M"), first,
                                           {"chr1", record_length, start, 100, false}, first,
                                           {"query", 100, 0, 100, false}, {"9.9", "corvane"});
  EXPECT_EQ(index, dir / "alignment.bam.csi");
  EXPECT_TRUE(fs::exists(index));
  EXPECT_FALSE(fs::exists(dir / "alignment.bam.bai"));
  const ProcessResult view =
      Samtools({"view", "alignment.bam", "chr1:550000050-550000060"}, dir.path());
  EXPECT_EQ(view.exit_code, 0) << view.stderr_text;
  // The newline stays on the last field here, which does no harm as only fields 3 and 5 are read.
  const std::vector<std::string> fields = Split(view.stdout_text, '\t');
  ASSERT_GE(fields.size(), 6u) << view.stdout_text;
  EXPECT_EQ(fields[3], "550000001");
  EXPECT_EQ(fields[5], "100=");
}

TEST(BamNames, ANameBamCannotHoldIsAUserError) {
  struct NameCase {
    std::string first;
    std::string second;
    std::string message;
  };
  // Both rules start with the quote that closes the name, so a message is prefix, name and rule
  // joined.
  const std::string query_rule =
      "' cannot name a BAM record (1 to 254 printable characters, no '@')";
  const std::string reference_rule =
      "' cannot name a BAM reference (printable characters, none of \\,\"'`()[]{}<>, not "
      "starting with '*' or '=')";
  // Each case spoils one name and keeps the other valid, so the message shows which of the two was
  // rejected. The 255-character name is one over the limit.
  const std::vector<NameCase> cases = {
      {"chr1", "read@1", "--bam: the second record's name 'read@1" + query_rule},
      // Long names are cut to 80 characters in the message.
      {"chr1", std::string(255, 'r'),
       "--bam: the second record's name '" + std::string(80, 'r') + query_rule},
      {"chr1", "", "--bam: the second record's name '" + query_rule},
      {"*chr", "read", "--bam: the first record's name '*chr" + reference_rule},
      {"chr{1}", "read", "--bam: the first record's name 'chr{1}" + reference_rule},
      {"chr 1", "read", "--bam: the first record's name 'chr 1" + reference_rule},
  };
  for (const NameCase& c : cases) {
    SequenceInfo first;
    first.name = c.first;
    SequenceInfo second;
    second.name = c.second;
    try {
      corvane::CheckBamNames(first, second);
      // Not fatal, so the remaining names are still tried.
      ADD_FAILURE() << "accepted " << c.first << " / " << c.second;
    } catch (const UserError& failure) {
      EXPECT_EQ(std::string(failure.what()), c.message);
    }
  }
  // Names just inside the rules: '=' and '*' are allowed anywhere but at the start of a reference
  // name, and 254 characters is the longest record name.
  SequenceInfo first;
  first.name = "chr1:1-100|x=y*";
  SequenceInfo second;
  second.name = std::string(254, 'r');
  EXPECT_NO_THROW(corvane::CheckBamNames(first, second));
}

TEST(BamFailure, AFileThatCannotBeWrittenLeavesNothing) {
  TempDir dir;
  // Declared after `dir`, so it is destroyed first, while the directory around it still exists.
  const SmallFileSystem small(dir / "small");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root and mount rights)";
  // A million random bases compress to about 250 kB, far beyond the 64 KiB.
  const std::string first = RandomBases(1000000, 9);
  const int64_t length = static_cast<int64_t>(first.size());
  try {
    corvane::WriteBam(dir / "small", test_support::ParseCigar("1000000M"), first,
                      {"ref", length, 0, length, false}, first, {"query", length, 0, length, false},
                      {"9.9", "corvane"});
    FAIL() << "wrote a BAM larger than the file system";
  } catch (const UserError& failure) {
    EXPECT_EQ(std::string(failure.what()), "cannot write output file " +
                                               (dir / "small/alignment.bam").string() +
                                               ": No space left on device");
  }
  // Neither a partial BAM nor an index or temporary file may remain after the failure.
  EXPECT_TRUE(fs::is_empty(dir / "small"));
}

TEST(BamFailure, RemoveEarlierBamRemovesTheFileAndEitherIndex) {
  TempDir dir;
  for (const char* name : {"alignment.bam", "alignment.bam.bai", "alignment.bam.csi", "cigar.txt"})
    WriteFile(dir / name, "x");
  // Both kinds of index are present at once, so one call has to remove them both. cigar.txt is
  // there to show that other files are kept.
  corvane::RemoveEarlierBam(dir.path());
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"cigar.txt"});
}

}  // namespace
