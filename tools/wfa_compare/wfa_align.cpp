// wfa_compare: aligns the first records of two FASTA/FASTQ files (plain or gzip) end to end
// with WFA2-lib under gap-affine 2-piece penalties and writes the CIGAR as "%d%c" runs,
// 'D' consuming the first sequence and 'I' the second. Exit status 0 once a CIGAR (or the
// empty alignment of two empty sequences) is written, 1 on any failure.

#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

// WFA2-lib's headers are not self-contained: utils/commons.h brings in the standard headers
// the others use, so it must come first. The C headers carry no linkage block of their own.
extern "C" {
#include "utils/commons.h"
#include "wavefront/wavefront_align.h"
}

namespace {

constexpr int kBufferSize = 16384;

// The reader's negative results.
constexpr int kEndOfFile = -1;
constexpr int kBadQuality = -2;
constexpr int kReadError = -3;

// Delimiter kinds of ks_getuntil2; values of 3 and above stand for that byte itself.
constexpr int kAnySpace = 0;
constexpr int kSpaceButBlank = 1;
constexpr int kLineFeed = 2;

}  // namespace

/// A zlib file read through a fixed buffer; `end` is -1 once a read has failed.
struct BufferedStream {
  gzFile file = nullptr;
  unsigned char buffer[kBufferSize];
  int begin = 0;
  int end = 0;
  bool is_eof = false;

  bool failed() const { return end == -1; }
};

/// One FASTA/FASTQ record; `pending` is the '>' or '@' of the next record when the last
/// read already consumed it, 0 otherwise.
struct SequenceRecord {
  std::string name;
  std::string comment;
  std::string seq;
  std::string qual;
  int pending = 0;
  BufferedStream* stream = nullptr;
};

/// A stream over an open zlib handle, which stays owned by the caller.
BufferedStream* ks_init(gzFile file) {
  BufferedStream* stream = new BufferedStream;
  stream->file = file;
  return stream;
}

void ks_destroy(BufferedStream* stream) {
  delete stream;
}

// Refills the buffer from its start. False at the end of the file and after a read error;
// the error leaves `end` at -1.
static bool refill(BufferedStream* stream) {
  stream->begin = 0;
  stream->end = gzread(stream->file, stream->buffer, kBufferSize);
  if (stream->end > 0) return true;
  // gzread reports a truncated gzip member as a plain end of file (0) and keeps the
  // "unexpected end of file" in the handle, so the handle's error is consulted as well.
  int zlib_error = Z_OK;
  gzerror(stream->file, &zlib_error);
  if (stream->end == 0 && zlib_error == Z_OK) {
    // It can even report a clean end: when the compressed input ran out just as zlib's
    // output buffer filled, the next call finds the file at its end and returns 0 without
    // looking at the input again (zlib 1.2.13). Asked once more after clearing the end
    // flag, it does look, and reports the truncation.
    gzclearerr(stream->file);
    stream->end = gzread(stream->file, stream->buffer, kBufferSize);
    if (stream->end > 0) return true;
    gzerror(stream->file, &zlib_error);
  }
  if (stream->end < 0 || zlib_error != Z_OK) stream->end = -1;
  stream->is_eof = true;
  return false;
}

/// The next byte (0 to 255), -1 at the end of the file, -3 after a read error.
int ks_getc(BufferedStream* stream) {
  if (stream->failed()) return kReadError;
  if (stream->begin >= stream->end) {
    if (stream->is_eof) return kEndOfFile;
    if (!refill(stream)) return stream->failed() ? kReadError : kEndOfFile;
  }
  return stream->buffer[stream->begin++];
}

static bool is_delimiter(int delimiter, unsigned char c) {
  switch (delimiter) {
    case kAnySpace:
      return std::isspace(c);
    case kSpaceButBlank:
      return std::isspace(c) && c != ' ';
    case kLineFeed:
      return c == '\n';
    default:
      return c == delimiter;
  }
}

/// Reads up to the next `delimiter` (see the kinds above) into `text`, appending when
/// `append` is set, and moves past it; stores the delimiter found in `found_delimiter` (0 when
/// none). Returns the text's length, -1 when the file had ended already, -3 on a read error.
/// A line read drops one carriage return at its end.
int ks_getuntil2(BufferedStream* stream, int delimiter, std::string* text, int* found_delimiter,
                 bool append) {
  if (found_delimiter != nullptr) *found_delimiter = 0;
  if (!append) text->clear();
  bool scanned_any = false;
  for (;;) {
    if (stream->failed()) return kReadError;
    if (stream->begin >= stream->end) {
      if (stream->is_eof || !refill(stream)) {
        if (stream->failed()) return kReadError;
        break;
      }
    }
    scanned_any = true;
    int stop = stream->begin;
    while (stop < stream->end && !is_delimiter(delimiter, stream->buffer[stop])) ++stop;
    text->append(reinterpret_cast<const char*>(stream->buffer + stream->begin),
                 static_cast<size_t>(stop - stream->begin));
    if (stop < stream->end) {
      if (found_delimiter != nullptr) *found_delimiter = stream->buffer[stop];
      stream->begin = stop + 1;
      break;
    }
    stream->begin = stop;
  }
  if (!scanned_any) return kEndOfFile;
  if (delimiter == kLineFeed && text->size() > 1 && text->back() == '\r') text->pop_back();
  return static_cast<int>(text->size());
}

int ks_getuntil(BufferedStream* stream, int delimiter, std::string* text, int* found_delimiter) {
  return ks_getuntil2(stream, delimiter, text, found_delimiter, false);
}

/// A record reader over an open zlib handle, which stays owned by the caller.
SequenceRecord* kseq_init(gzFile file) {
  SequenceRecord* record = new SequenceRecord;
  record->stream = ks_init(file);
  return record;
}

void kseq_destroy(SequenceRecord* record) {
  if (record == nullptr) return;
  ks_destroy(record->stream);
  delete record;
}

// The rest of a FASTQ record after its '+': the '+' line is skipped, then quality lines are
// collected until they are as long as the sequence.
static int read_quality(SequenceRecord* record) {
  BufferedStream* stream = record->stream;
  if (record->qual.capacity() < record->seq.capacity())
    record->qual.reserve(record->seq.capacity());
  int c;
  while ((c = ks_getc(stream)) >= 0 && c != '\n') {
  }
  if (c == kReadError) return kReadError;
  if (c == kEndOfFile) return kBadQuality;
  int result;
  do {
    result = ks_getuntil2(stream, kLineFeed, &record->qual, nullptr, true);
  } while (result >= 0 && record->qual.size() < record->seq.size());
  if (result == kReadError) return kReadError;
  if (record->qual.size() != record->seq.size()) return kBadQuality;
  return static_cast<int>(record->seq.size());
}

/// Reads the next record: its sequence length, -1 when there is none, -2 for a FASTQ record
/// whose quality is missing or differs in length from the sequence, -3 on a read error.
int kseq_read(SequenceRecord* record) {
  BufferedStream* stream = record->stream;
  int c = record->pending;
  record->pending = 0;
  if (c == 0) {
    while ((c = ks_getc(stream)) >= 0 && c != '>' && c != '@') {
    }
    if (c < 0) return c;
  }
  record->name.clear();
  record->comment.clear();
  record->seq.clear();
  record->qual.clear();

  int header_end = 0;
  const int name_result = ks_getuntil(stream, kAnySpace, &record->name, &header_end);
  if (name_result < 0) return name_result;
  if (header_end != '\n' && ks_getuntil(stream, kLineFeed, &record->comment, nullptr) == kReadError)
    return kReadError;

  if (record->seq.capacity() < 256) record->seq.reserve(256);
  while ((c = ks_getc(stream)) >= 0 && c != '>' && c != '+' && c != '@') {
    if (c == '\n') continue;
    record->seq.push_back(static_cast<char>(c));
    if (ks_getuntil2(stream, kLineFeed, &record->seq, nullptr, true) == kReadError)
      return kReadError;
    // ks_getuntil2 keeps a carriage return that is the whole text, which is what a blank
    // Windows line right after the header leaves.
    if (record->seq.size() == 1 && record->seq[0] == '\r') record->seq.clear();
  }
  if (c == kReadError) return kReadError;
  if (c == '>' || c == '@') record->pending = c;
  if (c != '+') return static_cast<int>(record->seq.size());
  return read_quality(record);
}

/// A copy of the sequence of the first record of `path` (gzip or plain), or null after
/// reporting why on standard error.
std::unique_ptr<char[]> read_sequence_from_fasta(const char* path) {
  gzFile file = gzopen(path, "r");
  if (file == nullptr) {
    std::fprintf(stderr, "Could not open file: %s\n", path);
    return nullptr;
  }
  SequenceRecord* record = kseq_init(file);
  std::unique_ptr<char[]> sequence;
  if (kseq_read(record) < 0) {
    std::fprintf(stderr, "No sequence found in file: %s\n", path);
  } else if (std::memchr(record->seq.data(), '\0', record->seq.size()) != nullptr) {
    // The sequence travels on as a C string, so a NUL byte (a corrupt or zero-filled file)
    // would silently cut it short and the alignment would cover only a prefix.
    std::fprintf(stderr, "NUL byte in the sequence of file: %s\n", path);
  } else {
    sequence.reset(new char[record->seq.size() + 1]);
    std::memcpy(sequence.get(), record->seq.c_str(), record->seq.size() + 1);
    std::printf("Read sequence from %s, length: %d\n", path, static_cast<int>(record->seq.size()));
  }
  kseq_destroy(record);
  gzclose(file);
  return sequence;
}

/// The attribute set the programs align with: the library's defaults, changed to the
/// gap-affine 2-piece metric with a second gap piece of 12 + n, the medium-memory mode, and
/// single-piece penalties 0, 4, 6, `affine_gap_extension` (unused by the 2-piece metric).
wavefront_aligner_attr_t wfa_compare_attributes(int affine_gap_extension) {
  wavefront_aligner_attr_t attributes = wavefront_aligner_attr_default;
  attributes.distance_metric = gap_affine_2p;
  attributes.affine2p_penalties.gap_opening2 = 12;
  attributes.affine2p_penalties.gap_extension2 = 1;
  attributes.memory_mode = wavefront_memory_med;
  attributes.affine_penalties.match = 0;
  attributes.affine_penalties.mismatch = 4;
  attributes.affine_penalties.gap_opening = 6;
  attributes.affine_penalties.gap_extension = affine_gap_extension;
  return attributes;
}

static void report_failed_alignment(int status) {
  std::fputs("CIGAR is NULL, alignment may have failed.\n", stderr);
  if (status == WF_STATUS_SUCCESSFUL) return;
  // The library only has texts for its own failure codes.
  if (status >= WF_STATUS_OOM && status < WF_STATUS_SUCCESSFUL)
    std::fprintf(stderr, "WFA2-lib status %d: %s\n", status, wavefront_align_strerror(status));
  else
    std::fprintf(stderr, "WFA2-lib status %d\n", status);
}

/// Writes the CIGAR the aligner holds after `wavefront_align` returned `status` to `output`
/// and reports the outcome. Returns the exit status: 0 when the CIGAR was written or both
/// sequences were empty, 1 when the alignment failed (nothing written) or writing failed.
int write_alignment(wavefront_aligner_t* aligner, int status, std::FILE* output,
                    const char* output_path) {
  cigar_t* cigar = aligner->cigar;
  // A failed alignment leaves an empty CIGAR behind, which must not pass for the empty
  // alignment of two empty sequences.
  if (status != WF_STATUS_SUCCESSFUL || cigar == nullptr) {
    report_failed_alignment(status);
    return 1;
  }
  if (cigar->end_offset == 0) {
    std::fputs("CIGAR is empty.\n", stderr);
    return 0;
  }
  cigar_print(output, cigar, true);
  if (std::fflush(output) != 0 || std::ferror(output)) {
    std::fprintf(stderr, "Could not write output file: %s\n", output_path);
    return 1;
  }
  std::printf("CIGAR written to file: %s\n", output_path);
  return 0;
}

#ifndef WFA_COMPARE_NO_MAIN

#ifndef WFA_COMPARE_GAP_EXTENSION
#error "WFA_COMPARE_GAP_EXTENSION (the build's single-piece gap extension) must be defined"
#endif

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "Usage: %s <first_fasta> <second_fasta> <output_cigar_file>\n",
                 argc > 0 ? argv[0] : "wfa_compare");
    return 1;
  }
  const char* output_path = argv[3];
  const std::unique_ptr<char[]> first = read_sequence_from_fasta(argv[1]);
  if (!first) {
    std::fputs("Failed to read the first sequence.\n", stderr);
    return 1;
  }
  const std::unique_ptr<char[]> second = read_sequence_from_fasta(argv[2]);
  if (!second) {
    std::fputs("Failed to read the second sequence.\n", stderr);
    return 1;
  }
  std::FILE* output = std::fopen(output_path, "w");
  if (output == nullptr) {
    std::fprintf(stderr, "Could not open output file: %s\n", output_path);
    return 1;
  }

  wavefront_aligner_attr_t attributes = wfa_compare_attributes(WFA_COMPARE_GAP_EXTENSION);
  wavefront_aligner_t* aligner = wavefront_aligner_new(&attributes);
  if (aligner == nullptr) {
    std::fputs("Failed to initialize Wavefront Aligner.\n", stderr);
    std::fclose(output);
    return 1;
  }
  std::puts("Starting alignment...");
  // The first sequence is the library's pattern, so its unpartnered characters come out as
  // 'D' and those of the second as 'I'.
  const int status =
      wavefront_align(aligner, first.get(), static_cast<int>(std::strlen(first.get())),
                      second.get(), static_cast<int>(std::strlen(second.get())));
  std::puts("Alignment completed.");
  const int exit_status = write_alignment(aligner, status, output, output_path);
  std::fclose(output);
  wavefront_aligner_delete(aligner);
  return exit_status;
}

#endif  // WFA_COMPARE_NO_MAIN
