#include "output/class_reports.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <sstream>
#include <string>

#include "common/parallel.hpp"
#include "common/user_error.hpp"
#include "output/dir_utils.hpp"

namespace corvane {

namespace {

using MinRarePrefix = MinIntervalFinder::MinRarePrefix;

std::string ReportFileName(const MinRarePrefix& srp) {
  std::stringstream fn_ss;
  fn_ss << "FstFreq" << srp.fst_freq << "_SndFreq" << srp.snd_freq << ".tsv";
  return fn_ss.str();
}

// The rows of positions [begin, end) into `text`, which holds the widest rows.
size_t FormatRows(const MinRarePrefix& srp, int begin, int end, std::vector<char>& text) {
  char* out = text.data();
  char* const limit = text.data() + text.size();
  for (int p = begin; p < end; ++p) {
    out = std::to_chars(out, limit, p).ptr;
    *out++ = '\t';
    out = std::to_chars(out, limit, srp[p].len).ptr;
    *out++ = '\n';
  }
  return static_cast<size_t>(out - text.data());
}

// The rows are formatted in blocks, a round of one block per thread at a time, and written
// in order, so the file is the same for any number of threads.
void WriteReport(std::ostream& os, const MinRarePrefix& srp, int threads) {
  os << "Pos\tLength\n";
  constexpr int kRowsPerBlock = 1 << 16;
  // Two numbers of at most 11 characters (a sign and ten digits), a tab and a line feed.
  constexpr size_t kWidestRow = 24;
  const int n = srp.Size();
  const int blocks = (n + kRowsPerBlock - 1) / kRowsPerBlock;
  const int per_round = std::max(1, std::min(threads, blocks));
  std::vector<std::vector<char>> texts(per_round, std::vector<char>(kWidestRow * kRowsPerBlock));
  std::vector<size_t> sizes(per_round);
  for (int round_first = 0; round_first < blocks; round_first += per_round) {
    const int count = std::min(per_round, blocks - round_first);
    parallel::ForEachIndex(count, threads, [&](size_t k, int) {
      const int begin = (round_first + static_cast<int>(k)) * kRowsPerBlock;
      sizes[k] = FormatRows(srp, begin, std::min(n, begin + kRowsPerBlock), texts[k]);
    });
    for (int k = 0; k < count; ++k)
      os.write(texts[k].data(), static_cast<std::streamsize>(sizes[k]));
  }
}

uint64_t DecimalDigits(uint64_t value) {
  uint64_t digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

}  // namespace

void EnsureReportDir(const std::filesystem::path& dir) {
  // A file standing where a report directory belongs is the user's to move, not a defect.
  try {
    ensure_dir_existance(dir);
  } catch (const std::filesystem::filesystem_error& failure) {
    throw UserError("cannot create report directory " + dir.string() + ": " +
                    failure.code().message());
  }
}

void WriteClassReports(const std::vector<MinRarePrefix>& records,
                       const std::filesystem::path& outpath, logging::Logger& logger, int threads) {
  EnsureReportDir(outpath);
  uint64_t unfilled_count = 0;
  uint64_t unfilled_bytes = 0;
  for (const MinRarePrefix& srp : records) {
    if (srp.IsFilled()) continue;
    ++unfilled_count;
    unfilled_bytes += UnfilledReportBytes(srp.Size());
  }
  // Files whose every row reads 2147483647 say nothing a user cannot see from the table;
  // past the limit they would only fill the disk (one row per text position each).
  const bool write_unfilled = unfilled_bytes <= kUnfilledReportLimit;
  for (const MinRarePrefix& srp : records) {
    const std::filesystem::path file = outpath / ReportFileName(srp);
    if (srp.IsFilled() || write_unfilled) {
      writeFileAtomically(file, [&](std::ostream& os) { WriteReport(os, srp, threads); });
    } else {
      // An earlier run's file under this name would pass for this run's report.
      std::error_code error;
      std::filesystem::remove(file, error);
      if (error) {
        throw UserError("cannot remove earlier report " + file.string() + ": " + error.message());
      }
    }
  }
  if (!write_unfilled) {
    logger.info() << "Left out " << unfilled_count << " of " << records.size()
                  << " per-class reports in " << outpath.string()
                  << ": their classes received no rare prefix (every row would read "
                  << std::numeric_limits<int32_t>::max() << ") and together they would take "
                  << unfilled_bytes << " bytes, more than the 1 GiB (" << kUnfilledReportLimit
                  << " bytes) allowed for such files\n";
  }
}

uint64_t UnfilledReportBytes(int64_t n) {
  const uint64_t header = std::string("Pos\tLength\n").size();
  // Each row: the position's digits, a tab, the ten digits of 2147483647, a line feed.
  const uint64_t row_rest = 1 + DecimalDigits(std::numeric_limits<int32_t>::max()) + 1;
  uint64_t position_digits = 0;
  uint64_t digits = 1;
  for (uint64_t low = 0, high = 10; low < static_cast<uint64_t>(n); low = high, high *= 10) {
    position_digits += (std::min<uint64_t>(high, n) - low) * digits;
    ++digits;
  }
  return header + position_digits + row_rest * static_cast<uint64_t>(n);
}

}  // namespace corvane
