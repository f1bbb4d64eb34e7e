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

// One open LCP interval during the bottom-up traversal: its depth (common prefix length),
// first suffix-array rank, occurrences in each sequence so far, and the index of the first
// pending candidate found inside it.
struct Frame {
  uint32_t depth;
  uint32_t left;
  uint32_t fst;
  uint32_t snd;
  size_t candidates_begin;
};

// A topmost interval of ranks [left, right] whose segment occurs fst and snd times.
struct Candidate {
  uint32_t left;
  uint32_t right;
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

  // Pairs the occurrences of the interval, left-maximal pairs only; `depth` is the length
  // every occurrence shares.
  void Emit(const Candidate& candidate, uint32_t depth) {
    if (AllPrecededByOneBase(candidate)) return;
    fst_occurrences.clear();
    snd_occurrences.clear();
    // Two occurrences make an anchor only when they share min_length letters, that is when no
    // LCP value between their ranks is shorter. Where the interval itself is shallower, its
    // ranks are cut into groups at each such value, and only pairs within a group are made
    // (PairWithinGroups).
    const bool grouped = static_cast<int64_t>(depth) < options.min_length &&
                         candidate.right - candidate.left < kMaxGroups;
    uint32_t group = 0;
    // The character before each occurrence comes from the transform, in suffix-array order,
    // rather than from the text at random for every pair it takes part in.
    for (uint32_t r = candidate.left; r <= candidate.right; ++r) {
      if (grouped && r > candidate.left && static_cast<int64_t>(lcp[r - 1]) < options.min_length) {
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

  // Whether every occurrence of the interval is preceded by the same base. Then each pair
  // extends to the left and none is an anchor: in an array that is most segments, and the
  // transform, contiguous over the interval's ranks, shows it before anything is collected.
  // The marks of either sequence's start ('\0' and '$' in the transform) are unique, so in
  // an interval of two or more ranks only a base or N can be shared, and N agrees with nothing.
  bool AllPrecededByOneBase(const Candidate& candidate) const {
    const char shared = bwt[candidate.left];
    if (shared == 'N') return false;
    for (uint32_t r = candidate.left + 1; r <= candidate.right; ++r) {
      if (bwt[r] != shared) return false;
    }
    return true;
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
          if (b >= low && b <= high) Pair(fst_occurrences[i], snd_occurrences[k], f, s, depth);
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

  void Pair(const Occurrence& fst, const Occurrence& snd, int64_t f, int64_t s, uint32_t depth) {
    if (ExtendsLeft(fst, snd)) return;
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

bool Admissible(uint32_t fst, uint32_t snd, int max_count) {
  return fst >= 1 && snd >= 1 && fst <= static_cast<uint32_t>(max_count) &&
         snd <= static_cast<uint32_t>(max_count);
}

bool OverFull(uint32_t fst, uint32_t snd, int max_count) {
  return std::max(fst, snd) > static_cast<uint32_t>(max_count);
}

// The suffix structures the traversal reads, and which sequence a rank's suffix starts in.
struct IntervalIndex {
  const std::vector<uint32_t>& suffix_array;
  const std::vector<uint32_t>& lcp;
  int64_t fst_len;

  int64_t Size() const { return static_cast<int64_t>(suffix_array.size()); }
  bool InFirst(int64_t rank) const { return suffix_array[rank] < fst_len; }
  // The separator and the final character start no suffix of either sequence.
  bool InSecond(int64_t rank) const {
    return suffix_array[rank] > fst_len && suffix_array[rank] < Size() - 1;
  }
};

// A range of ranks [begin, end) of a traversal cut into ranges: the intervals holding the ranks
// begin - 1 and begin are those of depth up to `left_depth`, those holding end - 1 and end of
// depth up to `right_depth` (-1 where the range starts or ends the array). CutRanks makes all
// of them over-full but the root, which is no segment: none of them is a candidate.
struct RankRange {
  int64_t begin;
  int64_t end;
  int64_t left_depth;
  int64_t right_depth;
};

// The bottom-up traversal of the LCP intervals over one range: calls final(candidate, depth)
// for every final interval that lies in it.
template <class Final>
void TraverseIntervals(const IntervalIndex& index, const RankRange& range, int max_count,
                       Final final) {
  // Candidates wait until an enclosing interval shows whether it supersedes them: an
  // admissible parent replaces its descendants, an over-full one makes them final.
  std::vector<Candidate> candidates;
  std::vector<uint32_t> candidate_depths;
  const auto emit_from = [&](size_t begin) {
    for (size_t k = begin; k < candidates.size(); ++k) final(candidates[k], candidate_depths[k]);
    candidates.resize(begin);
    candidate_depths.resize(begin);
  };
  // The bottom frame stands for the intervals reaching out of the range and for the root,
  // which is no segment: it is never closed, and what is pending under it at the end is final.
  std::vector<Frame> stack;
  stack.push_back({0, static_cast<uint32_t>(range.begin), 0, 0, 0});
  for (int64_t r = range.begin; r < range.end; ++r) {
    uint32_t carry_fst = index.InFirst(r) ? 1 : 0;
    uint32_t carry_snd = index.InSecond(r) ? 1 : 0;
    size_t carry_begin = candidates.size();
    uint32_t left = static_cast<uint32_t>(r);
    const bool last = r + 1 == range.end;
    const uint32_t depth = last ? 0 : index.lcp[r];
    while (stack.back().depth > depth) {
      Frame top = stack.back();
      stack.pop_back();
      top.fst += carry_fst;
      top.snd += carry_snd;
      // An interval reaching out of the range is over-full however little of it lies inside.
      const bool reaches_out = (top.left == range.begin && top.depth <= range.left_depth) ||
                               (last && top.depth <= range.right_depth);
      if (!reaches_out && Admissible(top.fst, top.snd, max_count)) {
        candidates.resize(top.candidates_begin);
        candidate_depths.resize(top.candidates_begin);
        candidates.push_back({top.left, static_cast<uint32_t>(r), top.fst, top.snd});
        candidate_depths.push_back(top.depth);
      } else if (reaches_out || OverFull(top.fst, top.snd, max_count)) {
        emit_from(top.candidates_begin);
      }
      carry_fst = top.fst;
      carry_snd = top.snd;
      carry_begin = top.candidates_begin;
      left = top.left;
    }
    if (stack.back().depth < depth) {
      stack.push_back({depth, left, carry_fst, carry_snd, carry_begin});
    } else {
      stack.back().fst += carry_fst;
      stack.back().snd += carry_snd;
    }
  }
  emit_from(0);
}

// Whether every LCP interval holding the ranks b - 1 and b, but the root, is over-full. They
// are nested, so
// the deepest, of depth lcp[b - 1], decides; its occurrences are counted outward from b until
// one sequence has more than max_count, which takes at most 2 max_count + 3 ranks when it is.
bool OverFullAcross(const IntervalIndex& index, int64_t b, int max_count) {
  const uint32_t depth = index.lcp[b - 1];
  // Only the root holds ranks on both sides of a depth of 0, and it is no segment.
  if (depth == 0) return true;
  uint32_t fst = 0;
  uint32_t snd = 0;
  const auto count = [&](int64_t r) {
    fst += index.InFirst(r) ? 1 : 0;
    snd += index.InSecond(r) ? 1 : 0;
    return OverFull(fst, snd, max_count);
  };
  if (count(b - 1) || count(b)) return true;
  for (int64_t l = b - 1; l > 0 && index.lcp[l - 1] >= depth;) {
    if (count(--l)) return true;
  }
  for (int64_t r = b; r + 1 < index.Size() && index.lcp[r] >= depth;) {
    if (count(++r)) return true;
  }
  return false;
}

// Cuts [0, n) into ranges of about `chunk` ranks at which the traversal may stop and start
// again: each cut at the rank of least LCP value in a short window, where OverFullAcross
// holds; a window where it does not is passed over for the next.
std::vector<RankRange> CutRanks(const IntervalIndex& index, int max_count, int64_t chunk) {
  const int64_t n = index.Size();
  const int64_t window = std::clamp<int64_t>(chunk / 4, 1, 4096);
  std::vector<RankRange> ranges;
  int64_t begin = 0;
  int64_t left_depth = -1;
  for (int64_t from = chunk; from < n - 1;) {
    const int64_t to = std::min(from + window, n - 1);
    int64_t cut = from;
    for (int64_t b = from + 1; b <= to; ++b) {
      if (index.lcp[b - 1] < index.lcp[cut - 1]) cut = b;
    }
    if (!OverFullAcross(index, cut, max_count)) {
      from = to + 1;
      continue;
    }
    const int64_t depth = index.lcp[cut - 1];
    ranges.push_back({begin, cut, left_depth, depth});
    begin = cut;
    left_depth = depth;
    from = cut + chunk;
  }
  ranges.push_back({begin, n, left_depth, -1});
  return ranges;
}

bool InAnchorOrder(const MinFreqInterval& a, const MinFreqInterval& b) {
  return std::tie(a.fst_coord, a.snd_coord, a.len, a.fst_freq, a.snd_freq) <
         std::tie(b.fst_coord, b.snd_coord, b.len, b.fst_freq, b.snd_freq);
}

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
  const IntervalIndex index{suffix_array, lcp, fst_len};
  // On several threads the ranks are cut into ranges, each traversed and its final intervals
  // paired by one thread; the sort at the end makes the anchors the same however they are
  // cut and shared.
  const std::vector<RankRange> ranges =
      threads > 1 ? CutRanks(index, options.max_count, std::max(options.traversal_chunk, 1))
                  : std::vector<RankRange>{{0, n, -1, -1}};
  const int workers = std::max(1, std::min(threads, static_cast<int>(ranges.size())));
  std::vector<AnchorCollector> collectors;
  collectors.reserve(static_cast<size_t>(workers));
  for (int worker = 0; worker < workers; ++worker) {
    collectors.emplace_back(joined, suffix_array, lcp, bwt, fst_len, options);
  }
  parallel::ForEachIndex(ranges.size(), workers, [&](size_t k, int worker) {
    AnchorCollector& collector = collectors[worker];
    TraverseIntervals(index, ranges[k], options.max_count,
                      [&collector](const Candidate& candidate, uint32_t depth) {
                        collector.Emit(candidate, depth);
                      });
  });
  std::vector<std::vector<MinFreqInterval>> parts;
  parts.reserve(collectors.size());
  for (AnchorCollector& collector : collectors) parts.push_back(std::move(collector.anchors));
  std::vector<MinFreqInterval> anchors = SortedUnion(parts, workers);
  return anchors;
}

}  // namespace corvane
