#include "bench/suite/sequence_file.hpp"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "output/dir_utils.hpp"
#include "common/user_error.hpp"

namespace bench {

namespace {

struct GzCloser {
  void operator()(gzFile file) const { gzclose(file); }
};
using GzHandle = std::unique_ptr<std::remove_pointer_t<gzFile>, GzCloser>;

}  // namespace

// zlib reads uncompressed files unchanged, so one path serves both.
std::string ReadWholeFile(const std::filesystem::path& path) {
  errno = 0;
  GzHandle file(gzopen(path.c_str(), "rb"));
  if (!file)
    throw UserError(path.string() +
                    ": cannot open: " + (errno != 0 ? std::strerror(errno) : "out of memory"));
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
  const size_t blank = line.find_first_of(" \t");
  if (blank == std::string_view::npos) return {std::string(line), ""};
  return {std::string(line.substr(0, blank)), std::string(line.substr(blank + 1))};
}

}  // namespace

NamedSequence ReadSingleSequence(const std::filesystem::path& path) {
  const std::string content = ReadWholeFile(path);
  NamedSequence record;
  record.bases.reserve(content.size());
  int records = 0;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t end = content.find('\n', pos);
    if (end == std::string::npos) end = content.size();
    std::string_view line(content.data() + pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() == '>') {
      if (++records == 1) {
        const HeaderLine header = SplitHeader(line.substr(1));
        record.name = header.name;
        record.description = header.description;
      }
      continue;
    }
    if (records == 0) {
      if (line.find_first_not_of(" \t") != std::string_view::npos)
        throw UserError(path.string() + ": not a FASTA file (text before the first '>')");
      continue;
    }
    if (records > 1) continue;
    for (const char c : line) {
      if (c == ' ' || c == '\t') continue;
      record.bases += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  if (records != 1)
    throw UserError(path.string() + ": holds " + std::to_string(records) +
                    " FASTA records, expected exactly one");
  return record;
}

void WriteFasta(const std::filesystem::path& path, const NamedSequence& sequence) {
  constexpr size_t kLineWidth = 80;
  writeFileAtomically(path, [&](std::ostream& out) {
    out << '>' << sequence.name;
    if (!sequence.description.empty()) out << ' ' << sequence.description;
    out << '\n';
    for (size_t start = 0; start < sequence.bases.size(); start += kLineWidth) {
      out.write(sequence.bases.data() + start,
                static_cast<std::streamsize>(std::min(kLineWidth, sequence.bases.size() - start)));
      out << '\n';
    }
  });
}

}  // namespace bench
