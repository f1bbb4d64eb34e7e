/*
 * Checks the gzip streams by the bytes they deliver and the errors they remember. StreamTest runs
 * each of its tests twice, on a plain and on a compressed file with the same content, so both must
 * behave alike down to the size of each refill. The other tests cover missing and damaged files,
 * the writing side, and a second open on a stream in use. Content is random but seeded, so a
 * failure can be repeated.
 */
#include "seqio/stream.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace {

using gzstream::gzstreambuf;
using gzstream::igzstream;
using test_support::TempDir;

std::string RandomBytes(size_t length, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(length, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xff);
  // A leading 0x1f could be taken for the start of a gzip header.
  if (!bytes.empty() && bytes[0] == '\x1f') bytes[0] = 'x';
  return bytes;
}

std::string ReadEverything(std::istream& in) {
  // These iterators take characters straight from the buffer, so white space and zero bytes are
  // kept, which formatted reading with >> would not do.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAs(bool compressed, const std::filesystem::path& path, const std::string& content) {
  if (compressed)
    test_support::WriteGzipFile(path, content);
  else
    test_support::WriteFile(path, content);
}

// The parameter is true for a compressed file and false for a plain one.
class StreamTest : public testing::TestWithParam<bool> {
 protected:
  // The same file name either way: the stream never looks at the name.
  std::filesystem::path Write(const std::string& content) {
    const std::filesystem::path path = dir / "input.gz";
    WriteAs(GetParam(), path, content);
    return path;
  }

  TempDir dir;
};

// Each refill asks for 299 characters; the sizes show how a file is delivered.
TEST_P(StreamTest, RefillsDeliverAtMost299Characters) {
  struct Case {
    size_t length;
    std::vector<std::streamsize> refills;
  };
  // 300 is one character more than a refill holds, so it needs a second refill for the last one;
  // 1000 is three full refills and 103 left over.
  for (const Case& c : {Case{0, {}}, Case{1, {1}}, Case{299, {299}}, Case{300, {299, 1}},
                        Case{1000, {299, 299, 299, 103}}}) {
    const std::string content = RandomBytes(c.length, 7);
    igzstream in(Write(content).c_str());
    std::streambuf& buffer = *in.rdbuf();
    std::vector<std::streamsize> refills;
    std::string delivered;
    // sgetc fills an empty buffer but consumes nothing, so in_avail right after it gives the size
    // of the refill. Taking exactly that many characters empties the buffer, and the next sgetc
    // has to refill again.
    while (buffer.sgetc() != std::char_traits<char>::eof()) {
      const std::streamsize available = buffer.in_avail();
      refills.push_back(available);
      std::string chunk(static_cast<size_t>(available), '\0');
      ASSERT_EQ(buffer.sgetn(chunk.data(), available), available);
      delivered += chunk;
    }
    EXPECT_EQ(refills, c.refills) << c.length << " characters";
    EXPECT_EQ(delivered, content) << c.length << " characters";
  }
}

TEST_P(StreamTest, FourCharactersSurviveARefillForPutBack) {
  const std::string content = RandomBytes(1000, 11);
  igzstream in(Write(content).c_str());
  std::streambuf& buffer = *in.rdbuf();
  // Consumes exactly the first refill, so the sgetc below is what brings in the second one.
  for (int i = 0; i < 299; ++i) buffer.sbumpc();
  ASSERT_EQ(buffer.sgetc(), static_cast<unsigned char>(content[299]));  // the second refill
  for (int i = 1; i <= 4; ++i)
    EXPECT_EQ(buffer.sungetc(), static_cast<unsigned char>(content[299 - i])) << "put-back " << i;
  // Only four characters are carried over from the refill before, so a fifth step back fails.
  EXPECT_EQ(buffer.sungetc(), std::char_traits<char>::eof());
}

TEST_P(StreamTest, DeliversTheContentByteForByte) {
  // The line ends and zero bytes at the end would show any translation of text or any stop at a
  // zero.
  const std::string content = RandomBytes(5000, 3) + "\r\n\n>name\n" + std::string(3, '\0');
  igzstream in(Write(content).c_str());
  EXPECT_EQ(ReadEverything(in), content);
  EXPECT_EQ(in.rdbuf()->read_error(), "");
}

INSTANTIATE_TEST_SUITE_P(PlainAndCompressed, StreamTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Compressed" : "Plain";
                         });

TEST(Stream, MissingFileGivesABadStreamSilently) {
  TempDir dir;
  // Capturing has to start before the stream is opened, since the constructor is where the open
  // fails.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  igzstream in((dir / "missing.gz").c_str());
  EXPECT_TRUE(in.bad());
  EXPECT_EQ(in.get(), std::char_traits<char>::eof());
  EXPECT_FALSE(in.rdbuf()->is_open());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A gzip file whose deflate data is cut short or damaged must not read as complete.
TEST(Stream, RemembersReadErrorsInCompressedData) {
  TempDir dir;
  const std::string content = RandomBytes(20000, 5);
  test_support::WriteGzipFile(dir / "full.gz", content);
  const std::string compressed = test_support::ReadFile(dir / "full.gz");
  std::string corrupt = compressed;
  // The changed byte lies in the middle of the file, so header and length stay as they were and
  // the error comes from the data.
  corrupt[corrupt.size() / 2] ^= 0x5a;
  test_support::WriteFile(dir / "half.gz", compressed.substr(0, compressed.size() / 2));
  test_support::WriteFile(dir / "corrupt.gz", corrupt);

  igzstream full((dir / "full.gz").c_str());
  EXPECT_EQ(ReadEverything(full), content);
  EXPECT_EQ(full.rdbuf()->read_error(), "");

  igzstream half((dir / "half.gz").c_str());
  // What lies before the cut is still delivered and is correct. The characters alone look like a
  // shorter file, so a caller has to ask read_error after reaching the end.
  const std::string partial = ReadEverything(half);
  EXPECT_LT(partial.size(), content.size());
  EXPECT_EQ(partial, content.substr(0, partial.size()));
  EXPECT_EQ(half.rdbuf()->read_error(), "unexpected end of file");

  igzstream damaged((dir / "corrupt.gz").c_str());
  EXPECT_NE(ReadEverything(damaged), content);
  EXPECT_NE(damaged.rdbuf()->read_error(), "");
}

// Reads with zlib directly, so the writing side is checked without relying on the reading side of
// the same class.
std::string Gunzip(const std::filesystem::path& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  std::string content;
  char chunk[4096];
  int count;
  // gzread gives 0 at the end of the file and a negative number on an error; both end the loop.
  while ((count = gzread(file, chunk, sizeof chunk)) > 0)
    content.append(chunk, static_cast<size_t>(count));
  gzclose(file);
  return content;
}

TEST(Stream, OutputHalfCompressesEverythingWritten) {
  TempDir dir;
  const std::string content = RandomBytes(1000, 9);
  {
    gzstreambuf buffer;
    ASSERT_NE(buffer.open((dir / "out.gz").c_str(), std::ios::out), nullptr);
    std::ostream out(&buffer);
    // The flush in the middle must not end the file or lose anything. The tail after it is not
    // flushed, so it is up to close to write it out.
    out << content << std::flush;
    out << "tail";
    EXPECT_NE(buffer.close(), nullptr);
  }
  EXPECT_EQ(Gunzip(dir / "out.gz"), content + "tail");
}

TEST(Stream, OpenFailsWhileAFileIsOpenAndKeepsThatFile) {
  TempDir dir;
  test_support::WriteFile(dir / "a", "first");
  test_support::WriteFile(dir / "b", "second");
  igzstream in((dir / "a").c_str());
  // The buffer refuses to open b while a is open. The stream turns bad but stays on a, so after
  // clear the content of a is read from its start.
  in.open((dir / "b").c_str());
  EXPECT_TRUE(in.bad());
  EXPECT_TRUE(in.rdbuf()->is_open());
  in.clear();
  EXPECT_EQ(ReadEverything(in), "first");
}

}  // namespace
