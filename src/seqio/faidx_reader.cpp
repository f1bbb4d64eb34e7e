#include "seqio/faidx_reader.hpp"

#include <htslib/bgzf.h>
#include <htslib/faidx.h>
#include <htslib/hts.h>
#include <htslib/hts_log.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>
#include <utility>

#include "common/string_utils.hpp"
#include "common/user_error.hpp"
#include "seqio/contigs.hpp"
#include "seqio/quiet_htslib.hpp"
#include "seqio/region.hpp"
#include "seqio/seqio.hpp"

namespace io {

namespace {

namespace fs = std::filesystem;

struct FaiDeleter {
  void operator()(faidx_t* fai) const { fai_destroy(fai); }
};

fs::path WithSuffix(const fs::path& path, const char* suffix) {
  fs::path result = path;
  result += suffix;
  return result;
}

// The first character of the data, read through BGZF (which reads plain files as they
// are); -1 for an empty or unreadable file.
int FirstCharacter(const fs::path& path) {
  BGZF* file = bgzf_open(path.c_str(), "r");
  if (file == nullptr) return -1;
  const int first = bgzf_getc(file);
  bgzf_close(file);
  return first;
}

// Whether the file is bgzip-compressed (true) or plain (false); throws for any other kind.
bool CheckFastaKind(const fs::path& path) {
  const std::string& name = path.native();
  if (endsWith(name, ".fastq") || endsWith(name, ".fq") || endsWith(name, ".fastq.gz") ||
      endsWith(name, ".fq.gz")) {
    throw UserError(path.string() + ": a region can only be read from a FASTA file, not FASTQ");
  }
  htsFile* file = hts_open(name.c_str(), "r");
  if (file == nullptr) {
    throw UserError(path.string() + ": cannot open: " + std::strerror(errno));
  }
  const htsFormat format = *hts_get_format(file);
  hts_close(file);
  if (format.compression == gzip) {
    throw UserError(path.string() +
                    ": a region needs a plain or bgzip-compressed file, and this one is "
                    "compressed with gzip: recompress it with bgzip (or decompress it)");
  }
  if (format.format == fastq_format) {
    throw UserError(path.string() + ": a region can only be read from a FASTA file, not FASTQ");
  }
  // htslib's guess wants sequence after the first header line; an empty first record is
  // still FASTA, so the first character decides.
  if (format.format != fasta_format && FirstCharacter(path) != '>') {
    throw UserError(path.string() + ": not a FASTA file (a record starts with '>')");
  }
  return format.compression == bgzf;
}

// Builds the missing index files under temporary names and renames them once complete,
// the .gzi first, since the .fai's presence is what tells a reader the index is there.
void BuildIndex(const fs::path& path, const fs::path& fai, const fs::path& gzi, bool bgzip) {
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  if (::access(folder.c_str(), W_OK) != 0) {
    throw UserError(path.string() + ": no index " + fai.filename().string() +
                    " beside it, and its folder cannot be written (" + std::strerror(errno) +
                    "): run 'samtools faidx' on the file where it can be written, or copy the "
                    "file to a writable folder");
  }
  const std::string temporary = ".tmp." + std::to_string(::getpid());
  const fs::path fai_temporary = WithSuffix(fai, temporary.c_str());
  const fs::path gzi_temporary = WithSuffix(gzi, temporary.c_str());
  auto remove_temporaries = [&] {
    std::error_code ignored;
    fs::remove(fai_temporary, ignored);
    fs::remove(gzi_temporary, ignored);
  };
  if (fai_build3(path.c_str(), fai_temporary.c_str(), bgzip ? gzi_temporary.c_str() : nullptr) !=
      0) {
    remove_temporaries();
    throw UserError(path.string() +
                    ": cannot build its faidx index: every line of a record but its last must "
                    "have the same length");
  }
  std::error_code error;
  if (bgzip) fs::rename(gzi_temporary, gzi, error);
  if (!error) fs::rename(fai_temporary, fai, error);
  if (error) {
    remove_temporaries();
    throw UserError(path.string() + ": cannot write its index: " + error.message());
  }
}

// The length of record `name` from the .fai text (htslib's own query returns an int).
int64_t RecordLength(const fs::path& fai, const std::string& name) {
  std::ifstream in(fai);
  for (std::string line; std::getline(in, line);) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || line.compare(0, tab, name) != 0 || tab != name.size()) {
      continue;
    }
    return std::strtoll(line.c_str() + tab + 1, nullptr, 10);
  }
  return -1;
}

std::string WithThousands(int64_t number) {
  std::string digits = std::to_string(number);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
  return digits;
}

}  // namespace

RegionSequence ReadRegion(const fs::path& path, std::string_view region_text) {
  Region region = ParseRegion(region_text);
  const io::QuietHtslib quiet;
  const bool bgzip = CheckFastaKind(path);
  const fs::path fai = WithSuffix(path, ".fai");
  const fs::path gzi = WithSuffix(path, ".gzi");
  if (!fs::exists(fai) || (bgzip && !fs::exists(gzi))) BuildIndex(path, fai, gzi, bgzip);
  const std::unique_ptr<faidx_t, FaiDeleter> index(
      fai_load3(path.c_str(), fai.c_str(), bgzip ? gzi.c_str() : nullptr, 0));
  if (index == nullptr) {
    throw UserError(path.string() + ": cannot read its index " + fai.filename().string());
  }

  // A record may be called like a range ("chr1:1-100"); as samtools does, a text that
  // names both a record and a range of another is refused rather than guessed.
  const std::string text(region_text);
  if (!region.whole && faidx_has_seq(index.get(), text.c_str())) {
    if (faidx_has_seq(index.get(), region.name.c_str())) {
      throw UserError(path.string() + ": '" + text + "' is both a record and a range of record '" +
                      region.name + "'");
    }
    region = Region{text};
  }
  if (!faidx_has_seq(index.get(), region.name.c_str())) {
    throw UserError(path.string() + ": no record named '" + region.name + "'");
  }
  const int64_t length = RecordLength(fai, region.name);
  if (length < 0) {
    throw UserError(path.string() + ": record '" + region.name + "' is missing from " +
                    fai.filename().string());
  }
  if (length == 0) throw UserError(path.string() + ": record '" + region.name + "' is empty");
  if (region.whole) {
    region.start = 1;
    region.end = length;
  } else if (region.end > length) {
    throw UserError(path.string() + ": region '" + text + "' ends past record '" + region.name +
                    "' of " + WithThousands(length) + " bases");
  }

  hts_pos_t fetched = 0;
  std::unique_ptr<char, decltype(&std::free)> bases(
      faidx_fetch_seq64(index.get(), region.name.c_str(), region.start - 1, region.end - 1,
                        &fetched),
      &std::free);
  if (bases == nullptr || fetched != region.end - region.start + 1) {
    throw UserError(path.string() + ": cannot read region '" + RegionText(region) +
                    "' (the file changed since its index was built, or is corrupt)");
  }
  StringContig record(region.name, std::string(bases.get(), static_cast<size_t>(fetched)));
  bases.reset();
  RegionSequence result;
  result.ambiguity = NormalizeRecordText(record, path, static_cast<size_t>(region.start - 1));
  result.name = region.name;
  result.record_length = length;
  result.start = region.start - 1;
  result.bases = std::move(record.seq);
  return result;
}

}  // namespace io
