#include "index/suffix_array.hpp"

#include "common/parallel.hpp"

namespace suffix_array {

namespace {

// How many entries ahead the passes over the suffix array fetch what they will read.
constexpr int64_t kLcpPrefetch = 32;

uint32_t CharacterCode(std::string_view text, int64_t i) {
  return static_cast<unsigned char>(text[i]);
}

// Counting sort by the first character; returns the number of distinct characters.
uint32_t SortByCharacter(std::string_view text, uint32_t alphabet, std::vector<uint32_t>& cnt,
                         std::vector<uint32_t>& arr, std::vector<uint32_t>& classes) {
  const int64_t n = static_cast<int64_t>(arr.size());
  for (int64_t i = 0; i < n; ++i) ++cnt[CharacterCode(text, i)];
  for (uint32_t x = 1; x < alphabet; ++x) cnt[x] += cnt[x - 1];
  // Within one character the larger positions come first; the passes re-sort them.
  for (int64_t i = 0; i < n; ++i) arr[--cnt[CharacterCode(text, i)]] = static_cast<uint32_t>(i);
  uint32_t cl = 0;
  classes[arr[0]] = 0;
  for (int64_t r = 1; r < n; ++r) {
    if (CharacterCode(text, arr[r]) != CharacterCode(text, arr[r - 1])) ++cl;
    classes[arr[r]] = cl;
  }
  return cl + 1;
}

// The current order shifted left by `k` is the order of the cyclic shifts by their second
// half of length k.
void ShiftBySecondHalf(const std::vector<uint32_t>& arr, int64_t k, std::vector<uint32_t>& arr2) {
  const int64_t n = static_cast<int64_t>(arr.size());
  for (int64_t r = 0; r < n; ++r) arr2[r] = static_cast<uint32_t>((arr[r] - k + n) % n);
}

// Stable counting sort of `arr2` by the class of the first half, into `arr`.
void SortByFirstHalf(const std::vector<uint32_t>& arr2, const std::vector<uint32_t>& classes,
                     uint32_t class_count, std::vector<uint32_t>& cnt, std::vector<uint32_t>& arr) {
  const int64_t n = static_cast<int64_t>(arr.size());
  std::fill(cnt.begin(), cnt.begin() + class_count, 0);
  for (int64_t r = 0; r < n; ++r) ++cnt[classes[arr2[r]]];
  for (uint32_t x = 1; x < class_count; ++x) cnt[x] += cnt[x - 1];
  for (int64_t r = n - 1; r >= 0; --r) arr[--cnt[classes[arr2[r]]]] = arr2[r];
}

// Classes of the windows of length 2k from those of length k; returns their number.
uint32_t Reclassify(const std::vector<uint32_t>& arr, const std::vector<uint32_t>& classes,
                    int64_t k, std::vector<uint32_t>& classes2) {
  const int64_t n = static_cast<int64_t>(arr.size());
  uint32_t cl = 0;
  classes2[arr[0]] = 0;
  for (int64_t r = 1; r < n; ++r) {
    // Two equal windows of length k cannot hold the unique last character, so both
    // second halves start inside the text.
    if (classes[arr[r]] != classes[arr[r - 1]] || classes[arr[r] + k] != classes[arr[r - 1] + k]) {
      ++cl;
    }
    classes2[arr[r]] = cl;
  }
  return cl + 1;
}

// Runs work(begin, end) over [0, n) in chunks of kLcpChunk, on `threads` threads.
constexpr int64_t kLcpChunk = int64_t{1} << 20;

template <class Work>
void ForEachChunk(int64_t n, int threads, Work work) {
  const auto chunks = static_cast<size_t>((n + kLcpChunk - 1) / kLcpChunk);
  parallel::ForEachIndex(chunks, threads, [&](size_t chunk, int) {
    const int64_t begin = static_cast<int64_t>(chunk) * kLcpChunk;
    work(begin, std::min(n, begin + kLcpChunk));
  });
}

// plcp[i] = common prefix length of the suffix at i and the one just before it in sorted
// order (0 for the smallest suffix).
std::vector<uint32_t> PermutedLcp(std::string_view text, const std::vector<uint32_t>& sa,
                                  int threads) {
  const char* chars = text.data();
  const int64_t n = static_cast<int64_t>(sa.size());
  // plcp[i] first holds the position of the suffix just before the one at i in sorted
  // order; the second pass overwrites it with their common prefix length.
  std::vector<uint32_t> plcp(n, 0);
  ForEachChunk(n, threads, [&](int64_t begin, int64_t end) {
    for (int64_t r = std::max<int64_t>(begin, 1); r < end; ++r) {
      if (r + kLcpPrefetch < n) __builtin_prefetch(&plcp[sa[r + kLcpPrefetch]], 1);
      plcp[sa[r]] = sa[r - 1];
    }
  });
  // Each chunk of positions starts from a known length of 0: the carried bound only saves
  // comparisons, so the values are the same however the positions are split.
  ForEachChunk(n, threads, [&](int64_t begin, int64_t end) {
    int64_t cur_lcp = 0;
    for (int64_t i = begin; i < end; ++i) {
      if (i == sa[0]) {
        cur_lcp = 0;
        continue;
      }
      if (i + kLcpPrefetch < end) {
        // The value there is at least cur_lcp - kLcpPrefetch (unless the smallest suffix
        // comes in between).
        const int64_t ahead = std::max<int64_t>(cur_lcp - kLcpPrefetch, 0);
        __builtin_prefetch(chars + std::min(plcp[i + kLcpPrefetch] + ahead, n));
      }
      const int64_t j = plcp[i];
      cur_lcp = CommonPrefixLength(text, i, j, cur_lcp);
      plcp[i] = static_cast<uint32_t>(cur_lcp);
      // The suffix at i + 1 shares at least cur_lcp - 1 characters with its predecessor, so
      // cur_lcp drops by at most one per position and the comparisons are linear.
      if (cur_lcp > 0) --cur_lcp;
    }
  });
  return plcp;
}

}  // namespace

int64_t CommonPrefixLength(std::string_view text_view, int64_t a, int64_t b, int64_t known) {
  const char* text = text_view.data();
  const int64_t n = static_cast<int64_t>(text_view.size());
  // The lowest differing bit of two words loaded from memory lies in the first differing
  // character only on a little-endian machine.
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
                "CommonPrefixLength reads words little-endian");
  int64_t len = known;
  const int64_t word_end = n - std::max(a, b) - 8;
  while (len <= word_end) {
    uint64_t word_a;
    uint64_t word_b;
    std::memcpy(&word_a, text + a + len, 8);
    std::memcpy(&word_b, text + b + len, 8);
    if (word_a != word_b) return len + __builtin_ctzll(word_a ^ word_b) / 8;
    len += 8;
  }
  while (a + len < n && b + len < n && text[a + len] == text[b + len]) ++len;
  return len;
}

std::vector<uint32_t> BuildSuffixArray(std::string_view text, int threads, std::string* bwt) {
  const size_t n = text.size();
  if (n >= induced_sort::kMaxLength) {
    throw std::length_error("suffix array: a text of " + std::to_string(n) +
                            " characters is too long");
  }
  std::vector<uint32_t> sorted(n);
  induced_sort::Parallelism par;
  par.threads = threads;
  unsigned char* before = nullptr;
  if (bwt != nullptr) {
    bwt->assign(n, '\0');
    before = reinterpret_cast<unsigned char*>(bwt->data());
  }
  induced_sort::SortSuffixes(reinterpret_cast<const unsigned char*>(text.data()),
                             static_cast<uint32_t>(n), 256, sorted.data(), par, before);
  return sorted;
}

std::vector<uint32_t> BuildSuffixArrayByPrefixDoubling(std::string_view text, int& passes) {
  const int64_t n = static_cast<int64_t>(text.size());
  passes = 0;
  std::vector<uint32_t> arr(n, 0);
  if (n == 0) return arr;
  uint32_t alphabet = 0;
  for (int64_t i = 0; i < n; ++i) alphabet = std::max(alphabet, CharacterCode(text, i) + 1);
  // Class numbers reach n - 1, so the counters serve both the characters and the classes.
  std::vector<uint32_t> cnt(std::max<int64_t>(alphabet, n), 0);
  std::vector<uint32_t> classes(n, 0);
  uint32_t class_count = SortByCharacter(text, alphabet, cnt, arr, classes);
  if (class_count == n) return arr;

  std::vector<uint32_t> arr2(n);
  std::vector<uint32_t> classes2(n);
  for (int64_t k = 1; class_count < n; k *= 2) {
    ShiftBySecondHalf(arr, k, arr2);
    SortByFirstHalf(arr2, classes, class_count, cnt, arr);
    class_count = Reclassify(arr, classes, k, classes2);
    classes.swap(classes2);
    ++passes;
  }
  return arr;
}

std::vector<uint32_t> BuildLcpArray(std::string_view text,
                                    const std::vector<uint32_t>& suffix_array, int threads) {
  const int64_t n = static_cast<int64_t>(suffix_array.size());
  if (n == 0) return {};
  const std::vector<uint32_t> plcp = PermutedLcp(text, suffix_array, threads);
  std::vector<uint32_t> lcp(n - 1);
  ForEachChunk(n - 1, threads, [&](int64_t begin, int64_t end) {
    for (int64_t r = begin; r < end; ++r) {
      if (r + kLcpPrefetch + 1 < n) __builtin_prefetch(&plcp[suffix_array[r + kLcpPrefetch + 1]]);
      lcp[r] = plcp[suffix_array[r + 1]];
    }
  });
  return lcp;
}

namespace {

// The maximal runs of N of a text, as [begin, end) in ascending order.
struct NRuns {
  std::vector<uint32_t> begins;
  std::vector<uint32_t> ends;

  // Characters from `position` to the first N at or after it (0 on an N); `limit` when
  // there is none within it.
  uint32_t DistanceToN(uint32_t position, uint32_t limit) const {
    // The first run ending after `position` holds it or is the next one.
    const size_t k =
        static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), position) - ends.begin());
    if (k == ends.size()) return limit;
    if (begins[k] <= position) return 0;
    return std::min(begins[k] - position, limit);
  }
};

}  // namespace

void CapLcpAtN(std::string_view text, const std::vector<uint32_t>& suffix_array,
               std::vector<uint32_t>& lcp) {
  const void* first_n = std::memchr(text.data(), 'N', text.size());
  if (first_n == nullptr) return;
  NRuns runs;
  for (size_t i = static_cast<size_t>(static_cast<const char*>(first_n) - text.data());
       i < text.size(); ++i) {
    if (text[i] != 'N') continue;
    runs.begins.push_back(static_cast<uint32_t>(i));
    while (i < text.size() && text[i] == 'N') ++i;
    runs.ends.push_back(static_cast<uint32_t>(i));
  }
  for (size_t r = 0; r < lcp.size(); ++r) {
    // Both suffixes agree on their first lcp[r] characters, so either finds the same N.
    if (lcp[r] != 0) lcp[r] = runs.DistanceToN(suffix_array[r], lcp[r]);
  }
}

}  // namespace suffix_array
