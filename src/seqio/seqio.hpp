// Reading FASTA and FASTQ files, plain or gzip-compressed, record by record. Long records
// may be cut into overlapping pieces; records come out as text or packed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <vector>

#include "seqio/contigs.hpp"

namespace io {

/// Throws UserError naming `file` and the record at the first character of `record.seq` that
/// the packed Sequence cannot hold (a letter other than A, C, G, T in either case), with its
/// 1-based position plus `offset` (a region's start in its record). The one check of bases
/// that every reader of the aligner's input applies.
void CheckRecordText(const StringContig& record, const std::filesystem::path& file,
                     size_t offset = 0);

/// What turning a record's text into ACGTN text found.
struct AmbiguityCounts {
  /// Bases that are N after the turning, and the maximal runs they form.
  int64_t n_bases = 0;
  int64_t n_runs = 0;
  /// IUPAC ambiguity codes other than N (B D H K M R S V W Y, either case) turned into N.
  int64_t iupac_codes = 0;

  bool Any() const { return n_bases > 0; }
};

/// Upper-cases `record.seq` in place and turns every IUPAC ambiguity code (B D H K M N R S V
/// W Y, either case) into N, so that the text holds A, C, G, T and N only. Throws UserError,
/// worded as CheckRecordText's, at the first other character. The check of the aligner's
/// input, for readers that keep the text rather than packing it.
AmbiguityCounts NormalizeRecordText(StringContig& record, const std::filesystem::path& file,
                                    size_t offset = 0);

/// Input files in reading order.
using Library = std::vector<std::filesystem::path>;

/// Walks the files of a Library once. A name ending in ".gz" is read through zlib; a name
/// ending in "fastq" or "fq" (before any ".gz") is FASTQ, every other one FASTA. A file
/// that cannot be opened reads as empty. Records longer than 2 * min_read_size - overlap
/// come out as pieces of min_read_size characters, consecutive ones sharing `overlap`.
class SeqReader {
 public:
  /// Requires min_read_size >= 2 * overlap.
  explicit SeqReader(Library lib, size_t min_read_size, size_t overlap);
  SeqReader(const SeqReader&) = delete;
  SeqReader& operator=(const SeqReader&) = delete;
  ~SeqReader();

  /// Moves on to the next file and makes its first record current.
  void reset();
  bool eof() const { return next.isNull(); }
  /// The current record, or piece named "<id>_<start>"; a whole record is moved out.
  StringContig get();
  /// get(), then advances. Throws UserError naming the file when a gzip file ends in a
  /// read error (truncated or corrupt data).
  StringContig read();
  /// Every remaining record (or piece) packed, in file and record order. Throws UserError
  /// for a header line that does not start with '>' (FASTA) or '@' (FASTQ), and for a text
  /// with a character other than A, C, G, T (either case).
  std::vector<Contig> readAllContigs();
  /// Every remaining record (or piece) as read, unchecked, in file and record order. Throws
  /// UserError for a header line that does not start with '>' (FASTA) or '@' (FASTQ).
  std::vector<StringContig> readAllRecords();

 private:
  void nextFile();
  void checkRecordStart() const;
  void inner_read();
  void choose_next_pos(size_t pos);
  void readRecordText(std::string line);
  void skipQuality();

  const Library lib;
  Library::const_iterator file_it;
  std::unique_ptr<std::istream> stream;
  bool fastq;
  size_t min_read_size;
  size_t overlap;
  StringContig next;
  char next_mark = 0;  // the first character of `next`'s header line
  size_t cur_start;
  size_t cur_end;
  std::filesystem::path stream_file;  // the file `stream` reads
  std::filesystem::path next_file;    // the file `next` came from
};

}  // namespace io
