/*
 * Checks reading a region of a FASTA file through its faidx index, from building the index to the
 * wording of the errors. The parameterised fixture writes the same four records as plain text or
 * as bgzip, and GoogleTest creates it anew for each test, so each starts with a folder that has no
 * index. The later tests write small files of their own, for inputs that must be refused,
 * ambiguity codes and record names that look like ranges. Failures are compared as text through
 * ErrorOf.
 */
#include "seqio/faidx_reader.hpp"

#include <gtest/gtest.h>
#include <htslib/bgzf.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/user_error.hpp"
#include "support/random_bases.hpp"
#include "support/temp_dir.hpp"

namespace {

using test_support::RandomBases;

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;
using test_support::WriteGzipFile;

// A FASTA record with lines of `width` characters.
std::string Record(const std::string& header, const std::string& bases, size_t width = 60) {
  std::string text = ">" + header + "\n";
  // The last line holds what is left: 1,234 bases at width 60 give 20 full lines and one of 34.
  // Empty bases give a header alone.
  for (size_t at = 0; at < bases.size(); at += width) text += bases.substr(at, width) + "\n";
  return text;
}

// `content` as a bgzip file, in blocks as small as `block` bytes so that a record spans
// several of them.
void WriteBgzipFile(const fs::path& path, const std::string& content, size_t block = 1000) {
  BGZF* out = bgzf_open(path.c_str(), "w");
  // A failed ASSERT returns from this helper only; the calling test records the failure but runs
  // on.
  ASSERT_NE(out, nullptr);
  for (size_t at = 0; at < content.size(); at += block) {
    const std::string part = content.substr(at, block);
    ASSERT_EQ(bgzf_write(out, part.data(), part.size()), static_cast<ssize_t>(part.size()));
    // The flush closes the current block; without it, small writes would gather in one larger
    // block and the records would not be spread over several.
    ASSERT_EQ(bgzf_flush(out), 0);
  }
  ASSERT_EQ(bgzf_close(out), 0);
}

std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  // A directory iterator gives entries in no set order, so they are sorted to be comparable with a
  // sorted list.
  std::sort(names.begin(), names.end());
  return names;
}

// Turns the outcome into text to compare. An exception other than UserError passes through and
// fails the test, and a read that succeeds gives "(no error)", which matches no expected message.
std::string ErrorOf(const fs::path& path, const std::string& region) {
  try {
    io::ReadRegion(path, region);
  } catch (const UserError& failure) {
    return failure.what();
  }
  return "(no error)";
}

// A folder that cannot be written: a read-only tmpfs for root (who writes anything a mode
// forbids), mode 0555 for other users. Files are written by `fill` before it turns read-only.
class ReadOnlyFolder {
 public:
  template <class Fill>
  ReadOnlyFolder(const fs::path& where, Fill fill) : where_(where) {
    fs::create_directories(where_);
    if (geteuid() == 0) {
      // When mounting is not permitted, ready_ stays false and fill is not run, so a test must
      // check ready() before using the folder.
      if (mount("tmpfs", where_.c_str(), "tmpfs", 0, "size=1m") != 0) return;
      // Set before the remount, so that the destructor unmounts the folder even if turning it
      // read-only fails.
      mounted_ = true;
      // Runs between the two mounts: files written before the first would be hidden under the new
      // file system, and after the second nothing can be written.
      fill();
      ready_ = mount("tmpfs", where_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m") == 0;
    } else {
      fill();
      fs::permissions(where_, fs::perms::owner_read | fs::perms::owner_exec);
      ready_ = true;
    }
  }
  ~ReadOnlyFolder() {
    // The guard is a local of the test body, so this happens before the fixture's dir_ is
    // destroyed.
    if (mounted_) umount(where_.c_str());
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
  bool ready() const { return ready_; }

 private:
  fs::path where_;
  bool mounted_ = false;
  bool ready_ = false;
};

enum class Compression { kPlain, kBgzip };

class FaidxReader : public testing::TestWithParam<Compression> {
 protected:
  void SetUp() override {
    // Records of several lines, one with soft-masked (lower-case) bases, one that is short.
    first_ = RandomBases(1234, 1);
    second_ = RandomBases(3000, 2);
    masked_ = RandomBases(777, 3);
    // Lower-cases 0-based positions 100 to 299, so the region masked:51-350 has 50 upper-case
    // bases on each side of the masked stretch.
    for (size_t i = 100; i < 300; ++i) masked_[i] = static_cast<char>(masked_[i] - 'A' + 'a');
    // The second record has lines of 70 and the others of 60, so a line length taken from the
    // first record would give wrong offsets.
    content_ = Record("first some description", first_) + Record("second", second_, 70) +
               Record("masked", masked_) + Record("short", "ACGT");
    path_ = Write(dir_.path(), "three");
  }

  fs::path Write(const fs::path& folder, const std::string& stem) const {
    const bool bgzip = GetParam() == Compression::kBgzip;
    const fs::path path = folder / (stem + (bgzip ? ".fa.gz" : ".fa"));
    if (bgzip) {
      WriteBgzipFile(path, content_);
    } else {
      WriteFile(path, content_);
    }
    return path;
  }

  // A bgzip file needs a second index, .gzi, which maps uncompressed offsets to its compressed
  // blocks.
  std::vector<std::string> IndexFiles(const std::string& name) const {
    std::vector<std::string> files = {name + ".fai"};
    if (GetParam() == Compression::kBgzip) files.push_back(name + ".gzi");
    return files;
  }

  TempDir dir_;
  std::string first_, second_, masked_, content_;
  fs::path path_;
};

TEST_P(FaidxReader, ReadsWholeRecordsAndRangesUpperCase) {
  struct Case {
    std::string region;
    std::string name;
    int64_t record_length;
    int64_t start;
    std::string bases;
  };
  std::string masked_upper = masked_;
  for (char& c : masked_upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Regions count from 1 and include both ends, while start counts from 0: second:1,001-2,500
  // starts at 1000 and holds 1,500 bases. The commas in the numbers are accepted.
  const std::vector<Case> cases = {
      {"first", "first", 1234, 0, first_},
      {"second", "second", 3000, 0, second_},
      {"second:1-1", "second", 3000, 0, second_.substr(0, 1)},
      {"second:1,001-2,500", "second", 3000, 1000, second_.substr(1000, 1500)},
      {"second:2931-3000", "second", 3000, 2930, second_.substr(2930)},
      {"masked:51-350", "masked", 777, 50, masked_upper.substr(50, 300)},
      {"short", "short", 4, 0, "ACGT"},
  };
  for (const Case& c : cases) {
    const io::RegionSequence read = io::ReadRegion(path_, c.region);
    EXPECT_EQ(read.name, c.name) << c.region;
    EXPECT_EQ(read.record_length, c.record_length) << c.region;
    EXPECT_EQ(read.start, c.start) << c.region;
    EXPECT_EQ(read.bases, c.bases) << c.region;
  }
}

TEST_P(FaidxReader, BuildsTheIndexBesideTheFileAsSamtoolsNamesIt) {
  const std::string name = path_.filename();
  // Shows that no index exists yet, so the files found afterwards come from the read.
  ASSERT_EQ(Entries(dir_.path()), std::vector<std::string>{name});
  io::ReadRegion(path_, "second:10-20");
  std::vector<std::string> expected = IndexFiles(name);
  expected.push_back(name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(dir_.path()), expected);  // no temporary file is left either
  const std::string fai = ReadFile(dir_ / (name + ".fai"));
  // The columns are name, length, offset of the first base, bases per line and bytes per line. The
  // offset is 24 because the header takes '>', 22 characters and a newline; 61 is 60 bases and a
  // newline.
  EXPECT_EQ(fai.substr(0, fai.find('\n')), "first\t1234\t24\t60\t61");
}

TEST_P(FaidxReader, UsesAnExistingIndexInAReadOnlyFolder) {
  const fs::path folder = dir_ / "ro";
  fs::path path;
  const ReadOnlyFolder read_only(folder, [&] {
    path = Write(folder, "three");
    // This read builds the index while the folder can still be written; the read further down has
    // to make do with it.
    io::ReadRegion(path, "first");
  });
  if (!read_only.ready()) GTEST_SKIP() << "cannot make a read-only folder here";
  EXPECT_EQ(io::ReadRegion(path, "second:5-9").bases, second_.substr(4, 5));
}

TEST_P(FaidxReader, WithoutAnIndexAReadOnlyFolderIsAnErrorThatSaysWhatToDo) {
  const fs::path folder = dir_ / "ro";
  fs::path path;
  const ReadOnlyFolder read_only(folder, [&] { path = Write(folder, "three"); });
  if (!read_only.ready()) GTEST_SKIP() << "cannot make a read-only folder here";
  const std::string error = ErrorOf(path, "second:5-9");
  // Searching backwards from position 0 can match only there, so this tests a prefix. The reason
  // inside the parentheses is left unchecked, and the text after it is tested separately.
  EXPECT_EQ(error.rfind(path.string() + ": no index " + path.filename().string() +
                            ".fai beside it, and its folder cannot be written (",
                        0),
            0u)
      << error;
  EXPECT_NE(error.find("): run 'samtools faidx' on the file where it can be written, or copy "
                       "the file to a writable folder"),
            std::string::npos)
      << error;
}

TEST_P(FaidxReader, RefusesRegionsThatTheFileDoesNotHold) {
  const std::string file = path_.string();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"third", file + ": no record named 'third'"},
      {"third:1-5", file + ": no record named 'third'"},
      {"second:2990-3001", file + ": region 'second:2990-3001' ends past record 'second' of "
                                  "3,000 bases"},
      {"short:5-5", file + ": region 'short:5-5' ends past record 'short' of 4 bases"},
      // The name is the header up to the first blank.
      {"first some", file + ": no record named 'first some'"},
      // Malformed texts are refused before the file is read.
      {"second:9-5", "'second:9-5': the end is before the start"},
  };
  for (const auto& [region, message] : cases) EXPECT_EQ(ErrorOf(path_, region), message);
}

INSTANTIATE_TEST_SUITE_P(Compressions, FaidxReader,
                         testing::Values(Compression::kPlain, Compression::kBgzip),
                         [](const testing::TestParamInfo<Compression>& info) {
                           return info.param == Compression::kPlain ? "Plain" : "Bgzip";
                         });

// Files that cannot give a region, each with the message that says why.
TEST(FaidxReaderFiles, RefusesWhatFaidxCannotRead) {
  TempDir dir;
  const std::string fasta = Record("r", RandomBases(200, 4));
  WriteFile(dir / "reads.fq", "@r\nACGT\n+\nIIII\n");
  // The same FASTQ text under a FASTA name, so the refusal cannot rest on the extension alone.
  WriteFile(dir / "reads_named.fa", "@r\nACGT\n+\nIIII\n");
  WriteGzipFile(dir / "gzip.fa.gz", fasta);
  WriteFile(dir / "text.fa", "hello\n");
  // The short line stands between two full ones; as the last line of the record it would be
  // allowed.
  WriteFile(dir / "ragged.fa", ">r\nACGTACGT\nACG\nACGTACGT\n");
  // The U is base 11 of the record. It is the ninth base of n:3-13 and the first of n:11-13, yet
  // both messages must say 11.
  WriteFile(dir / "n.fa", Record("n", "ACGTACGTACUGT", 5));
  WriteFile(dir / "empty_record.fa", ">e\n>f\nACGT\n");
  struct Case {
    std::string file;
    std::string region;
    std::string message;  // after "<path>: "
  };
  const std::vector<Case> cases = {
      {"reads.fq", "r", "a region can only be read from a FASTA file, not FASTQ"},
      {"reads_named.fa", "r", "a region can only be read from a FASTA file, not FASTQ"},
      {"gzip.fa.gz", "r",
       "a region needs a plain or bgzip-compressed file, and this one is compressed with gzip: "
       "recompress it with bgzip (or decompress it)"},
      {"text.fa", "r", "not a FASTA file (a record starts with '>')"},
      {"ragged.fa", "r",
       "cannot build its faidx index: every line of a record but its last must have the same "
       "length"},
      // The position is counted in the record, not in the region.
      {"n.fa", "n:3-13", "record \"n\": invalid character 'U' at position 11"},
      {"n.fa", "n:11-13", "record \"n\": invalid character 'U' at position 11"},
      // samtools faidx leaves an empty record out of the index.
      {"empty_record.fa", "e", "no record named 'e'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf(dir / c.file, c.region), (dir / c.file).string() + ": " + c.message)
        << c.file;
  }
  // A failed build leaves no index, not even a partial one.
  EXPECT_FALSE(fs::exists(dir / "ragged.fa.fai"));
  // The name is searched for the temporary mark anywhere, since a failed build could leave its
  // file under any stem.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
  }
}

TEST(FaidxReaderFiles, AmbiguityCodesOfARegionBecomeNAndAreCounted) {
  TempDir dir;
  WriteFile(dir / "codes.fa", Record("r", "ACGTNNnRyAaCNNkGT", 5));
  const io::RegionSequence read = io::ReadRegion(dir / "codes.fa", "r:4-16");
  EXPECT_EQ(read.bases, "TNNNNNAACNNNG");
  // Positions 5-9 (NNnRy) and 13-15 (NNk) become N: 5 + 3 = 8 bases in 2 runs. Of these R, y and k
  // were other codes, hence 3.
  EXPECT_EQ(read.ambiguity.n_bases, 8);
  EXPECT_EQ(read.ambiguity.n_runs, 2);
  EXPECT_EQ(read.ambiguity.iupac_codes, 3);
}

TEST(FaidxReaderNames, ARecordNamedLikeARangeIsReadWholeUnlessAmbiguous) {
  TempDir dir;
  WriteFile(dir / "named.fa", Record("x:1-2", "ACGTAC") + Record("y", "GGGG"));
  // The whole text is a record's name and there is no record x, so all six bases come back, not
  // the first two.
  EXPECT_EQ(io::ReadRegion(dir / "named.fa", "x:1-2").bases, "ACGTAC");
  EXPECT_EQ(io::ReadRegion(dir / "named.fa", "y:2-3").bases, "GG");

  // With a record x present as well, both readings are possible, and the read is refused instead
  // of choosing one.
  WriteFile(dir / "both.fa", Record("x:1-2", "ACGTAC") + Record("x", "TTTT"));
  EXPECT_EQ(ErrorOf(dir / "both.fa", "x:1-2"),
            (dir / "both.fa").string() + ": 'x:1-2' is both a record and a range of record 'x'");
}

}  // namespace
