// Suffix sorting by induced sorting, in linear time with 32-bit work arrays. The LMS
// substrings are sorted by two induction scans and named; when names repeat, the text of
// names is sorted recursively; the order of the LMS suffixes then seeds two final scans.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace suffix_array {
namespace induced_sort {

// Entries of the work array are positions below 2^31; the top bit of an entry marks a
// position whose predecessor has to be induced by the scan that reads it, so the scans
// need no array of suffix types. Position 0 is never flagged, induces nothing and is never
// an LMS position, so an entry 0 may stand for it or for an empty slot alike.
constexpr uint32_t kFlag = uint32_t{1} << 31;
constexpr uint32_t kPosition = kFlag - 1;
/// Texts must be shorter than this.
constexpr uint32_t kMaxLength = kPosition;

/// Character counts of one text, and bucket heads or tails derived from them.
class Buckets {
 public:
  template <class Char>
  Buckets(const Char* text, uint32_t n, uint32_t alphabet) : counts_(alphabet, 0), ends_(alphabet) {
    for (uint32_t i = 0; i < n; ++i) ++counts_[text[i]];
  }
  /// ends[c] = first index of bucket c.
  uint32_t* Heads() {
    uint32_t sum = 0;
    for (size_t c = 0; c < counts_.size(); ++c) {
      ends_[c] = sum;
      sum += counts_[c];
    }
    return ends_.data();
  }
  /// ends[c] = one past the last index of bucket c.
  uint32_t* Tails() {
    uint32_t sum = 0;
    for (size_t c = 0; c < counts_.size(); ++c) {
      sum += counts_[c];
      ends_[c] = sum;
    }
    return ends_.data();
  }

 private:
  std::vector<uint32_t> counts_;
  std::vector<uint32_t> ends_;
};

// Suffix types relative to a virtual sentinel at position n that is smaller than every
// character: position n - 1 is L-type, and position i < n - 1 is S-type when text[i] is
// smaller than text[i + 1], or equal to it and i + 1 is S-type. An LMS position is an
// S-type position i > 0 whose predecessor i - 1 is L-type.

/// Calls visit(p) for every LMS position p, from the last to the first.
template <class Char, class Visit>
void ForEachLmsFromRight(const Char* text, uint32_t n, Visit visit) {
  bool next_is_s = false;
  for (uint32_t i = n - 1; i-- > 0;) {
    const bool is_s = text[i] < text[i + 1] || (text[i] == text[i + 1] && next_is_s);
    if (next_is_s && !is_s) visit(i + 1);
    next_is_s = is_s;
  }
}

/// Predecessor flag of an L-type position j: set when j - 1 is L-type too.
template <class Char>
uint32_t FlagIfLBefore(const Char* text, uint32_t j) {
  return j > 0 && text[j - 1] >= text[j] ? kFlag : 0;
}

/// Predecessor flag of an S-type position j: set when j - 1 is S-type too.
template <class Char>
uint32_t FlagIfSBefore(const Char* text, uint32_t j) {
  return j > 0 && text[j - 1] <= text[j] ? kFlag : 0;
}

// The scans read the text at the predecessors of the entries they pass, all over the text;
// fetching it a few dozen entries ahead hides most of that latency. An entry not yet final
// costs only a useless fetch.
constexpr uint32_t kPrefetchDistance = 32;

inline void Prefetch(const void* address) {
  __builtin_prefetch(address);
}

template <class Char>
void PrefetchPredecessor(const Char* text, uint32_t entry) {
  if (entry & kFlag) Prefetch(text + (entry & kPosition) - 1);
}

// The first pair of scans only has to sort the LMS positions, so it clears every entry
// once it has induced, and what stays unflagged at the end are the LMS positions. The
// final pair keeps every entry.
enum class Keep { kLmsOnly, kAll };

/// Left-to-right scan: every flagged entry j puts its L-type predecessor j - 1 at the head
/// of that one's bucket; an unflagged entry gets flagged for the S scan, since its
/// predecessor (if any) is S-type.
template <Keep keep, class Char>
void InduceL(const Char* text, uint32_t n, uint32_t* heads, uint32_t* sa) {
  const uint32_t last = n - 1;  // first of its bucket: only the sentinel precedes it
  sa[heads[text[last]]++] = last | FlagIfLBefore(text, last);
  for (uint32_t i = 0; i < n; ++i) {
    if (i + kPrefetchDistance < n) PrefetchPredecessor(text, sa[i + kPrefetchDistance]);
    const uint32_t entry = sa[i];
    if (entry & kFlag) {
      const uint32_t j = (entry & kPosition) - 1;
      sa[i] = keep == Keep::kAll ? entry & kPosition : 0;
      sa[heads[text[j]]++] = j | FlagIfLBefore(text, j);
    } else if (entry != 0) {
      sa[i] = entry | kFlag;
    }
  }
}

/// Right-to-left scan: every flagged entry j puts its S-type predecessor j - 1 at the tail
/// of that one's bucket, over the LMS seeds. Leaves no entry flagged.
template <Keep keep, class Char>
void InduceS(const Char* text, uint32_t n, uint32_t* tails, uint32_t* sa) {
  for (uint32_t i = n; i-- > 0;) {
    if (i >= kPrefetchDistance) PrefetchPredecessor(text, sa[i - kPrefetchDistance]);
    const uint32_t entry = sa[i];
    if (entry & kFlag) {
      const uint32_t j = (entry & kPosition) - 1;
      sa[i] = keep == Keep::kAll ? entry & kPosition : 0;
      sa[--tails[text[j]]] = j | FlagIfSBefore(text, j);
    }
  }
}

/// Sorts the LMS positions by their LMS substrings, equal ones in any order, into
/// sa[0..count) and returns their count.
template <class Char>
uint32_t SortLmsBySubstring(const Char* text, uint32_t n, uint32_t alphabet, uint32_t* sa) {
  std::fill(sa, sa + n, 0);
  Buckets buckets(text, n, alphabet);
  uint32_t* tails = buckets.Tails();
  ForEachLmsFromRight(text, n, [&](uint32_t p) { sa[--tails[text[p]]] = p | kFlag; });
  InduceL<Keep::kLmsOnly>(text, n, buckets.Heads(), sa);
  InduceS<Keep::kLmsOnly>(text, n, buckets.Tails(), sa);
  uint32_t count = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (sa[i] != 0) sa[count++] = sa[i];
  }
  return count;
}

/// Whether the pieces of text from the LMS positions a and b up to their next LMS positions
/// are equal. Equal pieces end in the same suffix types, because both are followed by an
/// S-type position; and when the suffixes differ only after their pieces, the names of the
/// following pieces decide, which start with the characters where they differ.
template <class Char>
bool EqualLmsPieces(const Char* text, uint32_t a, uint32_t len_a, uint32_t b, uint32_t len_b) {
  if (len_a != len_b) return false;
  for (uint32_t k = 0; k < len_a; ++k) {
    if (text[a + k] != text[b + k]) return false;
  }
  return true;
}

/// Names the LMS positions, sorted by their LMS substrings in sa[0..lms_count), by the rank
/// of their pieces among the distinct ones; leaves the names in text order in
/// sa[n - lms_count..n) and returns their number.
template <class Char>
uint32_t NameLmsPieces(const Char* text, uint32_t n, uint32_t lms_count, uint32_t* sa) {
  // LMS positions lie at least two apart, so p / 2 gives each its own slot after the
  // sorted ones; a slot first holds the piece length, then the name plus one. The last
  // piece runs to the end of the text.
  uint32_t* slots = sa + lms_count;
  std::fill(slots, sa + n, 0);
  uint32_t next = n;
  ForEachLmsFromRight(text, n, [&](uint32_t p) {
    slots[p / 2] = next - p;
    next = p;
  });
  uint32_t names = 0;
  uint32_t prev = 0;
  uint32_t prev_len = 0;
  for (uint32_t r = 0; r < lms_count; ++r) {
    if (r + kPrefetchDistance < lms_count) {
      const uint32_t ahead = sa[r + kPrefetchDistance];
      Prefetch(slots + ahead / 2);
      Prefetch(text + ahead);
    }
    const uint32_t p = sa[r];
    const uint32_t len = slots[p / 2];
    if (r == 0 || !EqualLmsPieces(text, prev, prev_len, p, len)) ++names;
    slots[p / 2] = names;
    prev = p;
    prev_len = len;
  }
  // Moving right to left never overwrites a slot not yet read.
  uint32_t out = n;
  for (uint32_t i = n; i-- > lms_count;) {
    if (sa[i] != 0) sa[--out] = sa[i] - 1;
  }
  return names;
}

template <class Char>
void SortSuffixes(const Char* text, uint32_t n, uint32_t alphabet, uint32_t* sa);

/// Sorts the LMS suffixes into sa[0..lms_count) from their names in sa[n - lms_count..n).
inline void SortLmsSuffixes(uint32_t n, uint32_t lms_count, uint32_t names, uint32_t* sa) {
  const uint32_t* reduced = sa + n - lms_count;
  if (names < lms_count) {
    SortSuffixes(reduced, lms_count, names, sa);
  } else {
    for (uint32_t i = 0; i < lms_count; ++i) sa[reduced[i]] = i;
  }
}

/// Turns the sorted ranks of the LMS suffixes in sa[0..lms_count) into their positions and
/// puts them, still sorted, at the ends of their buckets, flagged for the L scan.
template <class Char>
void SeedSortedLms(const Char* text, uint32_t n, uint32_t lms_count, uint32_t* tails,
                   uint32_t* sa) {
  uint32_t* positions = sa + n - lms_count;
  uint32_t out = n;
  ForEachLmsFromRight(text, n, [&](uint32_t p) { sa[--out] = p; });
  for (uint32_t r = 0; r < lms_count; ++r) {
    if (r + kPrefetchDistance < lms_count) Prefetch(positions + sa[r + kPrefetchDistance]);
    sa[r] = positions[sa[r]];
  }
  std::fill(sa + lms_count, sa + n, 0);
  // A sorted LMS suffix never moves left, so walking from the largest frees each slot
  // before anything lands on it.
  for (uint32_t r = lms_count; r-- > 0;) {
    if (r >= kPrefetchDistance) Prefetch(text + sa[r - kPrefetchDistance]);
    const uint32_t p = sa[r];
    sa[r] = 0;
    sa[--tails[text[p]]] = p | kFlag;
  }
}

/// Writes into sa[0..n) the start positions of the suffixes of text[0..n) in ascending
/// order, a suffix before every longer one it is a prefix of. Requires text[i] < alphabet
/// and n < kMaxLength.
template <class Char>
void SortSuffixes(const Char* text, uint32_t n, uint32_t alphabet, uint32_t* sa) {
  if (n <= 1) {
    if (n == 1) sa[0] = 0;
    return;
  }
  const uint32_t lms_count = SortLmsBySubstring(text, n, alphabet, sa);
  const uint32_t names = NameLmsPieces(text, n, lms_count, sa);
  // The buckets are rebuilt after the recursion, so only one level holds them at a time.
  SortLmsSuffixes(n, lms_count, names, sa);
  Buckets buckets(text, n, alphabet);
  SeedSortedLms(text, n, lms_count, buckets.Tails(), sa);
  InduceL<Keep::kAll>(text, n, buckets.Heads(), sa);
  InduceS<Keep::kAll>(text, n, buckets.Tails(), sa);
}

}  // namespace induced_sort
}  // namespace suffix_array
