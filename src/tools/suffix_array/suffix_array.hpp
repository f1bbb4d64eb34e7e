// Suffix array and LCP array of a text whose last character occurs nowhere else, such as
// the join first + "$" + second + "#" of an alignment task. The suffixes are sorted by
// induced sorting in linear time, the LCP array follows in linear time; prefix doubling
// stays available as an independent reference construction.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/suffix_array/induced_sort.hpp"

namespace suffix_array {

/// Sorted order of the suffixes of a text. Preconditions: the last character is unique,
/// every character code lies in 0..127, and the text is shorter than 2^31 - 1.
template <class T, class Index = long>
class SuffixArray {
 public:
  using value_type = Index;

  /// Builds the array over `str`, which must outlive it.
  explicit SuffixArray(const T& str) : p_str(&str) { Build(str, arr); }

  /// Fills `arr` with the start positions of the suffixes of `str` in ascending order, by
  /// induced sorting. `str` must be contiguous (`data()`); std::length_error when it is
  /// 2^31 - 1 characters or longer.
  static void Build(const T& str, std::vector<Index>& arr);

  /// The same array by prefix doubling over cyclic shifts; returns the number of doubling
  /// passes that ran (0 when all characters differ).
  static int BuildByPrefixDoubling(const T& str, std::vector<Index>& arr);

  const Index& operator[](int64_t i) const { return arr[i]; }
  Index& operator[](int64_t i) { return arr[i]; }
  const T* PStr() const { return p_str; }
  int64_t size() const { return static_cast<int64_t>(arr.size()); }

 private:
  static Index CharacterCode(const T& str, Index i) { return static_cast<unsigned char>(str[i]); }
  static Index SortByCharacter(const T& str, Index alphabet, std::vector<Index>& cnt,
                               std::vector<Index>& arr, std::vector<Index>& classes);
  static void ShiftBySecondHalf(const std::vector<Index>& arr, Index k, std::vector<Index>& arr2);
  static void SortByFirstHalf(const std::vector<Index>& arr2, const std::vector<Index>& classes,
                              Index class_count, std::vector<Index>& cnt, std::vector<Index>& arr);
  static Index Reclassify(const std::vector<Index>& arr, const std::vector<Index>& classes, Index k,
                          std::vector<Index>& classes2);

  const T* p_str;
  std::vector<Index> arr;
};

/// lcp[r] is the common prefix length of the suffixes at ranks r and r + 1; n - 1 entries.
template <class T>
class LCP {
 public:
  using value_type = int64_t;

  /// Builds the array for `suf_arr`, which (with its text) must outlive it.
  explicit LCP(const SuffixArray<T, int64_t>& suf_arr);

  const value_type& operator[](int64_t i) const { return lcp[i]; }
  value_type& operator[](int64_t i) { return lcp[i]; }
  const SuffixArray<T, int64_t>* PSufArr() const { return p_suf_arr; }
  int64_t size() const { return static_cast<int64_t>(lcp.size()); }

 private:
  // How many entries ahead the passes over the suffix array fetch what they will read.
  static constexpr int64_t kLcpPrefetch = 32;
  static std::vector<uint32_t> PermutedLcp(const SuffixArray<T, int64_t>& suf_arr);
  static int64_t ExtendMatch(const char* text, int64_t n, int64_t a, int64_t b, int64_t known);

  const SuffixArray<T, int64_t>* p_suf_arr;
  std::vector<value_type> lcp;
};

template <class T, class Index>
void SuffixArray<T, Index>::Build(const T& str, std::vector<Index>& arr) {
  const size_t n = str.size();
  if (n >= induced_sort::kMaxLength) {
    throw std::length_error("suffix array: a text of " + std::to_string(n) +
                            " characters is too long");
  }
  const auto* text = reinterpret_cast<const unsigned char*>(str.data());
  std::vector<uint32_t> sorted(n);
  induced_sort::SortSuffixes(text, static_cast<uint32_t>(n), 256, sorted.data());
  arr.assign(sorted.begin(), sorted.end());
}

template <class T, class Index>
int SuffixArray<T, Index>::BuildByPrefixDoubling(const T& str, std::vector<Index>& arr) {
  const Index n = static_cast<Index>(str.size());
  arr.assign(n, 0);
  if (n == 0) return 0;
  Index alphabet = 0;
  for (Index i = 0; i < n; ++i) alphabet = std::max(alphabet, CharacterCode(str, i) + 1);
  // Class numbers reach n - 1, so the counters serve both the characters and the classes.
  std::vector<Index> cnt(std::max(alphabet, n), 0);
  std::vector<Index> classes(n, 0);
  Index class_count = SortByCharacter(str, alphabet, cnt, arr, classes);
  if (class_count == n) return 0;

  std::vector<Index> arr2(n);
  std::vector<Index> classes2(n);
  int passes = 0;
  for (Index k = 1; class_count < n; k *= 2) {
    ShiftBySecondHalf(arr, k, arr2);
    SortByFirstHalf(arr2, classes, class_count, cnt, arr);
    class_count = Reclassify(arr, classes, k, classes2);
    classes.swap(classes2);
    ++passes;
  }
  return passes;
}

/// Counting sort by the first character; returns the number of distinct characters.
template <class T, class Index>
Index SuffixArray<T, Index>::SortByCharacter(const T& str, Index alphabet, std::vector<Index>& cnt,
                                             std::vector<Index>& arr, std::vector<Index>& classes) {
  const Index n = static_cast<Index>(arr.size());
  for (Index i = 0; i < n; ++i) ++cnt[CharacterCode(str, i)];
  for (Index x = 1; x < alphabet; ++x) cnt[x] += cnt[x - 1];
  // Within one character the larger positions come first; the passes re-sort them.
  for (Index i = 0; i < n; ++i) arr[--cnt[CharacterCode(str, i)]] = i;
  Index cl = 0;
  classes[arr[0]] = 0;
  for (Index r = 1; r < n; ++r) {
    if (CharacterCode(str, arr[r]) != CharacterCode(str, arr[r - 1])) ++cl;
    classes[arr[r]] = cl;
  }
  return cl + 1;
}

/// The current order shifted left by `k` is the order of the cyclic shifts by their second
/// half of length k.
template <class T, class Index>
void SuffixArray<T, Index>::ShiftBySecondHalf(const std::vector<Index>& arr, Index k,
                                              std::vector<Index>& arr2) {
  const Index n = static_cast<Index>(arr.size());
  for (Index r = 0; r < n; ++r) arr2[r] = (arr[r] - k + n) % n;
}

/// Stable counting sort of `arr2` by the class of the first half, into `arr`.
template <class T, class Index>
void SuffixArray<T, Index>::SortByFirstHalf(const std::vector<Index>& arr2,
                                            const std::vector<Index>& classes, Index class_count,
                                            std::vector<Index>& cnt, std::vector<Index>& arr) {
  const Index n = static_cast<Index>(arr.size());
  std::fill(cnt.begin(), cnt.begin() + class_count, 0);
  for (Index r = 0; r < n; ++r) ++cnt[classes[arr2[r]]];
  for (Index x = 1; x < class_count; ++x) cnt[x] += cnt[x - 1];
  for (Index r = n - 1; r >= 0; --r) arr[--cnt[classes[arr2[r]]]] = arr2[r];
}

/// Classes of the windows of length 2k from those of length k; returns their number.
template <class T, class Index>
Index SuffixArray<T, Index>::Reclassify(const std::vector<Index>& arr,
                                        const std::vector<Index>& classes, Index k,
                                        std::vector<Index>& classes2) {
  const Index n = static_cast<Index>(arr.size());
  Index cl = 0;
  classes2[arr[0]] = 0;
  for (Index r = 1; r < n; ++r) {
    // Two equal windows of length k cannot hold the unique last character, so both
    // second halves start inside the text.
    if (classes[arr[r]] != classes[arr[r - 1]] || classes[arr[r] + k] != classes[arr[r - 1] + k]) {
      ++cl;
    }
    classes2[arr[r]] = cl;
  }
  return cl + 1;
}

template <class T>
LCP<T>::LCP(const SuffixArray<T, int64_t>& suf_arr) : p_suf_arr(&suf_arr) {
  if (suf_arr.PStr() == nullptr) return;
  const int64_t n = suf_arr.size();
  const std::vector<uint32_t> plcp = PermutedLcp(suf_arr);
  lcp.resize(n - 1);
  for (int64_t r = 0; r + 1 < n; ++r) {
    if (r + kLcpPrefetch + 1 < n) __builtin_prefetch(&plcp[suf_arr[r + kLcpPrefetch + 1]]);
    lcp[r] = plcp[suf_arr[r + 1]];
  }
}

/// The length of the common prefix of the suffixes at a and b, known to be at least
/// `known`; compares eight characters at a time.
template <class T>
int64_t LCP<T>::ExtendMatch(const char* text, int64_t n, int64_t a, int64_t b, int64_t known) {
  // The lowest differing bit of two words loaded from memory lies in the first differing
  // character only on a little-endian machine.
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "ExtendMatch reads words little-endian");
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

/// plcp[i] = common prefix length of the suffix at i and the one just before it in sorted
/// order (0 for the smallest suffix).
template <class T>
std::vector<uint32_t> LCP<T>::PermutedLcp(const SuffixArray<T, int64_t>& suf_arr) {
  const auto* text = suf_arr.PStr()->data();
  const int64_t n = suf_arr.size();
  // plcp[i] first holds the position of the suffix just before the one at i in sorted
  // order; the second pass overwrites it with their common prefix length.
  std::vector<uint32_t> plcp(n, 0);
  for (int64_t r = 1; r < n; ++r) {
    if (r + kLcpPrefetch < n) __builtin_prefetch(&plcp[suf_arr[r + kLcpPrefetch]], 1);
    plcp[suf_arr[r]] = static_cast<uint32_t>(suf_arr[r - 1]);
  }
  int64_t cur_lcp = 0;
  for (int64_t i = 0; i < n; ++i) {
    if (i == suf_arr[0]) {
      cur_lcp = 0;
      continue;
    }
    if (i + kLcpPrefetch < n) {
      // The value there is at least cur_lcp - kLcpPrefetch (unless the smallest suffix
      // comes in between).
      const int64_t ahead = std::max<int64_t>(cur_lcp - kLcpPrefetch, 0);
      __builtin_prefetch(text + std::min(plcp[i + kLcpPrefetch] + ahead, n));
    }
    const int64_t j = plcp[i];
    cur_lcp = ExtendMatch(text, n, i, j, cur_lcp);
    plcp[i] = static_cast<uint32_t>(cur_lcp);
    // The suffix at i + 1 shares at least cur_lcp - 1 characters with its predecessor, so
    // cur_lcp drops by at most one per position and the comparisons are linear.
    if (cur_lcp > 0) --cur_lcp;
  }
  return plcp;
}

}  // namespace suffix_array
