#include "anchors/min_interval.hpp"

#include <algorithm>

#include "common/parallel.hpp"
#include "common/verify.hpp"
#include "index/lcp_interval.hpp"

namespace corvane {

namespace {

void WriteJoined(std::ostream& os, const std::vector<int32_t>& coords) {
  for (size_t i = 0; i < coords.size(); ++i) {
    if (i > 0) os << ",";
    os << coords[i];
  }
}

// An occurrence kept by CollectSegments: the segment group it belongs to and its start.
struct Occurrence {
  int32_t clas;
  int32_t start;
};

}  // namespace

std::ostream& operator<<(std::ostream& os, const MinInterval& interval) {
  os << interval.GetLen() << "\t";
  WriteJoined(os, interval.GetFstCoords());
  os << "\t";
  WriteJoined(os, interval.GetSndCoords());
  return os << "\n";
}

std::ostream& operator<<(std::ostream& os, const MinIntervalCollection& col) {
  for (const MinInterval& interval : col) {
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

MinIntervalFinder::MinIntervalFinder(int max_freq, bool force_highfreq_search, int threads)
    : max_freq(max_freq),
      min_freq(1),
      force_highfreq_search(force_highfreq_search),
      threads(threads) {}

MinIntervalCollections MinIntervalFinder::Find(const Array& suffix_array, const Array& lcp,
                                               int fst_len,
                                               std::vector<MinRarePrefix>* records) const {
  std::vector<MinRarePrefix> srp_vec = GetMRP(suffix_array, lcp, fst_len);
  MinIntervalCollections cols = PrefixesToIntervals(srp_vec, fst_len, threads);
  if (records != nullptr) *records = std::move(srp_vec);
  return cols;
}

std::vector<MinIntervalFinder::MinRarePrefix> MinIntervalFinder::GetMRP(const Array& suffix_array,
                                                                        const Array& lcp,
                                                                        int fst_len) const {
  const int64_t n = static_cast<int64_t>(suffix_array.size());
  std::vector<MinRarePrefix> mrp_vec;
  const int64_t max_width = 2 * std::min<int64_t>(fst_len, max_freq);
  if (force_highfreq_search && threads > 1) {
    // Every width is scanned, and each writes only its own classes' records, so the widths
    // can go to different threads.
    for (int64_t w = 2; w <= max_width; ++w) {
      for (int64_t i = 1; i < w; ++i) mrp_vec.emplace_back(i, w - i, n);
    }
    const size_t widths = max_width >= 2 ? static_cast<size_t>(max_width - 1) : 0;
    parallel::ForEachIndex(widths, threads, [&](size_t k, int) {
      ScanWidth(suffix_array, lcp, fst_len, static_cast<int64_t>(k) + 2, mrp_vec);
    });
    return mrp_vec;
  }
  for (int64_t w = 2; w <= max_width; ++w) {
    // Records cost nothing until they receive an entry; only the classes with
    // |fst_freq - snd_freq| <= 1 ever do.
    for (int64_t i = 1; i < w; ++i) mrp_vec.emplace_back(i, w - i, n);
    const bool found_anchor = ScanWidth(suffix_array, lcp, fst_len, w, mrp_vec);
    if (found_anchor && !force_highfreq_search) break;
  }
  return mrp_vec;
}

// Slides a window of `w` indices over the suffix array and records every group of exactly
// `w` occurrences of one substring in an admissible class; true when any was recorded.
bool MinIntervalFinder::ScanWidth(const Array& suf_arr, const Array& lcp, int64_t fst_len,
                                  int64_t w, std::vector<MinRarePrefix>& mrp_vec) const {
  const int64_t n = static_cast<int64_t>(suf_arr.size());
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
    const std::vector<MinRarePrefix>& mrp_vec, int fst_len, int threads) {
  MinIntervalCollections cols;
  cols.reserve(mrp_vec.size());
  for (const MinRarePrefix& mrp : mrp_vec) cols.emplace_back(mrp.fst_freq, mrp.snd_freq);
  parallel::ForEachIndex(mrp_vec.size(), threads, [&](size_t k, int) {
    if (mrp_vec[k].IsFilled()) CollectSegments(mrp_vec[k], fst_len, cols[k]);
  });
  return cols;
}

void MinIntervalFinder::CollectSegments(const MinRarePrefix& mrp, int fst_len,
                                        MinIntervalCollection& col) {
  const int n = mrp.Size();
  // For every end position only the shortest segment ending there survives: starts
  // ascend, so a later start replaces an earlier one.
  std::vector<Occurrence> occurrences;
  {
    std::vector<int32_t> start_of_end(n + 1, -1);
    for (int st = 0; st < n; ++st) {
      if (mrp[st].IsInit()) start_of_end[st + mrp[st].len] = st;
    }
    // The occurrences of one group, in the order of their ends, become one segment whose
    // length is that of its first occurrence (end - start is the entry's length).
    for (int cur_en = 0; cur_en < n; ++cur_en) {
      const int32_t st = start_of_end[cur_en];
      if (st != -1) occurrences.push_back({mrp[st].clas, st});
    }
  }
  std::stable_sort(occurrences.begin(), occurrences.end(),
                   [](const Occurrence& a, const Occurrence& b) { return a.clas < b.clas; });
  // Groups keyed by their smallest start, so that the segments come out in that order.
  struct Group {
    int32_t smallest_start;
    uint32_t first;
    uint32_t last;
  };
  std::vector<Group> groups;
  for (size_t first = 0; first < occurrences.size();) {
    size_t last = first;
    int32_t smallest_start = occurrences[first].start;
    for (; last < occurrences.size() && occurrences[last].clas == occurrences[first].clas; ++last) {
      smallest_start = std::min(smallest_start, occurrences[last].start);
    }
    groups.push_back({smallest_start, static_cast<uint32_t>(first), static_cast<uint32_t>(last)});
    first = last;
  }
  std::sort(groups.begin(), groups.end(),
            [](const Group& a, const Group& b) { return a.smallest_start < b.smallest_start; });
  col.Reserve(groups.size());
  for (const Group& group : groups) {
    MinInterval segment(mrp[occurrences[group.first].start].len);
    for (uint32_t k = group.first; k < group.last; ++k) {
      const int32_t st = occurrences[k].start;
      if (st < fst_len) {
        segment.PushBackFst(st);
      } else {
        segment.PushBackSnd(st - fst_len - 1);
      }
    }
    col.Add(std::move(segment));
  }
}

}  // namespace corvane
