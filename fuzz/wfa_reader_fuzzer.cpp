// Fuzzes the record reader of wfa_compare (its source compiled without main): every record
// of a file through kseq_read, then the first one through read_sequence_from_fasta as the
// program loads it. Findings are crashes, sanitizer reports and hangs, and broken
// properties: gzip reads exactly like plain, and a truncated gzip file either fails or
// gives exactly what its complete text gives.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/reader_input.hpp"

// The reader of tools/wfa_compare/wfa_align.cpp, which has no header.
struct SequenceRecord;
SequenceRecord* kseq_init(gzFile file);
void kseq_destroy(SequenceRecord* record);
int kseq_read(SequenceRecord* record);
std::unique_ptr<char[]> read_sequence_from_fasta(const char* path);

namespace {

constexpr int kEndOfFile = -1;
constexpr int kReadError = -3;
// Each record takes at least its '>' or '@', so a file of the fuzzer's sizes never has
// this many; more means the reader no longer moves forward.
constexpr size_t kMaxRecords = 1 << 20;

struct Outcome {
  std::vector<int> results;          // every kseq_read result, up to the end or an error
  std::optional<std::string> first;  // what read_sequence_from_fasta returned
  bool operator==(const Outcome& other) const {
    return results == other.results && first == other.first;
  }
  bool ReadError() const { return !results.empty() && results.back() == kReadError; }
};

Outcome Read(const std::filesystem::path& path) {
  Outcome outcome;
  gzFile file = gzopen(path.c_str(), "r");
  if (file == nullptr) fuzz::Fail("gzopen failed on " + path.string());
  SequenceRecord* record = kseq_init(file);
  for (;;) {
    const int result = kseq_read(record);
    outcome.results.push_back(result);
    if (result == kEndOfFile || result == kReadError) break;
    if (outcome.results.size() > kMaxRecords) fuzz::Fail("kseq_read does not reach the end");
  }
  kseq_destroy(record);
  gzclose(file);

  const std::unique_ptr<char[]> first = read_sequence_from_fasta(path.c_str());
  if (first) outcome.first = std::string(first.get());
  // read_sequence_from_fasta reads one record exactly as the loop did first.
  if (first.get() != nullptr) {
    if (outcome.results.front() < 0) fuzz::Fail("a sequence came back where kseq_read failed");
    // The copy is a C string, so a NUL byte in the record ends it early.
    if (outcome.first->size() > static_cast<size_t>(outcome.results.front()))
      fuzz::Fail("the sequence is longer than kseq_read reported");
  } else if (outcome.results.front() >= 0) {
    fuzz::Fail("no sequence came back where kseq_read found one");
  }
  return outcome;
}

Outcome ReadPlainTwin(const fuzz::ReaderInput& input) {
  fuzz::ReaderInput plain = input;
  plain.encoding = fuzz::Encoding::kPlain;
  return Read(fuzz::WriteScratchFile(fuzz::FileNameOf(plain), fuzz::FileBytesOf(plain)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::ReaderInput input = fuzz::DecodeReaderInput(data, size);
  const Outcome outcome =
      Read(fuzz::WriteScratchFile(fuzz::FileNameOf(input), fuzz::FileBytesOf(input)));
  switch (input.encoding) {
    case fuzz::Encoding::kGzip:
      if (!(outcome == ReadPlainTwin(input)))
        fuzz::Fail("gzip file read differently from the same text in plain");
      break;
    case fuzz::Encoding::kTruncated: {
      const Outcome complete = ReadPlainTwin(input);
      if (outcome.first && outcome.first != complete.first)
        fuzz::Fail("truncated gzip file gave a first sequence its complete text does not hold");
      if (!outcome.ReadError() && !(outcome == complete))
        fuzz::Fail("truncated gzip file read as complete, with records of its own");
      break;
    }
    case fuzz::Encoding::kPlain:
    case fuzz::Encoding::kRawAsGzip:
      break;
  }
  return 0;
}
