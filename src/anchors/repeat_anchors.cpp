#include "anchors/repeat_anchors.hpp"

#include <algorithm>
#include <cstring>
#include <future>
#include <mutex>
#include <tuple>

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
  AnchorCollector(std::string_view joined, const std::vector<uint32_t>& suffix_array, int fst_len,
                  const RepeatAnchorOptions& options)
      : joined(joined),
        suffix_array(suffix_array),
        fst_len(fst_len),
        options(options),
        has_n(joined.find('N') != std::string_view::npos) {}

  // Pairs the occurrences of the interval, left-maximal pairs only; `depth` is the length
  // every occurrence shares.
  void Emit(const Candidate& candidate, uint32_t depth) {
    fst_occurrences.clear();
    snd_occurrences.clear();
    // The character before each occurrence is read once here, in suffix-array order and
    // asked for a few ranks ahead, rather than at random for every pair it takes part in.
    const uint32_t ranks = static_cast<uint32_t>(suffix_array.size());
    for (uint32_t r = candidate.left; r <= candidate.right; ++r) {
      if (r + kPrefetchRanks < ranks) {
        __builtin_prefetch(joined.data() + suffix_array[r + kPrefetchRanks]);
      }
      const int64_t position = suffix_array[r];
      if (position < fst_len) {
        fst_occurrences.push_back(
            {static_cast<int32_t>(position), position > 0 ? joined[position - 1] : kFirstStart});
      } else if (position > fst_len) {
        const int64_t start = position - fst_len - 1;
        snd_occurrences.push_back(
            {static_cast<int32_t>(start), start > 0 ? joined[position - 1] : kSecondStart});
      }
    }
    const auto by_start = [](const Occurrence& x, const Occurrence& y) {
      return x.start < y.start;
    };
    std::sort(fst_occurrences.begin(), fst_occurrences.end(), by_start);
    std::sort(snd_occurrences.begin(), snd_occurrences.end(), by_start);
    const int64_t f = static_cast<int64_t>(fst_occurrences.size());
    const int64_t s = static_cast<int64_t>(snd_occurrences.size());
    const int64_t window = options.rank_window;
    for (int64_t a = 0; a < f; ++a) {
      // Rank a of f corresponds to rank a (or a + (s - f)) of s when copies were only added.
      const int64_t low = std::max<int64_t>(0, a - window + std::min<int64_t>(0, s - f));
      const int64_t high = std::min<int64_t>(s - 1, a + window + std::max<int64_t>(0, s - f));
      for (int64_t b = low; b <= high; ++b) {
        Pair(fst_occurrences[a], snd_occurrences[b], f, s, depth);
      }
    }
  }

  std::vector<MinFreqInterval> anchors;

 private:
  // An occurrence's start in its sequence and the character before it there; at the start
  // of a sequence a mark of its own, which agrees with nothing.
  struct Occurrence {
    int32_t start;
    char before;
  };
  static constexpr char kFirstStart = '\1';
  static constexpr char kSecondStart = '\2';
  static constexpr uint32_t kPrefetchRanks = 16;

  void Pair(const Occurrence& fst, const Occurrence& snd, int64_t f, int64_t s, uint32_t depth) {
    // A pair whose previous characters agree lies inside a longer match starting earlier.
    // Two N agree on nothing, so a pair after them is left-maximal.
    if (fst.before == snd.before && fst.before != 'N') return;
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
  const int fst_len;
  const RepeatAnchorOptions& options;
  const bool has_n;  // whether matches must stop at an N
  std::vector<Occurrence> fst_occurrences;
  std::vector<Occurrence> snd_occurrences;
};

bool Admissible(uint32_t fst, uint32_t snd, int max_count) {
  return fst >= 1 && snd >= 1 && fst <= static_cast<uint32_t>(max_count) &&
         snd <= static_cast<uint32_t>(max_count);
}

}  // namespace

std::vector<MinFreqInterval> RepeatAnchors(std::string_view joined,
                                           const std::vector<uint32_t>& suffix_array,
                                           const std::vector<uint32_t>& lcp, int fst_len,
                                           const RepeatAnchorOptions& options, int threads) {
  const int64_t n = static_cast<int64_t>(suffix_array.size());
  if (n == 0 || options.max_count < 1) return {};

  // Candidates wait until an enclosing interval shows whether it supersedes them: an
  // admissible parent replaces its descendants, an inadmissible one makes them final.
  std::vector<Candidate> candidates;
  std::vector<uint32_t> candidate_depths;
  // Pairing the occurrences of final intervals reads the text at random: they are gathered
  // in batches and paired in chunks shared among the threads, each chunk appended to the
  // anchors as a whole; the sort at the end makes the result the same for any number of
  // threads. On several threads the traversal goes on while the other threads pair the
  // batch before, one batch in flight at a time.
  const size_t batch = static_cast<size_t>(std::max(options.pairing_batch, 1));
  constexpr size_t kChunk = 2048;
  const int pairers = std::max(1, threads - 1);
  std::vector<AnchorCollector> collectors;
  collectors.reserve(static_cast<size_t>(pairers));
  for (int worker = 0; worker < pairers; ++worker) {
    collectors.emplace_back(joined, suffix_array, fst_len, options);
  }
  std::vector<MinFreqInterval> anchors;
  std::mutex anchors_mutex;
  std::vector<Candidate> finals;
  std::vector<uint32_t> final_depths;
  std::vector<Candidate> pairing_finals;
  std::vector<uint32_t> pairing_depths;
  const auto pair_batch = [&] {
    const size_t chunks = (pairing_finals.size() + kChunk - 1) / kChunk;
    parallel::ForEachIndex(chunks, pairers, [&](size_t chunk, int worker) {
      AnchorCollector& collector = collectors[worker];
      collector.anchors.clear();
      const size_t end = std::min(pairing_finals.size(), (chunk + 1) * kChunk);
      for (size_t k = chunk * kChunk; k < end; ++k) {
        collector.Emit(pairing_finals[k], pairing_depths[k]);
      }
      const std::lock_guard<std::mutex> lock(anchors_mutex);
      anchors.insert(anchors.end(), collector.anchors.begin(), collector.anchors.end());
    });
  };
  std::future<void> pairing;
  const auto pair_finals = [&] {
    if (pairing.valid()) pairing.get();
    pairing_finals.swap(finals);
    pairing_depths.swap(final_depths);
    finals.clear();
    final_depths.clear();
    if (threads > 1) {
      pairing = std::async(std::launch::async, pair_batch);
    } else {
      pair_batch();
    }
  };
  const auto emit_from = [&](size_t begin) {
    finals.insert(finals.end(), candidates.begin() + static_cast<std::ptrdiff_t>(begin),
                  candidates.end());
    final_depths.insert(final_depths.end(),
                        candidate_depths.begin() + static_cast<std::ptrdiff_t>(begin),
                        candidate_depths.end());
    candidates.resize(begin);
    candidate_depths.resize(begin);
    if (finals.size() >= batch) pair_finals();
  };

  std::vector<Frame> stack;
  stack.push_back({0, 0, 0, 0, 0});
  for (int64_t r = 0; r < n; ++r) {
    const int64_t position = suffix_array[r];
    uint32_t carry_fst = position < fst_len ? 1 : 0;
    uint32_t carry_snd = position > fst_len && position < n - 1 ? 1 : 0;
    size_t carry_begin = candidates.size();
    uint32_t left = static_cast<uint32_t>(r);
    const uint32_t depth = r + 1 < n ? lcp[r] : 0;
    while (stack.back().depth > depth) {
      Frame top = stack.back();
      stack.pop_back();
      top.fst += carry_fst;
      top.snd += carry_snd;
      if (Admissible(top.fst, top.snd, options.max_count)) {
        candidates.resize(top.candidates_begin);
        candidate_depths.resize(top.candidates_begin);
        candidates.push_back({top.left, static_cast<uint32_t>(r), top.fst, top.snd});
        candidate_depths.push_back(top.depth);
      } else if (std::max(top.fst, top.snd) > static_cast<uint32_t>(options.max_count)) {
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
  pair_finals();
  if (pairing.valid()) pairing.get();

  const auto key = [](const MinFreqInterval& a) {
    return std::tie(a.fst_coord, a.snd_coord, a.len, a.fst_freq, a.snd_freq);
  };
  std::sort(anchors.begin(), anchors.end(),
            [&key](const MinFreqInterval& a, const MinFreqInterval& b) { return key(a) < key(b); });
  return anchors;
}

}  // namespace corvane
