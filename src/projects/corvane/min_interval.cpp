#include "projects/corvane/min_interval.hpp"

#include <algorithm>
#include <sstream>

#include "projects/corvane/lcp_interval.hpp"
#include "tools/common/dir_utils.hpp"
#include "tools/common/user_error.hpp"
#include "tools/sequences/verify.hpp"

namespace corvane {

namespace {

void WriteJoined(std::ostream& os, const std::vector<int32_t>& coords) {
  for (size_t i = 0; i < coords.size(); ++i) {
    if (i > 0) os << ",";
    os << coords[i];
  }
}

std::string ReportFileName(const MinIntervalFinder::MinRarePrefix& srp) {
  std::stringstream fn_ss;
  fn_ss << "FstFreq" << srp.fst_freq << "_SndFreq" << srp.snd_freq << ".tsv";
  return fn_ss.str();
}

void WriteReport(std::ostream& os, const MinIntervalFinder::MinRarePrefix& srp) {
  os << "Pos\tLength\n";
  for (int p = 0; p < srp.Size(); ++p) os << p << "\t" << srp[p].len << "\n";
}

// A file standing where a report directory belongs is the user's to move, not a defect.
void EnsureReportDir(const std::filesystem::path& dir) {
  try {
    ensure_dir_existance(dir);
  } catch (const std::filesystem::filesystem_error& failure) {
    throw UserError("cannot create report directory " + dir.string() + ": " +
                    failure.code().message());
  }
}

uint64_t DecimalDigits(uint64_t value) {
  uint64_t digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const MinInterval& interval) {
  os << interval.GetLen() << "\t";
  WriteJoined(os, interval.GetFstCoords());
  os << "\t";
  WriteJoined(os, interval.GetSndCoords());
  return os << "\n";
}

std::ostream& operator<<(std::ostream& os, const MinIntervalCollection& col) {
  for (const auto& [clas, interval] : col) {
    os << col.GetFstFreq() << "\t" << col.GetSndFreq() << "\t" << interval;
  }
  return os;
}

std::ostream& operator<<(std::ostream& os, const std::vector<MinIntervalCollection>& cols) {
  os << "FstFreq\tSndFreq\tLength\tFstStarts\tSndStarts\n";
  for (const MinIntervalCollection& col : cols) os << col;
  return os;
}

void MinIntervalFinder::MinRarePrefix::Assign(int i, ClassMinLen entry) {
  if (mrp.empty()) mrp.resize(size);
  mrp[i] = entry;
}

MinIntervalFinder::MinIntervalFinder(logging::Logger& logger, int max_freq,
                                     bool force_highfreq_search, bool exprt,
                                     std::filesystem::path outdir)
    : logger(logger),
      max_freq(max_freq),
      min_freq(1),
      force_highfreq_search(force_highfreq_search),
      exprt(exprt),
      outdir(std::move(outdir)) {
  // Only a finder that reports needs its directory; the many finders of the recursive
  // blocks touch the file system not at all.
  if (exprt) EnsureReportDir(this->outdir);
}

MinIntervalCollections MinIntervalFinder::Find(const LCP& lcp, int fst_len) const {
  const std::vector<MinRarePrefix> srp_vec = GetMRP(lcp, fst_len);
  if (exprt) OutputMRP(srp_vec, outdir / "min_rare_prefixes");
  return PrefixesToIntervals(srp_vec, fst_len);
}

std::vector<MinIntervalFinder::MinRarePrefix> MinIntervalFinder::GetMRP(const LCP& lcp,
                                                                        int fst_len) const {
  // clang-format off
  VERIFY(lcp.PSufArr()!=nullptr);
  // clang-format on
  const int64_t n = lcp.PSufArr()->size();
  std::vector<MinRarePrefix> mrp_vec;
  const int64_t max_width = 2 * std::min<int64_t>(fst_len, max_freq);
  for (int64_t w = 2; w <= max_width; ++w) {
    // Records cost nothing until they receive an entry; only the classes with
    // |fst_freq - snd_freq| <= 1 ever do.
    for (int64_t i = 1; i < w; ++i) mrp_vec.emplace_back(i, w - i, n);
    const bool found_anchor = ScanWidth(lcp, fst_len, w, mrp_vec);
    if (found_anchor && !force_highfreq_search) break;
  }
  return mrp_vec;
}

// Slides a window of `w` indices over the suffix array and records every group of exactly
// `w` occurrences of one substring in an admissible class; true when any was recorded.
bool MinIntervalFinder::ScanWidth(const LCP& lcp, int64_t fst_len, int64_t w,
                                  std::vector<MinRarePrefix>& mrp_vec) const {
  const SuffixArray& suf_arr = *lcp.PSufArr();
  const int64_t n = suf_arr.size();
  LCPInterval lcp_interval(lcp, suf_arr, fst_len);
  const int64_t j = std::max<int64_t>(std::min(w, n) - 1, 0);
  for (int64_t step = 0; step < j; ++step) lcp_interval.ExtendRight();

  bool found_anchor = false;
  int64_t prev = 0;
  for (int64_t i = 0; i + j < n; ++i) {
    const int64_t cur = lcp_interval.GetMin();
    const int64_t fst_freq = lcp_interval.GetFstFreq();
    const int64_t snd_freq = lcp_interval.GetSndFreq();
    int64_t next = 0;
    if (i + j < n - 1) {
      lcp_interval.ExtendRight();
      next = lcp_interval.GetMin();
    }
    // Both outside neighbours share fewer than cur characters with the window, so every
    // prefix of length max(prev, next) + 1 .. cur occurs exactly at the window's w places.
    if (std::max(prev, next) < cur && std::min(fst_freq, snd_freq) >= min_freq &&
        std::max(fst_freq, snd_freq) <= (w + 1) / 2) {
      const int64_t srp_index = (w - 1) * (w - 2) / 2 + fst_freq - 1;
      // clang-format off
      VERIFY(mrp_vec[srp_index].fst_freq==fst_freq);
      VERIFY(mrp_vec[srp_index].snd_freq==snd_freq);
      // clang-format on
      found_anchor = true;
      const MinRarePrefix::ClassMinLen entry{static_cast<int32_t>(i),
                                             static_cast<int32_t>(std::max(prev, next) + 1)};
      for (int64_t k = i; k <= i + j; ++k) mrp_vec[srp_index].Assign(suf_arr[k], entry);
    }
    lcp_interval.TrimLeft();
    prev = next;
  }
  return found_anchor;
}

MinIntervalCollections MinIntervalFinder::PrefixesToIntervals(
    const std::vector<MinRarePrefix>& mrp_vec, int fst_len) const {
  MinIntervalCollections cols;
  cols.reserve(mrp_vec.size());
  for (const MinRarePrefix& mrp : mrp_vec) {
    cols.emplace_back(mrp.fst_freq, mrp.snd_freq);
    if (mrp.IsFilled()) CollectSegments(mrp, fst_len, cols.back());
  }
  return cols;
}

void MinIntervalFinder::CollectSegments(const MinRarePrefix& mrp, int fst_len,
                                        MinIntervalCollection& col) {
  const int n = mrp.Size();
  // For every end position only the shortest segment ending there survives: starts
  // ascend, so a later start replaces an earlier one.
  std::vector<ClassCoord> en2st(n + 1);
  for (int st = 0; st < n; ++st) {
    const MinRarePrefix::ClassMinLen entry = mrp[st];
    if (!entry.IsInit()) continue;
    ClassCoord& at_end = en2st[st + entry.len];
    if (at_end.coord < st || at_end.coord == -1) at_end = {entry.clas, st};
  }
  for (int cur_en = 0; cur_en < n; ++cur_en) {
    const ClassCoord& start = en2st[cur_en];
    if (start.lcp_class == -1) continue;
    col.Emplace(start.lcp_class, cur_en - start.coord);
    if (start.coord < fst_len) {
      col[start.lcp_class].PushBackFst(start.coord);
    } else {
      col[start.lcp_class].PushBackSnd(start.coord - fst_len - 1);
    }
  }
}

void MinIntervalFinder::OutputMRP(const std::vector<MinRarePrefix>& srp_vec,
                                  std::filesystem::path outpath) const {
  EnsureReportDir(outpath);
  uint64_t unfilled_count = 0;
  uint64_t unfilled_bytes = 0;
  for (const MinRarePrefix& srp : srp_vec) {
    if (srp.IsFilled()) continue;
    ++unfilled_count;
    unfilled_bytes += UnfilledReportBytes(srp.Size());
  }
  // Files whose every row reads 2147483647 say nothing a user cannot see from the table;
  // past the limit they would only fill the disk (one row per text position each).
  const bool write_unfilled = unfilled_bytes <= kUnfilledReportLimit;
  for (const MinRarePrefix& srp : srp_vec) {
    const std::filesystem::path file = outpath / ReportFileName(srp);
    if (srp.IsFilled() || write_unfilled) {
      writeFileAtomically(file, [&srp](std::ostream& os) { WriteReport(os, srp); });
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
    logger.info() << "Left out " << unfilled_count << " of " << srp_vec.size()
                  << " per-class reports in " << outpath.string()
                  << ": their classes received no rare prefix (every row would read "
                  << std::numeric_limits<int32_t>::max() << ") and together they would take "
                  << unfilled_bytes << " bytes, more than the 1 GiB (" << kUnfilledReportLimit
                  << " bytes) allowed for such files\n";
  }
}

uint64_t MinIntervalFinder::UnfilledReportBytes(int64_t n) {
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
