/*
 * Turns one fuzzer input into a file on disk for the reader harnesses. The first byte is decoded
 * into a format, an encoding and a cut length; the file name and the file bytes are then derived
 * separately from that same decoded input, so they agree. Writing goes through a scratch directory
 * shared by the whole process, where a later file of the same name replaces the earlier one. Any
 * failure here aborts the process.
 */
#include "fuzz/reader_input.hpp"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace fuzz {
namespace {

constexpr size_t kGzipMagicSize = 2;

// Created on first use; removed when the process exits normally (a crashing run leaves it
// behind in the temporary directory, next to the crash artifact libFuzzer writes).
class ScratchDir {
 public:
  ScratchDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/corvane_fuzz_XXXXXX";
    // mkdtemp fills in the X characters in place, so the pattern becomes the real path only after
    // this call.
    if (mkdtemp(pattern.data()) == nullptr) Fail("cannot create a scratch directory");
    path_ = pattern;
  }
  ~ScratchDir() {
    // The error_code overload reports failure without throwing, which matters inside a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

const std::filesystem::path& ScratchPath() {
  static ScratchDir dir;
  return dir.path();
}

// `text` in gzip format.
std::string Gzip(std::string_view text) {
  z_stream stream{};
  // 15 window bits + 16 selects the gzip wrapper instead of the zlib one.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    Fail("deflateInit2 failed");
  }
  // The bound depends on the stream's settings, so it is taken after deflateInit2; it leaves room
  // for a single Z_FINISH call to complete.
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) Fail("deflate did not finish");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

ReaderInput DecodeReaderInput(const uint8_t* data, size_t size) {
  ReaderInput input;
  if (size == 0) return input;
  const uint8_t mode = data[0] % 8;
  input.fastq = mode % 2 == 1;
  switch (mode / 2) {
    case 0:
      input.encoding = Encoding::kPlain;
      break;
    case 1:
      input.encoding = Encoding::kGzip;
      break;
    case 2:
      input.encoding = Encoding::kTruncated;
      // For example '4' is 52: 52 % 8 = 4 gives truncated FASTA, and 1 + 6 % 32 cuts 7 bytes.
      input.cut = 1 + (data[0] / 8) % 32;
      break;
    default:
      input.encoding = Encoding::kRawAsGzip;
      break;
  }
  // A view into the fuzzer's buffer, valid only as long as that data is.
  input.text = std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1);
  return input;
}

std::string FileNameOf(const ReaderInput& input) {
  std::string name = input.fastq ? "input.fq" : "input.fa";
  if (input.encoding != Encoding::kPlain) name += ".gz";
  return name;
}

std::string FileBytesOf(const ReaderInput& input) {
  switch (input.encoding) {
    case Encoding::kPlain:
    case Encoding::kRawAsGzip:
      return std::string(input.text);
    case Encoding::kGzip:
      return Gzip(input.text);
    case Encoding::kTruncated: {
      std::string bytes = Gzip(input.text);
      // Comparing by addition keeps the unsigned subtraction from wrapping: 30 bytes with cut 7
      // keep 23, with cut 32 keep 2.
      const size_t keep =
          bytes.size() > input.cut + kGzipMagicSize ? bytes.size() - input.cut : kGzipMagicSize;
      bytes.resize(keep);
      return bytes;
    }
  }
  Fail("unknown encoding");
}

std::filesystem::path WriteScratchFile(const std::string& name, std::string_view bytes) {
  const std::filesystem::path path = ScratchPath() / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Checked after close, so that a failed final flush is caught too.
  if (!out) Fail("cannot write scratch file " + path.string());
  return path;
}

std::string ReplacePrefix(std::string text, const std::string& from, const std::string& to) {
  if (text.compare(0, from.size(), from) == 0) text.replace(0, from.size(), to);
  return text;
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "PROPERTY BROKEN: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace fuzz
