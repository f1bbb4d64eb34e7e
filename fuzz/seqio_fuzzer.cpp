// Fuzzes the sequence reader the way the aligner uses it: one file, FASTA or FASTQ by its
// name, plain or gzip, read whole with readAllContigs. A UserError is an expected end; a
// crash, sanitizer report, hang or any other exception is a finding, and so is a broken
// property: packed contigs spell their record's text upper-cased over A, C, G, T, gzip
// reads exactly like plain, and truncated gzip never passes for other data.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/reader_input.hpp"
#include "common/user_error.hpp"
#include "seqio/seqio.hpp"

namespace {

// The aligner's limits, under which no record is cut into pieces.
constexpr size_t kNoCut = std::numeric_limits<int64_t>::max();
constexpr size_t kNoCutOverlap = (size_t{1} << 61) - 1;

struct Record {
  std::string id;
  std::string seq;
  bool operator==(const Record& other) const { return id == other.id && seq == other.seq; }
};

// What one read of a file gave: the records, or the message of the UserError it ended in.
struct Outcome {
  bool failed = false;
  std::string message;
  std::vector<Record> records;
  bool operator==(const Outcome& other) const {
    return failed == other.failed && message == other.message && records == other.records;
  }
};

// The bases a record's packed form must spell: its letters upper-cased, or, when its first
// character selects the code form (is_dignucl), its codes 0..3 as letters. Nothing when
// the text holds a character its form has no code for.
std::optional<std::string> ExpectedBases(const std::string& text) {
  if (text.empty()) return text;
  const bool codes = static_cast<signed char>(text[0]) < 4;
  std::string bases(text.size(), 'A');
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (codes && c < 4) {
      bases[i] = "ACGT"[c];
    } else if (!codes && std::string_view("ACGTacgt").find(text[i]) != std::string_view::npos) {
      bases[i] = static_cast<char>(std::toupper(c));
    } else {
      return std::nullopt;
    }
  }
  return bases;
}

// The records of `path` as the aligner would receive them, checked against their texts.
Outcome ReadAligned(const std::filesystem::path& path) {
  Outcome outcome;
  std::vector<Contig> contigs;
  try {
    contigs = io::SeqReader(io::Library{path}, kNoCut, kNoCutOverlap).readAllContigs();
  } catch (const UserError& error) {
    outcome.failed = true;
    outcome.message = error.what();
    return outcome;
  }
  for (const Contig& contig : contigs) {
    const std::string bases = contig.str();
    if (bases.size() != contig.seq.size()) fuzz::Fail("str() length differs from the contig's");
    if (bases.find_first_not_of("ACGT") != std::string::npos)
      fuzz::Fail("a contig holds a character other than A, C, G, T: " + bases);
    outcome.records.push_back({contig.id, bases});
  }

  // Texts of the same records, unpacked: each must be packable and spell the same bases.
  std::vector<StringContig> texts;
  io::SeqReader reader(io::Library{path}, kNoCut, kNoCutOverlap);
  while (!reader.eof()) texts.push_back(reader.read());
  if (texts.size() != contigs.size()) fuzz::Fail("record count differs between read passes");
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::optional<std::string> expected = ExpectedBases(texts[i].seq);
    if (!expected) fuzz::Fail("an unpackable text was accepted: record " + texts[i].id);
    if (texts[i].id != outcome.records[i].id || *expected != outcome.records[i].seq)
      fuzz::Fail("packed record differs from its text: record " + texts[i].id);
  }
  return outcome;
}

// The outcome of reading the input's text as a plain file of the same format. A message
// that names the file names `shown_as` instead, to compare with those of the gzip file.
Outcome ReadPlainTwin(const fuzz::ReaderInput& input, const std::filesystem::path& shown_as) {
  fuzz::ReaderInput plain = input;
  plain.encoding = fuzz::Encoding::kPlain;
  const std::filesystem::path path =
      fuzz::WriteScratchFile(fuzz::FileNameOf(plain), fuzz::FileBytesOf(plain));
  Outcome outcome = ReadAligned(path);
  outcome.message = fuzz::ReplacePrefix(outcome.message, path.string(), shown_as.string());
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::ReaderInput input = fuzz::DecodeReaderInput(data, size);
  const std::filesystem::path path =
      fuzz::WriteScratchFile(fuzz::FileNameOf(input), fuzz::FileBytesOf(input));
  const Outcome outcome = ReadAligned(path);

  switch (input.encoding) {
    case fuzz::Encoding::kGzip:
      if (!(outcome == ReadPlainTwin(input, path)))
        fuzz::Fail("gzip file read differently from the same text in plain");
      break;
    case fuzz::Encoding::kTruncated:
      if (!outcome.failed && !(outcome == ReadPlainTwin(input, path)))
        fuzz::Fail("truncated gzip file read as complete, with records of its own");
      break;
    case fuzz::Encoding::kPlain:
    case fuzz::Encoding::kRawAsGzip:
      break;
  }
  return 0;
}
