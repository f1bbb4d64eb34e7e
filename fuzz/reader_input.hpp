// How the reader harnesses turn fuzzer bytes into input files: the first byte picks the
// format and encoding (plain, gzip, truncated gzip, raw bytes under a .gz name), the rest
// is the file's text. Files live in one scratch directory per process, removed at exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace fuzz {

enum class Encoding {
  kPlain,      // the text as it is
  kGzip,       // the text gzip-compressed
  kTruncated,  // the text gzip-compressed, then cut short by `cut` bytes
  kRawAsGzip,  // the text as it is, under a .gz name: corrupt or foreign gzip data
};

struct ReaderInput {
  Encoding encoding = Encoding::kPlain;
  bool fastq = false;
  size_t cut = 0;  // bytes taken off the end of the compressed text (kTruncated)
  std::string_view text;
};

/// Decodes fuzzer bytes. First byte b: b % 8 is 0 plain FASTA, 1 plain FASTQ, 2 / 3 gzip
/// FASTA / FASTQ, 4 / 5 truncated gzip FASTA / FASTQ, 6 / 7 raw bytes as .fa.gz / .fq.gz;
/// for the truncated ones 1 + (b / 8) % 32 bytes are cut. Seeds start with '0' to '7'.
ReaderInput DecodeReaderInput(const uint8_t* data, size_t size);

/// The file name the reader sees: "input.fa" or "input.fq", with ".gz" unless kPlain.
std::string FileNameOf(const ReaderInput& input);

/// The bytes of the file: the text, compressed and cut as its encoding says. A truncated
/// file keeps at least the two-byte gzip magic, so zlib always reads it as gzip.
std::string FileBytesOf(const ReaderInput& input);

/// Writes `bytes` as `name` into this process's scratch directory; returns its path.
std::filesystem::path WriteScratchFile(const std::string& name, std::string_view bytes);

/// `text` with its leading `from`, if it has one, replaced by `to`.
std::string ReplacePrefix(std::string text, const std::string& from, const std::string& to);

/// Ends the process with a report on standard error: a broken property is a finding.
[[noreturn]] void Fail(const std::string& what);

}  // namespace fuzz
