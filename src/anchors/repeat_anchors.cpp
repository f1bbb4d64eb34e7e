#include "anchors/repeat_anchors.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <tuple>
#include <utility>

#include "common/parallel.hpp"
#include "common/verify.hpp"
#include "index/suffix_array.hpp"

namespace corvane {

namespace {

// An LCP interval of ranks [left, right] and depth `depth`, with its occurrences in each
// sequence.
struct Interval {
  int64_t left;
  int64_t right;
  uint32_t depth;
  uint32_t fst;
  uint32_t snd;
};

// The common prefix length cut before the first N: an unknown base matches nothing, not even
// another N.
int64_t MatchLengthBeforeN(std::string_view text, int64_t a, int64_t b, int64_t known) {
  const int64_t len = suffix_array::CommonPrefixLength(text, a, b, known);
  // The two suffixes agree on [0, len), so the first N of one is the first N of the other.
  const void* n = std::memchr(text.data() + a + known, 'N', static_cast<size_t>(len - known));
  return n == nullptr ? len : static_cast<const char*>(n) - (text.data() + a);
}

class AnchorCollector {
 public:
  AnchorCollector(std::string_view joined, const std::vector<uint32_t>& suffix_array,
                  const std::vector<uint32_t>& lcp, std::string_view bwt, int fst_len,
                  const RepeatAnchorOptions& options)
      : joined(joined),
        suffix_array(suffix_array),
        lcp(lcp),
        bwt(bwt),
        fst_len(fst_len),
        options(options),
        has_n(joined.find('N') != std::string_view::npos) {}

  // Pairs the occurrences of a final interval, left-maximal pairs only; its depth is the
  // length every occurrence shares.
  void Emit(const Interval& interval) {
    const uint32_t depth = interval.depth;
    fst_occurrences.clear();
    snd_occurrences.clear();
    // Two occurrences make an anchor only when they share min_length letters, that is when no
    // LCP value between their ranks is shorter. Where the interval itself is shallower, its
    // ranks are cut into groups at each such value, and only pairs within a group are made
    // (PairWithinGroups).
    const bool grouped = static_cast<int64_t>(depth) < options.min_length &&
                         interval.right - interval.left < kMaxGroups;
    uint32_t group = 0;
    // The character before each occurrence comes from the transform, in suffix-array order,
    // rather than from the text at random for every pair it takes part in.
    for (int64_t r = interval.left; r <= interval.right; ++r) {
      if (grouped && r > interval.left && static_cast<int64_t>(lcp[r - 1]) < options.min_length) {
        ++group;
      }
      const int64_t position = suffix_array[r];
      if (position < fst_len) {
        fst_occurrences.push_back(
            {static_cast<int32_t>(position), position > 0 ? bwt[r] : kFirstStart, group});
      } else if (position > fst_len) {
        const int64_t start = position - fst_len - 1;
        snd_occurrences.push_back(
            {static_cast<int32_t>(start), start > 0 ? bwt[r] : kSecondStart, group});
      }
    }
    if (grouped) {
      PairWithinGroups(depth);
      return;
    }
    const auto by_start = [](const Occurrence& x, const Occurrence& y) {
      return x.start < y.start;
    };
    std::sort(fst_occurrences.begin(), fst_occurrences.end(), by_start);
    std::sort(snd_occurrences.begin(), snd_occurrences.end(), by_start);
    const int64_t f = static_cast<int64_t>(fst_occurrences.size());
    const int64_t s = static_cast<int64_t>(snd_occurrences.size());
    // The copies of an array are mostly preceded by the same character, and a pair that
    // extends to the left is no anchor: the window's occurrences are passed over a run of
    // equal characters at a time (never a run of N, which agrees with nothing).
    snd_run_ends.resize(static_cast<size_t>(s));
    for (int64_t b = s - 1; b >= 0; --b) {
      const bool run_goes_on =
          b + 1 < s && snd_occurrences[b + 1].before == snd_occurrences[b].before;
      snd_run_ends[b] = run_goes_on ? snd_run_ends[b + 1] : static_cast<int32_t>(b + 1);
    }
    for (int64_t a = 0; a < f; ++a) {
      const Occurrence& fst = fst_occurrences[a];
      const auto [low, high] = RanksPairedWith(a, f, s);
      for (int64_t b = low; b <= high;) {
        const Occurrence& snd = snd_occurrences[b];
        if (ExtendsLeft(fst, snd)) {
          b = snd_run_ends[b];
          continue;
        }
        Pair(fst, snd, f, s, depth);
        ++b;
      }
    }
  }

  std::vector<MinFreqInterval> anchors;

 private:
  // An occurrence's start in its sequence, the character before it there (at the start of a
  // sequence a mark of its own, which agrees with nothing) and its group of ranks; eight bytes.
  struct Occurrence {
    int32_t start;
    char before;
    uint32_t group : 24;
  };
  // Intervals of more ranks than groups can number are paired without groups.
  static constexpr uint32_t kMaxGroups = uint32_t{1} << 24;
  static constexpr char kFirstStart = '\1';
  static constexpr char kSecondStart = '\2';

  // The ranks b of s paired with rank a of f: rank a of f corresponds to rank a (or
  // a + (s - f)) of s when copies were only added.
  std::pair<int64_t, int64_t> RanksPairedWith(int64_t a, int64_t f, int64_t s) const {
    const int64_t window = options.rank_window;
    return {std::max<int64_t>(0, a - window + std::min<int64_t>(0, s - f)),
            std::min<int64_t>(s - 1, a + window + std::max<int64_t>(0, s - f))};
  }

  // An occurrence's rank by start among `occurrences`.
  static int64_t RankOf(const std::vector<Occurrence>& occurrences, int32_t start) {
    int64_t rank = 0;
    for (const Occurrence& other : occurrences) rank += other.start < start ? 1 : 0;
    return rank;
  }

  // The pairs of a grouped interval, group by group, as the window pairs its ranks: both
  // lists are in suffix-array order, so a group is a run of each, and only the groups that
  // occur in both sequences are paired (most are single occurrences), their occurrences'
  // ranks by start counted, the lists left unsorted.
  void PairWithinGroups(uint32_t depth) {
    const auto f = static_cast<int64_t>(fst_occurrences.size());
    const auto s = static_cast<int64_t>(snd_occurrences.size());
    const auto run_end = [](const std::vector<Occurrence>& list, size_t from) {
      size_t end = from;
      while (end < list.size() && list[end].group == list[from].group) ++end;
      return end;
    };
    size_t x = 0;
    size_t y = 0;
    while (x < fst_occurrences.size() && y < snd_occurrences.size()) {
      const uint32_t fst_group = fst_occurrences[x].group;
      const uint32_t snd_group = snd_occurrences[y].group;
      if (fst_group < snd_group) {
        x = run_end(fst_occurrences, x);
        continue;
      }
      if (snd_group < fst_group) {
        y = run_end(snd_occurrences, y);
        continue;
      }
      const size_t x_end = run_end(fst_occurrences, x);
      const size_t y_end = run_end(snd_occurrences, y);
      snd_ranks.clear();
      for (size_t k = y; k < y_end; ++k) {
        snd_ranks.push_back(RankOf(snd_occurrences, snd_occurrences[k].start));
      }
      for (size_t i = x; i < x_end; ++i) {
        const auto [low, high] =
            RanksPairedWith(RankOf(fst_occurrences, fst_occurrences[i].start), f, s);
        for (size_t k = y; k < y_end; ++k) {
          const int64_t b = snd_ranks[k - y];
          if (b >= low && b <= high && !ExtendsLeft(fst_occurrences[i], snd_occurrences[k])) {
            Pair(fst_occurrences[i], snd_occurrences[k], f, s, depth);
          }
        }
      }
      x = x_end;
      y = y_end;
    }
  }

  // A pair whose previous characters agree lies inside a longer match starting earlier. Two
  // N agree on nothing, so a pair after them is left-maximal.
  static bool ExtendsLeft(const Occurrence& fst, const Occurrence& snd) {
    return fst.before == snd.before && fst.before != 'N';
  }

  // Records the anchor of a left-maximal pair, if it is long enough.
  void Pair(const Occurrence& fst, const Occurrence& snd, int64_t f, int64_t s, uint32_t depth) {
    const int64_t a = fst.start;
    const int64_t b = int64_t{fst_len} + 1 + snd.start;
    const int64_t length = has_n ? MatchLengthBeforeN(joined, a, b, depth)
                                 : suffix_array::CommonPrefixLength(joined, a, b, depth);
    VERIFY(length >= depth);
    if (length < options.min_length) return;
    anchors.emplace_back(static_cast<int>(length), static_cast<int>(f), static_cast<int>(s),
                         fst.start, snd.start);
  }

  std::string_view joined;
  const std::vector<uint32_t>& suffix_array;
  const std::vector<uint32_t>& lcp;
  std::string_view bwt;
  const int fst_len;
  const RepeatAnchorOptions& options;
  const bool has_n;  // whether matches must stop at an N
  std::vector<Occurrence> fst_occurrences;
  std::vector<Occurrence> snd_occurrences;
  std::vector<int64_t> snd_ranks;  // of one group's second-sequence occurrences
  // For each second-sequence occurrence, by start, the end of the run of occurrences
  // preceded by the same character that it begins or continues.
  std::vector<int32_t> snd_run_ends;
};

// The suffix structures the search reads, and which sequence a rank's suffix starts in.
struct IntervalIndex {
  const std::vector<uint32_t>& suffix_array;
  const std::vector<uint32_t>& lcp;
  std::string_view bwt;
  int64_t fst_len;

  int64_t Size() const { return static_cast<int64_t>(suffix_array.size()); }
  bool InFirst(int64_t rank) const { return suffix_array[rank] < fst_len; }
  // The separator and the final character start no suffix of either sequence.
  bool InSecond(int64_t rank) const {
    return suffix_array[rank] > fst_len && suffix_array[rank] < Size() - 1;
  }
  // Whether the suffixes of ranks b - 1 and b are preceded by different characters, or one of
  // them by an N, which agrees with nothing: only an interval holding such a pair of ranks
  // has occurrences that are not all preceded by the same base.
  bool ChangesBefore(int64_t b) const {
    return bwt[b - 1] != bwt[b] || bwt[b] == 'N' || bwt[b - 1] == 'N';
  }
};

// Finds, for two neighbouring ranks b - 1 and b, the largest LCP interval holding both whose
// segment occurs at most max_count times in each sequence, if there is one but the root
// (which is no segment). It climbs from the deepest interval holding both, each widened
// over the LCP values at least its depth, to the first over-full one, which it leaves once
// either sequence passes max_count. That over-full interval is remembered: a later climb
// between ranks counted in it reaches it, or an ancestor, at its depth, and stops there.
class NotOverFullSearch {
 public:
  NotOverFullSearch(const IntervalIndex& index, int max_count)
      : index_(index), bound_(static_cast<uint32_t>(max_count)) {}

  /// Sets `found` to that interval around ranks b - 1 and b (0 < b < n); false when the
  /// deepest interval holding both is over-full or the root.
  bool Largest(int64_t b, Interval& found) {
    const int64_t n = index_.Size();
    Interval current{b - 1, b, index_.lcp[b - 1], 0, 0};
    const auto count = [&](int64_t r) {
      current.fst += index_.InFirst(r) ? 1 : 0;
      current.snd += index_.InSecond(r) ? 1 : 0;
      return current.fst <= bound_ && current.snd <= bound_;
    };
    const bool among_over_full = b - 1 >= over_full_left_ && b <= over_full_right_;
    bool within = count(b - 1) && count(b);
    bool any = false;
    // Depth 0 is the root.
    while (within && current.depth > 0) {
      if (among_over_full && current.depth <= over_full_depth_) return any;
      // The right side first: the next changes lie there, in the over-full interval this may
      // end in.
      while (within && current.right + 1 < n && index_.lcp[current.right] >= current.depth) {
        within = count(++current.right);
      }
      while (within && current.left > 0 && index_.lcp[current.left - 1] >= current.depth) {
        within = count(--current.left);
      }
      if (!within) break;
      found = current;
      any = true;
      const uint32_t left_depth = current.left > 0 ? index_.lcp[current.left - 1] : 0;
      const uint32_t right_depth = current.right + 1 < n ? index_.lcp[current.right] : 0;
      current.depth = std::max(left_depth, right_depth);
    }
    if (!within) {
      over_full_depth_ = current.depth;
      over_full_left_ = current.left;
      over_full_right_ = current.right;
    }
    return any;
  }

 private:
  const IntervalIndex& index_;
  const uint32_t bound_;
  // The last over-full interval met: its depth and the ranks of it that were counted.
  uint32_t over_full_depth_ = 0;
  int64_t over_full_left_ = 0;
  int64_t over_full_right_ = -1;
};

// Calls final(interval) for every final interval, an admissible one whose parent is
// over-full or the root, that holds a change of the preceding character whose first such
// change lies in [begin, end); every other final interval has all its occurrences preceded by
// one base and so no anchor. An ancestor of an admissible interval occurs in both sequences,
// so the largest interval that is not over-full around a change is either that final
// interval or occurs in one sequence only, as then do all intervals inside it: a change
// inside the last one found needs no search of its own.
template <class Final>
void FinalIntervalsWithChanges(const IntervalIndex& index, int64_t begin, int64_t end,
                               int max_count, Final final) {
  NotOverFullSearch search(index, max_count);
  int64_t searched_up_to = 0;  // changes at ranks up to this lie in the last interval found
  for (int64_t b = std::max<int64_t>(begin, 1); b < end; ++b) {
    if (b <= searched_up_to || !index.ChangesBefore(b)) continue;
    Interval interval{};
    if (!search.Largest(b, interval)) continue;
    searched_up_to = interval.right;
    if (interval.fst == 0 || interval.snd == 0) continue;
    // An interval reaching back before `begin` is the range's before it if it holds a change
    // there.
    bool earlier_change = false;
    for (int64_t c = interval.left + 1; c < begin && !earlier_change; ++c) {
      earlier_change = index.ChangesBefore(c);
    }
    if (earlier_change) continue;
    final(interval);
  }
}

// Ranks of the suffix array per repeat-aware anchor, at the densest measured.
constexpr int64_t kRanksPerAnchor = 12;

// A function object rather than a function, so that the sorts inline it.
constexpr auto InAnchorOrder = [](const MinFreqInterval& a, const MinFreqInterval& b) {
  return std::tie(a.fst_coord, a.snd_coord, a.len, a.fst_freq, a.snd_freq) <
         std::tie(b.fst_coord, b.snd_coord, b.len, b.fst_freq, b.snd_freq);
};

// The anchors of all parts in anchor order: each part sorted on its own thread, then merged
// pairwise, the merges of one round side by side.
std::vector<MinFreqInterval> SortedUnion(std::vector<std::vector<MinFreqInterval>>& parts,
                                         int threads) {
  parallel::ForEachIndex(parts.size(), threads, [&parts](size_t k, int) {
    std::sort(parts[k].begin(), parts[k].end(), InAnchorOrder);
  });
  while (parts.size() > 1) {
    std::vector<std::vector<MinFreqInterval>> merged((parts.size() + 1) / 2);
    parallel::ForEachIndex(merged.size(), threads, [&parts, &merged](size_t k, int) {
      if (2 * k + 1 == parts.size()) {
        merged[k] = std::move(parts[2 * k]);
        return;
      }
      const std::vector<MinFreqInterval>& a = parts[2 * k];
      const std::vector<MinFreqInterval>& b = parts[2 * k + 1];
      merged[k].reserve(a.size() + b.size());
      std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(merged[k]),
                 InAnchorOrder);
    });
    parts.swap(merged);
  }
  return parts.empty() ? std::vector<MinFreqInterval>{} : std::move(parts[0]);
}

}  // namespace

std::vector<MinFreqInterval> RepeatAnchors(std::string_view joined,
                                           const std::vector<uint32_t>& suffix_array,
                                           const std::vector<uint32_t>& lcp, std::string_view bwt,
                                           int fst_len, const RepeatAnchorOptions& options,
                                           int threads) {
  const int64_t n = static_cast<int64_t>(suffix_array.size());
  VERIFY(bwt.size() == suffix_array.size());
  if (n == 0 || options.max_count < 1) return {};
  const IntervalIndex index{suffix_array, lcp, bwt, fst_len};
  // On several threads the ranks are cut into ranges, the final intervals of each searched
  // and paired by one thread; the sort at the end makes the anchors the same however they
  // are cut and shared.
  const int64_t chunk = threads > 1 ? std::max(options.ranks_per_range, 1) : n;
  const auto ranges = static_cast<size_t>((n + chunk - 1) / chunk);
  const int workers = std::max(1, std::min(threads, static_cast<int>(ranges)));
  std::vector<AnchorCollector> collectors;
  collectors.reserve(static_cast<size_t>(workers));
  // On several threads each worker's anchors get room for twice its share (the ranges are
  // shared unevenly) of about one anchor per 12 ranks (the most measured, at 30 Mb, is one
  // per 12.5), set aside by this thread: grown by the workers instead, the memory each doubling
  // leaves would stay in their own allocator arenas, 40 MB at 10 Mb on eight threads. Room not
  // filled is never touched and takes no memory.
  const auto room = workers > 1 ? static_cast<size_t>(2 * n / kRanksPerAnchor / workers) : 0;
  for (int worker = 0; worker < workers; ++worker) {
    collectors.emplace_back(joined, suffix_array, lcp, bwt, fst_len, options);
    collectors.back().anchors.reserve(room);
  }
  parallel::ForEachIndex(ranges, workers, [&](size_t k, int worker) {
    AnchorCollector& collector = collectors[worker];
    const int64_t begin = static_cast<int64_t>(k) * chunk;
    FinalIntervalsWithChanges(index, begin, std::min(n, begin + chunk), options.max_count,
                              [&collector](const Interval& interval) { collector.Emit(interval); });
  });
  std::vector<std::vector<MinFreqInterval>> parts;
  parts.reserve(collectors.size());
  for (AnchorCollector& collector : collectors) parts.push_back(std::move(collector.anchors));
  std::vector<MinFreqInterval> anchors = SortedUnion(parts, workers);
  return anchors;
}

}  // namespace corvane
