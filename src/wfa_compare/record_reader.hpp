// The input side of wfa_compare: FASTA and FASTQ records read from a zlib file handle, which
// takes gzip and plain text alike, through a fixed buffer. A damaged gzip stream (truncated,
// or failing its check) is reported as a read error, never taken for a clean end of file.
#pragma once

#include <zlib.h>

#include <memory>
#include <optional>
#include <string>

namespace wfa_compare {

// The readers' negative results.
constexpr int kEndOfFile = -1;
constexpr int kBadQuality = -2;
constexpr int kReadError = -3;

/// Where BufferedStream::append_until stops.
enum class Delimiter {
  kWhitespace,  // any byte std::isspace accepts
  kLineFeed,    // '\n'; the text read drops one carriage return at its end
};

/// A zlib file handle read through a fixed buffer. The handle stays owned by the caller and
/// must outlive the stream; after a read error every further read reports kReadError.
class BufferedStream {
 public:
  static constexpr int kBufferSize = 16384;

  explicit BufferedStream(gzFile file);
  BufferedStream(const BufferedStream&) = delete;
  BufferedStream& operator=(const BufferedStream&) = delete;

  /// The next byte (0 to 255), kEndOfFile at the end of the file, kReadError after a read error.
  int next_byte();

  /// Appends the bytes up to the next `delimiter` to `text` and moves past the delimiter,
  /// which it stores in `found_delimiter` (0 when the file ended first). Returns the length
  /// of all of `text`, kEndOfFile when the file had ended already, kReadError on a read
  /// error. For kLineFeed a carriage return ending `text` is dropped unless it is all of it.
  int append_until(Delimiter delimiter, std::string* text, int* found_delimiter = nullptr);

 private:
  bool failed() const { return end_ == -1; }
  bool refill();

  gzFile file_;
  std::unique_ptr<unsigned char[]> buffer_;
  int begin_ = 0;
  int end_ = 0;  // -1 once a read has failed
  bool is_eof_ = false;
};

/// One FASTA or FASTQ record; `quality` stays empty for FASTA.
struct SequenceRecord {
  std::string name;
  std::string comment;
  std::string sequence;
  std::string quality;
};

/// Reads the records of a zlib file handle one after the other. The handle stays owned by
/// the caller and must outlive the reader.
class RecordReader {
 public:
  explicit RecordReader(gzFile file);

  /// Reads the next record into record(), skipping any bytes before its '>' or '@'. Returns
  /// its sequence length, kEndOfFile when there is none, kBadQuality for a FASTQ record
  /// whose quality is missing or differs in length from the sequence, kReadError on a read
  /// error.
  int read_next();

  /// The record the last read_next filled in.
  const SequenceRecord& record() const { return record_; }

 private:
  int read_quality();

  BufferedStream stream_;
  SequenceRecord record_;
  int pending_ = 0;  // the '>' or '@' of the next record when the last read consumed it
};

/// The sequence of the first record of the file at `path` (gzip or plain), free of NUL
/// bytes, with every IUPAC ambiguity code (B D H K M N R S V W Y, either case) written 'N'
/// and every other byte as read, after printing its length on standard output; nothing,
/// after saying why on standard error, when the file cannot be opened, holds no record or a
/// NUL in the sequence.
std::optional<std::string> load_first_sequence(const char* path);

/// Writes every IUPAC ambiguity code of `sequence` (B D H K M N R S V W Y, either case) as 'N'.
void ambiguity_codes_to_n(std::string& sequence);

}  // namespace wfa_compare
