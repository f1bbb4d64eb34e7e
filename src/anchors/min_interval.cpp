#include "anchors/min_interval.hpp"

#include <algorithm>
#include <utility>

#include "common/parallel.hpp"
#include "common/text_buffer.hpp"
#include "common/verify.hpp"
#include "index/lcp_interval.hpp"

namespace corvane {

namespace {

void WriteJoined(text::Buffer& out, Starts coords) {
  for (size_t i = 0; i < coords.size(); ++i) {
    if (i > 0) out << ',';
    out << coords[i];
  }
}

void WriteInterval(text::Buffer& out, const MinIntervalRef& interval) {
  out << interval.GetLen() << '\t';
  WriteJoined(out, interval.GetFstCoords());
  out << '\t';
  WriteJoined(out, interval.GetSndCoords());
  out << '\n';
}

void WriteCollection(text::Buffer& out, const MinIntervalCollection& col) {
  for (const MinIntervalRef interval : col) {
    out << col.GetFstFreq() << '\t' << col.GetSndFreq() << '\t';
    WriteInterval(out, interval);
  }
}

}  // namespace

void MinIntervalCollection::Add(int32_t len, Starts fst_starts, Starts snd_starts) {
  VERIFY(starts.size() + fst_starts.size() + snd_starts.size() <= UINT32_MAX);
  entries.push_back({len, static_cast<uint32_t>(starts.size()),
                     static_cast<uint32_t>(fst_starts.size()),
                     static_cast<uint32_t>(snd_starts.size())});
  starts.insert(starts.end(), fst_starts.begin(), fst_starts.end());
  starts.insert(starts.end(), snd_starts.begin(), snd_starts.end());
}

void MinIntervalCollection::Add(const MinInterval& interval) {
  const std::vector<int32_t>& fst = interval.GetFstCoords();
  const std::vector<int32_t>& snd = interval.GetSndCoords();
  Add(interval.GetLen(), {fst.data(), fst.data() + fst.size()},
      {snd.data(), snd.data() + snd.size()});
}

std::ostream& operator<<(std::ostream& os, const MinIntervalRef& interval) {
  text::Buffer out(os);
  WriteInterval(out, interval);
  return os;
}

std::ostream& operator<<(std::ostream& os, const MinIntervalCollection& col) {
  text::Buffer out(os);
  WriteCollection(out, col);
  return os;
}

std::ostream& operator<<(std::ostream& os, const std::vector<MinIntervalCollection>& cols) {
  text::Buffer out(os);
  out << "FstFreq\tSndFreq\tLength\tFstStarts\tSndStarts\n";
  for (const MinIntervalCollection& col : cols) WriteCollection(out, col);
  return os;
}

void MinIntervalFinder::MinRarePrefix::Assign(int i, ClassMinLen entry) {
  if (mrp.empty()) mrp.resize(size);
  mrp[i] = entry;
}

void MinIntervalFinder::MinRarePrefix::Allocate() {
  if (mrp.empty()) mrp.resize(size);
}

void MinIntervalFinder::MinRarePrefix::ReleaseIfUnassigned() {
  if (std::none_of(mrp.begin(), mrp.end(), [](const ClassMinLen& e) { return e.clas != -1; })) {
    std::vector<ClassMinLen>().swap(mrp);
  }
}

MinIntervalFinder::MinIntervalFinder(int max_freq, bool force_highfreq_search, int threads,
                                     int64_t scan_chunk)
    : max_freq(max_freq),
      min_freq(1),
      force_highfreq_search(force_highfreq_search),
      threads(threads),
      scan_chunk(std::max<int64_t>(scan_chunk, 1)) {}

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
    const bool found_anchor = threads > 1
                                  ? ScanWidthInChunks(suffix_array, lcp, fst_len, w, mrp_vec)
                                  : ScanWidth(suffix_array, lcp, fst_len, w, mrp_vec);
    if (found_anchor && !force_highfreq_search) break;
  }
  return mrp_vec;
}

bool MinIntervalFinder::ScanWidth(const Array& suf_arr, const Array& lcp, int64_t fst_len,
                                  int64_t w, std::vector<MinRarePrefix>& mrp_vec) const {
  return ScanWindows(suf_arr, lcp, fst_len, w, 0, static_cast<int64_t>(suf_arr.size()), mrp_vec);
}

// The windows of one width apart in chunks of starts on the finder's threads. The groups of
// exactly w occurrences are disjoint ranges of the suffix array, so the chunks write
// different entries; only the storage of the width's records is taken beforehand, and given
// back by those that received nothing, as if their entries had been assigned one by one.
bool MinIntervalFinder::ScanWidthInChunks(const Array& suf_arr, const Array& lcp, int64_t fst_len,
                                          int64_t w, std::vector<MinRarePrefix>& mrp_vec) const {
  const int64_t n = static_cast<int64_t>(suf_arr.size());
  if (n < 2 * scan_chunk) return ScanWidth(suf_arr, lcp, fst_len, w, mrp_vec);
  const size_t first_class = static_cast<size_t>((w - 1) * (w - 2) / 2);
  for (size_t k = first_class; k < mrp_vec.size(); ++k) mrp_vec[k].Allocate();
  const size_t chunks = static_cast<size_t>((n + scan_chunk - 1) / scan_chunk);
  std::vector<char> found(chunks, 0);
  parallel::ForEachIndex(chunks, threads, [&](size_t chunk, int) {
    const int64_t begin = static_cast<int64_t>(chunk) * scan_chunk;
    found[chunk] =
        ScanWindows(suf_arr, lcp, fst_len, w, begin, std::min(n, begin + scan_chunk), mrp_vec);
  });
  for (size_t k = first_class; k < mrp_vec.size(); ++k) mrp_vec[k].ReleaseIfUnassigned();
  return std::find(found.begin(), found.end(), 1) != found.end();
}

// The windows of width 2 without the sliding minimum: the window at i shares lcp[i]
// characters, and with its left and right neighbours lcp[i - 1] and lcp[i + 1]. It is a
// group of exactly two occurrences when both are shorter, in the class (1, 1) when one
// suffix starts in each sequence; its entry is one longer than the longer neighbour's.
bool MinIntervalFinder::ScanPairs(const Array& suf_arr, const Array& lcp, int64_t fst_len,
                                  int64_t begin, int64_t end,
                                  std::vector<MinRarePrefix>& mrp_vec) const {
  const int64_t n = static_cast<int64_t>(suf_arr.size());
  end = std::min(end, n - 1);
  VERIFY(min_freq == 1 && mrp_vec[0].fst_freq == 1 && mrp_vec[0].snd_freq == 1);
  bool found_anchor = false;
  for (int64_t i = begin; i < end; ++i) {
    const int64_t cur = lcp[i];
    const int64_t prev = i > 0 ? int64_t{lcp[i - 1]} : 0;
    const int64_t next = i + 1 < n - 1 ? int64_t{lcp[i + 1]} : 0;
    if (std::max(prev, next) >= cur) continue;
    const bool left_first = int64_t{suf_arr[i]} <= fst_len;
    const bool right_first = int64_t{suf_arr[i + 1]} <= fst_len;
    if (left_first == right_first) continue;
    const MinRarePrefix::ClassMinLen entry{static_cast<int32_t>(i),
                                           static_cast<int32_t>(std::max(prev, next) + 1)};
    mrp_vec[0].Assign(suf_arr[i], entry);
    mrp_vec[0].Assign(suf_arr[i + 1], entry);
    found_anchor = true;
  }
  return found_anchor;
}

// Slides a window of `w` indices over the suffix array, from the window starting at index
// `begin` to the one before `end`, and records every group of exactly `w` occurrences of one
// substring in an admissible class; true when any was recorded.
bool MinIntervalFinder::ScanWindows(const Array& suf_arr, const Array& lcp, int64_t fst_len,
                                    int64_t w, int64_t begin, int64_t end,
                                    std::vector<MinRarePrefix>& mrp_vec) const {
  if (w == 2) return ScanPairs(suf_arr, lcp, fst_len, begin, end, mrp_vec);
  const int64_t n = static_cast<int64_t>(suf_arr.size());
  const int64_t j = std::max<int64_t>(std::min(w, n) - 1, 0);
  end = std::min(end, n - j);
  if (begin >= end) return false;
  // prev: what the window at `begin - 1` shares with its right neighbour included, the
  // window's left neighbour seen from `begin`.
  int64_t prev = 0;
  LCPInterval lcp_interval(lcp, suf_arr, fst_len, std::max<int64_t>(begin - 1, 0));
  for (int64_t step = 0; step < j; ++step) lcp_interval.ExtendRight();
  if (begin > 0) {
    lcp_interval.ExtendRight();
    prev = lcp_interval.GetMin();
    lcp_interval.TrimLeft();
  }

  bool found_anchor = false;
  for (int64_t i = begin; i < end; ++i) {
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
  std::vector<int32_t> start_of_end(static_cast<size_t>(n) + 1, -1);
  for (int st = 0; st < n; ++st) {
    if (mrp[st].IsInit()) start_of_end[st + mrp[st].len] = st;
  }
  std::vector<int32_t> survivors;
  for (int st = 0; st < n; ++st) {
    if (mrp[st].IsInit() && start_of_end[st + mrp[st].len] == st) survivors.push_back(st);
  }
  // The survivors of one group (its class, a suffix-array index below n) become one
  // segment, and the segments are ordered by their smallest start: numbered in the order in
  // which the ascending starts first meet their class. A group's entries share one length
  // (its class's), so its starts ascend with their ends, the order the segment keeps.
  std::vector<int32_t>& segment_of_class = start_of_end;
  std::fill(segment_of_class.begin(), segment_of_class.end(), -1);
  std::vector<int32_t> segment_of_survivor(survivors.size());
  std::vector<int32_t> segment_len;
  std::vector<uint32_t> segment_first;  // counts first, then where each segment's starts begin
  // The classes are suffix-array indices, scattered over the whole array for neighbouring
  // starts: loading each one's entry well ahead keeps many of those misses in flight at once.
  constexpr size_t kPrefetchAhead = 32;
  for (size_t k = 0; k < survivors.size(); ++k) {
    if (k + kPrefetchAhead < survivors.size()) {
      __builtin_prefetch(&segment_of_class[mrp[survivors[k + kPrefetchAhead]].clas], 1);
    }
    const MinRarePrefix::ClassMinLen entry = mrp[survivors[k]];
    VERIFY(entry.clas >= 0 && entry.clas < n);
    int32_t& segment = segment_of_class[entry.clas];
    if (segment == -1) {
      segment = static_cast<int32_t>(segment_len.size());
      segment_len.push_back(entry.len);
      segment_first.push_back(0);
    }
    VERIFY(segment_len[segment] == entry.len);
    segment_of_survivor[k] = segment;
    ++segment_first[segment];
  }
  uint32_t total = 0;
  for (uint32_t& first : segment_first) first = std::exchange(total, total + first);
  segment_first.push_back(total);
  // A counting sort by segment; for aligned sequences the segments of neighbouring starts
  // are neighbours too, so this pass reads and writes nearly in sequence.
  std::vector<int32_t> by_segment(survivors.size());
  {
    std::vector<uint32_t> next(segment_first.begin(), segment_first.end() - 1);
    for (size_t k = 0; k < survivors.size(); ++k) {
      by_segment[next[segment_of_survivor[k]]++] = survivors[k];
    }
  }
  col.Reserve(segment_len.size(), by_segment.size());
  for (size_t segment = 0; segment < segment_len.size(); ++segment) {
    // Starts in the first sequence end before its separator, so they come first.
    int32_t* const first = by_segment.data() + segment_first[segment];
    int32_t* const last = by_segment.data() + segment_first[segment + 1];
    int32_t* const snd = std::lower_bound(first, last, fst_len);
    for (int32_t* start = snd; start != last; ++start) *start -= fst_len + 1;
    col.Add(segment_len[segment], {first, snd}, {snd, last});
  }
}

}  // namespace corvane
