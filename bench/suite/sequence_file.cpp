/*
 * Loads files and single sequence records into memory and writes a record back as FASTA.
 * ReadWholeFile goes through zlib itself, while ReadSingleSequence leaves the parsing to
 * io::ReadSingleRecord and only splits the header. WriteFasta joins name and description with a
 * space again.
 */
#include "bench/suite/sequence_file.hpp"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "common/user_error.hpp"
#include "output/dir_utils.hpp"
#include "seqio/single_record.hpp"

namespace bench {

namespace {

// Lets the handle close on every way out of ReadWholeFile, including the throw after a failed
// read.
struct GzCloser {
  void operator()(gzFile file) const { gzclose(file); }
};
using GzHandle = std::unique_ptr<std::remove_pointer_t<gzFile>, GzCloser>;

}  // namespace

// zlib reads uncompressed files unchanged, so one path serves both.
std::string ReadWholeFile(const std::filesystem::path& path) {
  // gzopen can fail for lack of memory without setting errno; clearing it first keeps an older
  // error out of the message.
  errno = 0;
  GzHandle file(gzopen(path.c_str(), "rb"));
  if (!file)
    throw UserError(path.string() +
                    ": cannot open: " + (errno != 0 ? std::strerror(errno) : "out of memory"));
  // zlib accepts a new buffer size only before the first read.
  gzbuffer(file.get(), 1 << 17);
  std::string content;
  std::string block(1 << 17, '\0');
  while (true) {
    const int got = gzread(file.get(), block.data(), static_cast<unsigned>(block.size()));
    if (got < 0) {
      int code = 0;
      throw UserError(path.string() + ": cannot read: " + gzerror(file.get(), &code));
    }
    if (got == 0) break;
    // A read may fill only part of the block; the rest still holds older bytes.
    content.append(block, 0, static_cast<size_t>(got));
  }
  return content;
}

namespace {

struct HeaderLine {
  std::string name;
  std::string description;
};

HeaderLine SplitHeader(std::string_view line) {
  // Only the first blank is dropped; later ones stay in the description.
  const size_t blank = line.find_first_of(" \t");
  if (blank == std::string_view::npos) return {std::string(line), ""};
  return {std::string(line.substr(0, blank)), std::string(line.substr(blank + 1))};
}

}  // namespace

NamedSequence ReadSingleSequence(const std::filesystem::path& path) {
  StringContig record = io::ReadSingleRecord(path);
  HeaderLine header = SplitHeader(record.id);
  return {std::move(header.name), std::move(header.description), std::move(record.seq)};
}

void WriteFasta(const std::filesystem::path& path, const NamedSequence& sequence) {
  constexpr size_t kLineWidth = 80;
  writeFileAtomically(path, [&](std::ostream& out) {
    out << '>' << sequence.name;
    if (!sequence.description.empty()) out << ' ' << sequence.description;
    out << '\n';
    // 170 bases give lines of 80, 80 and 10; an empty sequence gives the header line alone.
    for (size_t start = 0; start < sequence.bases.size(); start += kLineWidth) {
      out.write(sequence.bases.data() + start,
                static_cast<std::streamsize>(std::min(kLineWidth, sequence.bases.size() - start)));
      out << '\n';
    }
  });
}

}  // namespace bench
