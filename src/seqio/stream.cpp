#include "seqio/stream.hpp"

#include <algorithm>
#include <cstring>

namespace gzstream {

namespace {

// gzread can report a clean end on a truncated gzip stream: when the compressed input ran
// out just as zlib's output buffer filled, the next call finds the file at its end and
// returns 0 without looking at the input again (zlib 1.2.13). Clearing the end flag and
// asking once more makes it do so, and it then reports the truncation.
int readConfirmingEnd(gzFile file, char* into, unsigned size) {
  const int num = gzread(file, into, size);
  if (num != 0) return num;
  int errnum = Z_OK;
  gzerror(file, &errnum);
  if (errnum != Z_OK) return num;
  gzclearerr(file);
  return gzread(file, into, size);
}

}  // namespace

gzstreambuf::gzstreambuf() : opened(0) {
  // One slot stays free past the put area for the character handed to overflow.
  setp(buffer, buffer + (bufferSize - 1));
  setg(buffer + putBackSize, buffer + putBackSize, buffer + putBackSize);
}

gzstreambuf::~gzstreambuf() {
  close();
}

gzstreambuf* gzstreambuf::open(const char* name, int open_mode) {
  if (is_open()) return nullptr;
  mode = open_mode;
  const bool reading = (mode & std::ios::in) != 0;
  const bool writing = (mode & std::ios::out) != 0;
  if (reading == writing) return nullptr;
  file = gzopen(name, reading ? "rb" : "wb");
  if (file == nullptr) return nullptr;
  opened = 1;
  this->name = name;
  error.clear();
  return this;
}

gzstreambuf* gzstreambuf::close() {
  if (!is_open()) return nullptr;
  sync();
  opened = 0;
  gzclose(file);
  file = nullptr;
  return this;
}

void gzstreambuf::remember_read_error() {
  int errnum = Z_OK;
  const char* message = gzerror(file, &errnum);
  // A truncated file is Z_BUF_ERROR: gzread hands out what it could decompress, then 0.
  if (errnum == Z_OK) return;
  error = message != nullptr ? message : "unknown zlib error";
  const std::string prefix = name + ": ";
  if (error.compare(0, prefix.size(), prefix) == 0) error.erase(0, prefix.size());
  if (error.empty()) error = "zlib error " + std::to_string(errnum);
}

gzstreambuf::int_type gzstreambuf::underflow() {
  if (gptr() != nullptr && gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if ((mode & std::ios::in) == 0 || !opened) return traits_type::eof();

  const int putback = static_cast<int>(std::min<std::ptrdiff_t>(gptr() - eback(), putBackSize));
  std::memmove(buffer + (putBackSize - putback), gptr() - putback, putback);

  const int num = readConfirmingEnd(file, buffer + putBackSize, bufferSize - putBackSize);
  if (num <= 0) {
    remember_read_error();
    return traits_type::eof();
  }
  setg(buffer + (putBackSize - putback), buffer + putBackSize, buffer + putBackSize + num);
  return traits_type::to_int_type(*gptr());
}

int gzstreambuf::flush_buffer() {
  const int w = static_cast<int>(pptr() - pbase());
  if (gzwrite(file, pbase(), static_cast<unsigned>(w)) != w) return traits_type::eof();
  pbump(-w);
  return w;
}

gzstreambuf::int_type gzstreambuf::overflow(int_type c) {
  if ((mode & std::ios::out) == 0 || !opened) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  if (flush_buffer() == traits_type::eof()) return traits_type::eof();
  return traits_type::not_eof(c);
}

int gzstreambuf::sync() {
  if (pptr() != nullptr && pptr() > pbase() && flush_buffer() == traits_type::eof()) return -1;
  return 0;
}

gzstreambase::gzstreambase() {
  init(&buf);
}

gzstreambase::gzstreambase(const char* name, int open_mode) {
  init(&buf);
  open(name, open_mode);
}

gzstreambase::~gzstreambase() {
  buf.close();
}

void gzstreambase::open(const char* name, int open_mode) {
  if (buf.open(name, open_mode) == nullptr) clear(rdstate() | std::ios::badbit);
}

void gzstreambase::close() {
  if (buf.is_open() && buf.close() == nullptr) clear(rdstate() | std::ios::badbit);
}

igzstream::igzstream() : std::istream(&buf) {}

// Constructing the istream part resets the shared stream state, which would wipe the bad
// bit of a failed open; so the file is opened only once both parts exist.
igzstream::igzstream(const char* name, int open_mode) : std::istream(&buf) {
  open(name, open_mode);
}

}  // namespace gzstream
