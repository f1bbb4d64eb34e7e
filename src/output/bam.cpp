/*
 * Writes one alignment as a BAM file with a single record, and its index beside it. WriteBam
 * checks the names, has PlacementOf turn the Cigar into a start position and BAM operations, and
 * builds header and record in memory. Both files are then written under temporary names and
 * renamed once complete, the BAM first. Failures while building, writing or renaming go through
 * one lambda that removes the temporaries and throws UserError.
 */
#include "output/bam.hpp"

#include <htslib/hts.h>
#include <htslib/hts_log.h>
#include <htslib/sam.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "common/user_error.hpp"
#include "common/verify.hpp"
#include "seqio/quiet_htslib.hpp"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer by this macro, Clang through __has_feature. That test is
// nested because a preprocessor without __has_feature could not parse the call.
#define CORVANE_LEAK_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_LEAK_CHECKS 1
#endif
#endif
#ifdef CORVANE_LEAK_CHECKS
#include <sanitizer/lsan_interface.h>
#endif

namespace corvane {

namespace {

namespace fs = std::filesystem;

// The longest run one BAM operation holds (28 bits).
constexpr int64_t kMaxOperationLength = (int64_t{1} << 28) - 1;
// Beyond this many operations a record keeps its CIGAR in the CG tag.
constexpr size_t kMaxCigarOperations = 65535;
// A BAI index addresses positions below 2^29; longer references need a CSI index.
constexpr int64_t kMaxBaiLength = int64_t{1} << 29;
// A CSI index with this shift has smallest bins of 2^14 = 16384 bases.
constexpr int kCsiMinShift = 14;

// htslib (1.16) keeps its BGZF handle and buffers when closing a file fails, as on a full
// disk; the run ends with an error right after. The leak checker of the sanitizer build is
// told to ignore what htslib allocates while a file is written, so that only the program's
// own allocations count.
class HtslibFileAllocations {
 public:
#ifdef CORVANE_LEAK_CHECKS
  // Disabling and enabling must pair up. Tying them to a scope keeps the pair intact when an
  // exception leaves the block.
  HtslibFileAllocations() {
    __lsan_disable();
  }
  ~HtslibFileAllocations() {
    __lsan_enable();
  }
#else
  HtslibFileAllocations() {}
  ~HtslibFileAllocations() {}
#endif
  // A copy would enable the checker a second time on destruction without having disabled it.
  HtslibFileAllocations(const HtslibFileAllocations&) = delete;
  HtslibFileAllocations& operator=(const HtslibFileAllocations&) = delete;
};

// htslib objects must be released by htslib's own functions. With these deleters, unique_ptr does
// so on the error paths that throw as well.
struct HeaderDeleter {
  void operator()(sam_hdr_t* header) const { sam_hdr_destroy(header); }
};
struct RecordDeleter {
  void operator()(bam1_t* record) const { bam_destroy1(record); }
};

// The record's placement and operations, from the alignment of the whole sequences.
struct Placement {
  // False when the Cigar has no M or X bases; the other fields then keep their defaults.
  bool mapped = false;
  int64_t start = 0;  // 0-based, in the first sequence
  // In BAM encoding: the length in the upper 28 bits, the operation code in the lower 4.
  std::vector<uint32_t> operations;
  // Mismatched, inserted and deleted bases between the first and last aligned fragment; clipped
  // ends do not count.
  int64_t edit_distance = 0;
};

// A length of 0 appends nothing, so callers can pass an absent clip as it is. A run of 300000000
// becomes two operations, 268435455 and 31564545.
void AppendOperation(std::vector<uint32_t>* operations, int64_t length, int op) {
  // Runs longer than one operation holds are split; consecutive ones of one kind merge.
  while (length > 0) {
    if (!operations->empty() && bam_cigar_op(operations->back()) == static_cast<uint32_t>(op)) {
      const int64_t room = kMaxOperationLength - bam_cigar_oplen(operations->back());
      const int64_t added = std::min(room, length);
      // When the last operation is already full, nothing can be added. Control then falls through
      // to push a new operation; continuing here would loop forever.
      if (added > 0) {
        operations->back() =
            static_cast<uint32_t>(bam_cigar_gen(bam_cigar_oplen(operations->back()) + added, op));
        length -= added;
        continue;
      }
    }
    const int64_t part = std::min(length, kMaxOperationLength);
    operations->push_back(static_cast<uint32_t>(bam_cigar_gen(part, op)));
    length -= part;
  }
}

Placement PlacementOf(const Cigar& cigar) {
  int64_t first_aligned = -1;
  int64_t last_aligned = -1;
  for (int64_t i = 0; i < cigar.Size(); ++i) {
    const CigarFragment& fragment = cigar[static_cast<size_t>(i)];
    // Empty fragments are passed over, so an M or X of length 0 cannot mark the start or end of
    // the aligned part.
    if (fragment.length == 0 || fragment.mode == CigarMode::I || fragment.mode == CigarMode::D) {
      continue;
    }
    if (first_aligned < 0) first_aligned = i;
    last_aligned = i;
  }
  Placement placement;
  if (first_aligned < 0) return placement;
  placement.mapped = true;
  // Unaligned query bases stay in the record as a soft clip, while unaligned reference bases only
  // move the start. 5D 3I 10M gives start 5 and the operations 3S 10=.
  int64_t leading_clip = 0;
  for (int64_t i = 0; i < first_aligned; ++i) {
    const CigarFragment& fragment = cigar[static_cast<size_t>(i)];
    (fragment.mode == CigarMode::I ? leading_clip : placement.start) += fragment.length;
  }
  AppendOperation(&placement.operations, leading_clip, BAM_CSOFT_CLIP);
  for (int64_t i = first_aligned; i <= last_aligned; ++i) {
    const CigarFragment& fragment = cigar[static_cast<size_t>(i)];
    int op = BAM_CEQUAL;
    switch (fragment.mode) {
      case CigarMode::M:
        op = BAM_CEQUAL;
        break;
      case CigarMode::X:
        op = BAM_CDIFF;
        break;
      case CigarMode::I:
        op = BAM_CINS;
        break;
      case CigarMode::D:
        op = BAM_CDEL;
        break;
    }
    // Everything but a match is an edit, and a gap counts with its full length.
    if (op != BAM_CEQUAL) placement.edit_distance += fragment.length;
    AppendOperation(&placement.operations, fragment.length, op);
  }
  int64_t trailing_clip = 0;
  for (int64_t i = last_aligned + 1; i < cigar.Size(); ++i) {
    const CigarFragment& fragment = cigar[static_cast<size_t>(i)];
    // Trailing deletions are dropped: the record simply ends earlier on the reference.
    if (fragment.mode == CigarMode::I) trailing_clip += fragment.length;
  }
  AppendOperation(&placement.operations, trailing_clip, BAM_CSOFT_CLIP);
  return placement;
}

bool IsQueryName(const std::string& name) {
  // BAM stores the name length in one byte that includes the closing NUL, which leaves 254
  // characters.
  if (name.empty() || name.size() > 254) return false;
  for (const char c : name) {
    // The range also rejects blanks, control characters and bytes outside ASCII. An '@' at the
    // start would read as a header line in SAM text.
    if (c < '!' || c > '~' || c == '@') return false;
  }
  return true;
}

bool IsReferenceName(const std::string& name) {
  // SAM gives both characters a meaning of their own in reference fields: '*' is no reference, '='
  // the same one as the record's.
  if (name.empty() || name[0] == '*' || name[0] == '=') return false;
  for (const char c : name) {
    if (c < '!' || c > '~' || std::strchr("\\,\"'`()[]{}<>", c) != nullptr) return false;
  }
  return true;
}

// Tabs separate the fields of a SAM header line and a newline ends it, so either one inside the
// command line would break up the PG line.
std::string Blanked(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

fs::path WithSuffix(const fs::path& path, const std::string& suffix) {
  fs::path result = path;
  // Appends to the file name itself, with no separator and without replacing the extension:
  // "a.bam" and ".bai" give "a.bam.bai".
  result += suffix;
  return result;
}

}  // namespace

// The second sequence becomes the BAM query and the first the reference, so each has its own rule.
// The messages quote at most 80 characters of a name.
void CheckBamNames(const SequenceInfo& first_info, const SequenceInfo& second_info) {
  if (!IsQueryName(second_info.name)) {
    throw UserError("--bam: the second record's name '" + second_info.name.substr(0, 80) +
                    "' cannot name a BAM record (1 to 254 printable characters, no '@')");
  }
  if (!IsReferenceName(first_info.name)) {
    throw UserError("--bam: the first record's name '" + first_info.name.substr(0, 80) +
                    "' cannot name a BAM reference (printable characters, none of "
                    "\\,\"'`()[]{}<>, not starting with '*' or '=')");
  }
}

fs::path WriteBam(const fs::path& dir, const Cigar& cigar, std::string_view first,
                  const SequenceInfo& first_info, std::string_view second,
                  const SequenceInfo& second_info, const BamProgram& program) {
  VERIFY(cigar.TargetLength() == first.size() && cigar.QueryLength() == second.size());
  // The position below is region_start plus an offset, which holds only for a first sequence in
  // forward direction.
  VERIFY(!first_info.reverse);
  VERIFY(first_info.region_start + static_cast<int64_t>(first.size()) <= first_info.record_length);
  CheckBamNames(first_info, second_info);

  const io::QuietHtslib quiet;
  const fs::path path = dir / kBamFileName;
  // Decided by the whole record, not the aligned region, because positions are written in record
  // coordinates.
  const bool csi = first_info.record_length >= kMaxBaiLength;
  const fs::path index_path = WithSuffix(path, csi ? ".csi" : ".bai");
  // The process id keeps two runs in one directory from writing the same temporary. Suffixing the
  // final path keeps both names in that directory, so the rename does not cross file systems.
  const std::string temporary = ".tmp." + std::to_string(::getpid());
  const fs::path bam_temporary = WithSuffix(path, temporary);
  const fs::path index_temporary = WithSuffix(index_path, temporary);
  // Always throws, and the code after each call depends on that. Removal errors are ignored since
  // either file may not exist yet. The message names the final file, not the temporary.
  auto fail = [&](const fs::path& file, const std::string& reason) {
    std::error_code ignored;
    fs::remove(bam_temporary, ignored);
    fs::remove(index_temporary, ignored);
    throw UserError("cannot write output file " + file.string() + ": " + reason);
  };
  // A call can fail without setting errno. It is cleared before each step, so 0 means no cause was
  // given and an old value is not reported.
  auto reason = [](int error) {
    return std::string(error != 0 ? std::strerror(error) : "write failed");
  };

  const Placement placement = PlacementOf(cigar);
  std::unique_ptr<sam_hdr_t, HeaderDeleter> header(sam_hdr_init());
  const std::string length = std::to_string(first_info.record_length);
  const std::string version = program.version.empty() ? "unknown" : program.version;
  const std::string command_line = Blanked(program.command_line);
  // The null test comes first, so no line is added to a missing header. Each argument list ends
  // with nullptr, where htslib stops reading tag and value pairs.
  if (header == nullptr ||
      sam_hdr_add_line(header.get(), "HD", "VN", "1.6", "SO", "coordinate", nullptr) != 0 ||
      sam_hdr_add_line(header.get(), "SQ", "SN", first_info.name.c_str(), "LN", length.c_str(),
                       nullptr) != 0 ||
      sam_hdr_add_line(header.get(), "PG", "ID", "corvane", "PN", "corvane", "VN", version.c_str(),
                       "CL", command_line.c_str(), nullptr) != 0) {
    fail(path, "cannot build the header");
  }

  std::unique_ptr<bam1_t, RecordDeleter> record(bam_init1());
  // What goes into the record's CIGAR field; placement.operations keeps the real list for the CG
  // tag.
  std::vector<uint32_t> stored = placement.operations;
  if (stored.size() > kMaxCigarOperations) {
    // The convention of BAM for long CIGARs: a placeholder that spans the same query and
    // reference lengths, and the real operations in the CG tag.
    const int64_t reference_span =
        static_cast<int64_t>(bam_cigar2rlen(static_cast<int>(stored.size()), stored.data()));
    // Each placeholder operation has to hold a full length in its 28 bits, and splitting it would
    // break the two-operation form.
    if (static_cast<int64_t>(second.size()) > kMaxOperationLength ||
        reference_span > kMaxOperationLength) {
      fail(path, "the alignment is too long for the placeholder CIGAR of a long one");
    }
    // For 1000000 query bases over 990000 reference bases this is 1000000S 990000N.
    stored = {static_cast<uint32_t>(bam_cigar_gen(second.size(), BAM_CSOFT_CLIP)),
              static_cast<uint32_t>(bam_cigar_gen(reference_span, BAM_CREF_SKIP))};
  }
  // The first sequence is never reversed here, so the direction of the second alone decides the
  // strand flag.
  const uint16_t flag = static_cast<uint16_t>((placement.mapped ? 0 : BAM_FUNMAP) |
                                              (second_info.reverse ? BAM_FREVERSE : 0));
  // The header has one reference, number 0; -1 stands for none.
  const int32_t tid = placement.mapped ? 0 : -1;
  // With a region starting at 1000 and 5 leading deleted bases, the 0-based position is 1005.
  const hts_pos_t position =
      placement.mapped ? first_info.region_start + placement.start : hts_pos_t{-1};
  const std::string sequence(second);
  // Mapping quality 255 means not available, -1, -1 and 0 say there is no mate, and the null
  // pointer stores the base qualities as missing.
  if (bam_set1(record.get(), second_info.name.size(), second_info.name.c_str(), flag, tid, position,
               placement.mapped ? 255 : 0, stored.size(), stored.data(), -1, -1, 0, sequence.size(),
               sequence.c_str(), nullptr, 0) < 0) {
    fail(path, "cannot build the record");
  }
  if (placement.mapped) {
    if (bam_aux_update_int(record.get(), "NM", placement.edit_distance) != 0) {
      fail(path, "cannot build the record");
    }
    // The sizes differ only when the placeholder was stored: it has 2 operations, the real list
    // more than 65535. 'I' marks an array of unsigned 32-bit values.
    if (stored.size() != placement.operations.size() &&
        bam_aux_update_array(record.get(), "CG", 'I',
                             static_cast<uint32_t>(placement.operations.size()),
                             const_cast<uint32_t*>(placement.operations.data())) != 0) {
      fail(path, "cannot build the record");
    }
  }

  {
    const HtslibFileAllocations ignored_on_failure;
    errno = 0;
    samFile* out = sam_open(bam_temporary.c_str(), "wb");
    if (out == nullptr) fail(path, reason(errno));
    errno = 0;
    const bool written =
        sam_hdr_write(out, header.get()) == 0 && sam_write1(out, header.get(), record.get()) >= 0;
    // Saved before closing, which can overwrite errno.
    const int write_error = errno;
    errno = 0;
    // Closes even after a failed write, to release the file. Buffered data is flushed here, so a
    // full disk may show up only now.
    const bool closed = sam_close(out) == 0;
    if (!written) fail(path, reason(write_error));
    if (!closed) fail(path, reason(errno));

    errno = 0;
    // Reads the BAM back from disk, so it must come after the close. A shift of 0 asks htslib for
    // a BAI index, a positive one for CSI.
    if (sam_index_build2(bam_temporary.c_str(), index_temporary.c_str(), csi ? kCsiMinShift : 0) !=
        0) {
      fail(index_path, reason(errno));
    }
  }
  std::error_code error;
  fs::rename(bam_temporary, path, error);
  if (error) fail(path, error.message());
  fs::rename(index_temporary, index_path, error);
  // The BAM already has its final name here, which the lambda does not clean up. It is removed so
  // that no BAM is left without its index.
  if (error) {
    std::error_code ignored;
    fs::remove(path, ignored);
    fail(index_path, error.message());
  }
  return index_path;
}

void RemoveEarlierBam(const fs::path& dir) {
  // Covers both index kinds, because the earlier run may have had a reference of another length
  // and so the other kind. A file that does not exist is no error.
  for (const char* suffix : {"", ".bai", ".csi"}) {
    std::error_code ignored;
    fs::remove(WithSuffix(dir / kBamFileName, suffix), ignored);
  }
}

}  // namespace corvane
