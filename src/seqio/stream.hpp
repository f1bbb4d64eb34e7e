// An input stream over a file read through zlib: gzip-compressed files are decompressed,
// other files pass unchanged. A file that cannot be opened leaves the stream bad; a read
// error ends the input like end of file but is remembered for the reader to check.
#pragma once

#include <zlib.h>

#include <istream>
#include <streambuf>
#include <string>

namespace gzstream {

class gzstreambuf : public std::streambuf {
 public:
  gzstreambuf();
  ~gzstreambuf() override;

  bool is_open() const { return opened; }
  /// Opens `name` for reading (std::ios::in) or writing (std::ios::out, not both); null
  /// when a file is already open or zlib cannot open this one.
  gzstreambuf* open(const char* name, int open_mode);
  /// Writes out pending output and closes the file; null when no file was open.
  gzstreambuf* close();

  /// zlib's description of the error that ended the input early (e.g. "unexpected end of
  /// file" for a truncated file); empty while the data read so far is sound.
  const std::string& read_error() const { return error; }

 protected:
  int sync() override;
  int_type underflow() override;
  int_type overflow(int_type c) override;

 private:
  static constexpr int bufferSize = 303;  // putBackSize characters of put-back, then data
  static constexpr int putBackSize = 4;

  int flush_buffer();
  void remember_read_error();

  gzFile file = nullptr;
  char buffer[bufferSize];
  char opened;
  int mode = 0;
  std::string name;   // as given to open, which zlib puts in front of its messages
  std::string error;  // see read_error()
};

class gzstreambase : virtual public std::ios {
 public:
  gzstreambase();
  gzstreambase(const char* name, int open_mode);
  virtual ~gzstreambase();

  /// Opens the buffer; on failure sets the bad bit, without an exception.
  void open(const char* name, int open_mode);
  void close();
  gzstreambuf* rdbuf() { return &buf; }

 protected:
  gzstreambuf buf;
};

class igzstream : public gzstreambase, public std::istream {
 public:
  igzstream();
  igzstream(const char* name, int open_mode = std::ios::in);
  ~igzstream() override = default;

  gzstreambuf* rdbuf() { return gzstreambase::rdbuf(); }
  void open(const char* name, int open_mode = std::ios::in) { gzstreambase::open(name, open_mode); }
};

}  // namespace gzstream
