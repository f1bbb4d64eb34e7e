#include "seqio/seqio.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>

#include "common/string_utils.hpp"
#include "common/user_error.hpp"
#include "common/verify.hpp"
#include "seqio/stream.hpp"

namespace io {

namespace {

bool endsSequenceLines(int c) {
  return c == std::char_traits<char>::eof() || c == '>' || c == '+';
}

std::string readErrorOf(std::istream& stream) {
  const auto* buffer = dynamic_cast<const gzstream::gzstreambuf*>(stream.rdbuf());
  return buffer != nullptr ? buffer->read_error() : std::string();
}

std::string showCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7f) return std::string(1, c);
  char escaped[5];
  std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
  return escaped;
}

[[noreturn]] void ThrowInvalidCharacter(const StringContig& record,
                                        const std::filesystem::path& file, size_t offset,
                                        size_t index) {
  throw UserError(file.string() + ": record \"" + record.id + "\": invalid character '" +
                  showCharacter(record.seq[index]) + "' at position " +
                  std::to_string(offset + index + 1));
}

// What NormalizeRecordText makes of each byte: the base it stands for, or 0 for a character
// no sequence may hold. Ambiguity codes other than N are marked by kCode.
constexpr unsigned char kCode = 0x80;

constexpr std::array<unsigned char, 256> NormalizedBytes() {
  std::array<unsigned char, 256> table{};
  for (const char base : {'A', 'C', 'G', 'T', 'N'}) {
    table[static_cast<unsigned char>(base)] = static_cast<unsigned char>(base);
    table[static_cast<unsigned char>(base - 'A' + 'a')] = static_cast<unsigned char>(base);
  }
  for (const char code : {'B', 'D', 'H', 'K', 'M', 'R', 'S', 'V', 'W', 'Y'}) {
    table[static_cast<unsigned char>(code)] = 'N' | kCode;
    table[static_cast<unsigned char>(code - 'A' + 'a')] = 'N' | kCode;
  }
  return table;
}

constexpr std::array<unsigned char, 256> kNormalizedBytes = NormalizedBytes();

}  // namespace

AmbiguityCounts NormalizeRecordText(StringContig& record, const std::filesystem::path& file,
                                    size_t offset) {
  AmbiguityCounts counts;
  std::string& text = record.seq;
  bool in_run = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char entry = kNormalizedBytes[static_cast<unsigned char>(text[i])];
    if (entry == 0) ThrowInvalidCharacter(record, file, offset, i);
    const char base = static_cast<char>(entry & ~kCode);
    text[i] = base;
    const bool is_n = base == 'N';
    counts.iupac_codes += (entry & kCode) != 0;
    counts.n_bases += is_n;
    counts.n_runs += is_n && !in_run;
    in_run = is_n;
  }
  return counts;
}

void CheckRecordText(const StringContig& record, const std::filesystem::path& file, size_t offset) {
  if (record.seq.empty()) return;
  const size_t invalid =
      Sequence::IsValidStart(record.seq[0]) ? Sequence::FindInvalid(record.seq) : 0;
  if (invalid == std::string::npos) return;
  ThrowInvalidCharacter(record, file, offset, invalid);
}

SeqReader::SeqReader(Library lib, size_t min_read_size, size_t overlap)
    : lib(std::move(lib)),
      file_it(this->lib.begin()),
      fastq(false),
      min_read_size(min_read_size),
      overlap(overlap),
      cur_start(0),
      cur_end(0) {
  VERIFY(min_read_size >= overlap * 2);
  reset();
}

SeqReader::~SeqReader() = default;

void SeqReader::reset() {
  nextFile();
  cur_start = 0;
  cur_end = 0;
  inner_read();
}

StringContig SeqReader::get() {
  if (cur_start == 0 && cur_end == next.seq.size()) {
    StringContig whole = std::move(next);
    next = StringContig();
    return whole;
  }
  return StringContig(next.id + "_" + std::to_string(cur_start),
                      next.seq.substr(cur_start, cur_end - cur_start));
}

StringContig SeqReader::read() {
  StringContig result = get();
  inner_read();
  return result;
}

std::vector<Contig> SeqReader::readAllContigs() {
  std::vector<Contig> contigs;
  while (!eof()) {
    const std::filesystem::path file = next_file;
    checkRecordStart();
    StringContig contig = read();
    // A text whose first character is already wrong is left to Sequence, which reports it.
    if (!contig.seq.empty() && Sequence::IsValidStart(contig.seq[0])) CheckRecordText(contig, file);
    contigs.push_back(contig.makeContig());
  }
  return contigs;
}

std::vector<StringContig> SeqReader::readAllRecords() {
  std::vector<StringContig> records;
  while (!eof()) {
    checkRecordStart();
    records.push_back(read());
  }
  return records;
}

// A record's header line starts with '>' (FASTA) or '@' (FASTQ); anything else means the
// file is not in the format its name says (or holds text before the first record).
void SeqReader::checkRecordStart() const {
  const char expected_mark = fastq ? '@' : '>';
  if (next_mark != expected_mark) {
    throw UserError(next_file.string() + ": not a " + (fastq ? "FASTQ" : "FASTA") +
                    " file: a record starts with '" + showCharacter(next_mark) + "' instead of '" +
                    expected_mark + "'");
  }
}

void SeqReader::nextFile() {
  if (stream != nullptr) {
    // zlib stops at a read error as at the end of the data; the two must not be confused.
    const std::string error = readErrorOf(*stream);
    stream.reset();
    if (!error.empty()) throw UserError(stream_file.string() + ": read error: " + error);
  }
  if (file_it == lib.end()) return;
  stream_file = *file_it;
  const std::string& name = stream_file.native();
  if (endsWith(name, ".gz")) {
    stream = std::make_unique<gzstream::igzstream>(name.c_str(), std::ios::in);
    fastq = endsWith(name, "fastq.gz") || endsWith(name, "fq.gz");
  } else {
    stream = std::make_unique<std::ifstream>(stream_file, std::ios::in);
    fastq = endsWith(name, "fastq") || endsWith(name, "fq");
  }
  ++file_it;
}

void SeqReader::inner_read() {
  if (cur_end != 0 && cur_end < next.seq.size()) {
    choose_next_pos(cur_end - overlap);
    return;
  }
  std::string header;
  std::string line;
  while (stream != nullptr) {
    std::getline(*stream, header);
    std::getline(*stream, line);
    line = trim(std::move(line));
    if (!header.empty() && !line.empty()) break;
    nextFile();
  }
  if (stream == nullptr) {
    next = StringContig();
    cur_start = 0;
    cur_end = 0;
    return;
  }
  next.id = trim(header.substr(1));
  next_mark = header[0];
  next_file = stream_file;
  readRecordText(std::move(line));
  choose_next_pos(0);
  if (fastq) skipQuality();
}

// Joins the sequence lines from `first_line` on; stops before the next header or
// separator, or after an empty line, which is consumed.
void SeqReader::readRecordText(std::string first_line) {
  next.seq = std::move(first_line);
  std::string line;
  while (!endsSequenceLines(stream->peek())) {
    std::getline(*stream, line);
    line = trim(std::move(line));
    if (line.empty()) break;
    next.seq += line;
  }
}

// Discards the '+' line and the quality lines, as many as cover the sequence length. A
// quality shorter than the sequence means the record was cut off (a truncated download),
// so its sequence may be incomplete too: the record is refused rather than aligned.
void SeqReader::skipQuality() {
  std::string line;
  std::getline(*stream, line);
  size_t total = 0;
  while (!stream->eof() && total < next.seq.size()) {
    std::getline(*stream, line);
    line = trim(std::move(line));
    total += line.size();
    if (line.empty()) break;
  }
  if (total < next.seq.size()) {
    throw UserError(stream_file.string() + ": record \"" + next.id + "\": quality of " +
                    std::to_string(total) + " characters for a sequence of " +
                    std::to_string(next.seq.size()) + " (incomplete FASTQ record)");
  }
}

void SeqReader::choose_next_pos(size_t pos) {
  const uint64_t length = next.seq.size();
  cur_start = pos;
  cur_end =
      uint64_t{pos} + 2 * uint64_t{min_read_size} - overlap < length ? pos + min_read_size : length;
}

}  // namespace io
