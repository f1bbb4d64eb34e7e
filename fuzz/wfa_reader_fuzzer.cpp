// Fuzzes the record reader of wfa_compare: every record of a file through
// RecordReader::read_next, then the first one through load_first_sequence as the program
// loads it. Findings are crashes, sanitizer reports and hangs, and broken
// properties: gzip reads exactly like plain, and a truncated gzip file either fails or
// gives exactly what its complete text gives.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/reader_input.hpp"
#include "wfa_compare/record_reader.hpp"

namespace {

using wfa_compare::kEndOfFile;
using wfa_compare::kReadError;
// Each record takes at least its '>' or '@', so a file of the fuzzer's sizes never has
// this many; more means the reader no longer moves forward.
constexpr size_t kMaxRecords = 1 << 20;

struct Outcome {
  std::vector<int> results;          // every read_next result, up to the end or an error
  std::optional<std::string> first;  // what load_first_sequence returned
  bool operator==(const Outcome& other) const {
    return results == other.results && first == other.first;
  }
  bool ReadError() const { return !results.empty() && results.back() == kReadError; }
};

// Sends standard output and standard error to /dev/null while it lives: the loader
// reports on both for every file, which would drown libFuzzer's own report.
class Silenced {
 public:
  Silenced() {
    std::fflush(nullptr);
    const int null = open("/dev/null", O_WRONLY);
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
      saved_[fd - STDOUT_FILENO] = dup(fd);
      dup2(null, fd);
    }
    close(null);
  }
  ~Silenced() {
    std::fflush(nullptr);
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
      dup2(saved_[fd - STDOUT_FILENO], fd);
      close(saved_[fd - STDOUT_FILENO]);
    }
  }
  Silenced(const Silenced&) = delete;
  Silenced& operator=(const Silenced&) = delete;

 private:
  int saved_[2];
};

std::optional<std::string> LoadQuietly(const std::filesystem::path& path) {
  Silenced silenced;
  return wfa_compare::load_first_sequence(path.c_str());
}

Outcome Read(const std::filesystem::path& path) {
  Outcome outcome;
  gzFile file = gzopen(path.c_str(), "r");
  if (file == nullptr) fuzz::Fail("gzopen failed on " + path.string());
  {
    wfa_compare::RecordReader reader(file);
    for (;;) {
      const int result = reader.read_next();
      outcome.results.push_back(result);
      if (result == kEndOfFile || result == kReadError) break;
      if (outcome.results.size() > kMaxRecords) fuzz::Fail("read_next does not reach the end");
    }
  }
  gzclose(file);

  outcome.first = LoadQuietly(path);
  // load_first_sequence reads one record exactly as the loop did first, and hands on all of
  // it or nothing (a record holding a NUL byte is refused, not cut short).
  const int length = outcome.results.front();
  if (outcome.first && (length < 0 || outcome.first->size() != static_cast<size_t>(length)))
    fuzz::Fail("the sequence handed on differs in length from the record read_next read");
  if (outcome.first && outcome.first->find('\0') != std::string::npos)
    fuzz::Fail("the sequence handed on holds a NUL byte");
  return outcome;
}

// zlib recognises gzip by content: a plain text that itself opens with the gzip magic is
// decoded as gzip, so it has no plain twin to compare with.
bool HasPlainTwin(const fuzz::ReaderInput& input) {
  return input.text.substr(0, 2) != "\x1f\x8b";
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
      if (HasPlainTwin(input) && !(outcome == ReadPlainTwin(input)))
        fuzz::Fail("gzip file read differently from the same text in plain");
      break;
    case fuzz::Encoding::kTruncated: {
      if (!HasPlainTwin(input)) break;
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
