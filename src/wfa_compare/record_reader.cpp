#include "wfa_compare/record_reader.hpp"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace wfa_compare {

namespace {

bool is_delimiter(Delimiter delimiter, unsigned char c) {
  switch (delimiter) {
    case Delimiter::kWhitespace:
      return std::isspace(c);
    case Delimiter::kLineFeed:
      return c == '\n';
  }
  return false;
}

}  // namespace

BufferedStream::BufferedStream(gzFile file)
    : file_(file), buffer_(new unsigned char[kBufferSize]) {}

// Refills the buffer from its start. False at the end of the file and after a read error;
// the error leaves `end_` at -1.
bool BufferedStream::refill() {
  begin_ = 0;
  end_ = gzread(file_, buffer_.get(), kBufferSize);
  if (end_ > 0) return true;
  // gzread reports a truncated gzip member as a plain end of file (0) and keeps the
  // "unexpected end of file" in the handle, so the handle's error is consulted as well.
  int zlib_error = Z_OK;
  gzerror(file_, &zlib_error);
  if (end_ == 0 && zlib_error == Z_OK) {
    // It can even report a clean end: when the compressed input ran out just as zlib's
    // output buffer filled, the next call finds the file at its end and returns 0 without
    // looking at the input again (zlib 1.2.13). Asked once more after clearing the end
    // flag, it does look, and reports the truncation.
    gzclearerr(file_);
    end_ = gzread(file_, buffer_.get(), kBufferSize);
    if (end_ > 0) return true;
    gzerror(file_, &zlib_error);
  }
  if (end_ < 0 || zlib_error != Z_OK) end_ = -1;
  is_eof_ = true;
  return false;
}

int BufferedStream::next_byte() {
  if (failed()) return kReadError;
  if (begin_ >= end_) {
    if (is_eof_) return kEndOfFile;
    if (!refill()) return failed() ? kReadError : kEndOfFile;
  }
  return buffer_[begin_++];
}

int BufferedStream::append_until(Delimiter delimiter, std::string* text, int* found_delimiter) {
  if (found_delimiter != nullptr) *found_delimiter = 0;
  bool scanned_any = false;
  for (;;) {
    if (failed()) return kReadError;
    if (begin_ >= end_) {
      if (is_eof_ || !refill()) {
        if (failed()) return kReadError;
        break;
      }
    }
    scanned_any = true;
    int stop = begin_;
    while (stop < end_ && !is_delimiter(delimiter, buffer_[stop])) ++stop;
    text->append(reinterpret_cast<const char*>(buffer_.get() + begin_),
                 static_cast<size_t>(stop - begin_));
    if (stop < end_) {
      if (found_delimiter != nullptr) *found_delimiter = buffer_[stop];
      begin_ = stop + 1;
      break;
    }
    begin_ = stop;
  }
  if (!scanned_any) return kEndOfFile;
  if (delimiter == Delimiter::kLineFeed && text->size() > 1 && text->back() == '\r')
    text->pop_back();
  return static_cast<int>(text->size());
}

RecordReader::RecordReader(gzFile file) : stream_(file) {}

// The rest of a FASTQ record after its '+': the '+' line is skipped, then quality lines are
// collected until they are as long as the sequence.
int RecordReader::read_quality() {
  if (record_.quality.capacity() < record_.sequence.capacity())
    record_.quality.reserve(record_.sequence.capacity());
  int c;
  while ((c = stream_.next_byte()) >= 0 && c != '\n') {
  }
  if (c == kReadError) return kReadError;
  if (c == kEndOfFile) return kBadQuality;
  int result;
  do {
    result = stream_.append_until(Delimiter::kLineFeed, &record_.quality);
  } while (result >= 0 && record_.quality.size() < record_.sequence.size());
  if (result == kReadError) return kReadError;
  if (record_.quality.size() != record_.sequence.size()) return kBadQuality;
  return static_cast<int>(record_.sequence.size());
}

int RecordReader::read_next() {
  int c = pending_;
  pending_ = 0;
  if (c == 0) {
    while ((c = stream_.next_byte()) >= 0 && c != '>' && c != '@') {
    }
    if (c < 0) return c;
  }
  record_.name.clear();
  record_.comment.clear();
  record_.sequence.clear();
  record_.quality.clear();

  int header_end = 0;
  const int name_result = stream_.append_until(Delimiter::kWhitespace, &record_.name, &header_end);
  if (name_result < 0) return name_result;
  if (header_end != '\n' &&
      stream_.append_until(Delimiter::kLineFeed, &record_.comment) == kReadError)
    return kReadError;

  std::string& sequence = record_.sequence;
  if (sequence.capacity() < 256) sequence.reserve(256);
  while ((c = stream_.next_byte()) >= 0 && c != '>' && c != '+' && c != '@') {
    if (c == '\n') continue;
    sequence.push_back(static_cast<char>(c));
    if (stream_.append_until(Delimiter::kLineFeed, &sequence) == kReadError) return kReadError;
    // append_until keeps a carriage return that is the whole text, which is what a blank
    // Windows line right after the header leaves.
    if (sequence.size() == 1 && sequence[0] == '\r') sequence.clear();
  }
  if (c == kReadError) return kReadError;
  if (c == '>' || c == '@') pending_ = c;
  if (c != '+') return static_cast<int>(sequence.size());
  return read_quality();
}

void ambiguity_codes_to_n(std::string& sequence) {
  static constexpr char kCodes[] = "BDHKMNRSVWYbdhkmnrsvwy";
  for (char& c : sequence) {
    if (c != '\0' && std::strchr(kCodes, c) != nullptr) c = 'N';
  }
}

std::optional<std::string> load_first_sequence(const char* path) {
  gzFile file = gzopen(path, "r");
  if (file == nullptr) {
    std::fprintf(stderr, "Could not open file: %s\n", path);
    return std::nullopt;
  }
  std::optional<std::string> sequence;
  {
    RecordReader reader(file);
    if (reader.read_next() < 0) {
      std::fprintf(stderr, "No sequence found in file: %s\n", path);
    } else if (const std::string& read = reader.record().sequence;
               std::memchr(read.data(), '\0', read.size()) != nullptr) {
      // A NUL byte comes from a corrupt or zero-filled file, not from a sequence. Refusing
      // it keeps the sequence handed on a whole C string, which no reader of it cuts short.
      std::fprintf(stderr, "NUL byte in the sequence of file: %s\n", path);
    } else {
      sequence = read;
      ambiguity_codes_to_n(*sequence);
      std::printf("Read sequence from %s, length: %d\n", path, static_cast<int>(read.size()));
    }
  }
  gzclose(file);
  return sequence;
}

}  // namespace wfa_compare
