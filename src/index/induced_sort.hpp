// Suffix sorting by induced sorting, in linear time with 32-bit work arrays. The LMS
// substrings are sorted by two induction scans and named; when names repeat, the text of
// names is sorted recursively; the order of the LMS suffixes then seeds two final scans,
// which can also give the character before each suffix. On several threads every step
// gives the same array as on one, so the result does not depend on the thread count.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/parallel.hpp"
#include "common/verify.hpp"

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

/// How one sort shares its work among threads. A text (or a recursion level) shorter than
/// `min_length` is sorted on the calling thread alone, where starting threads costs more
/// than it saves; `block` is the least length of a chunk of a shared pass. Tests make both
/// small to reach every chunk border on small texts.
struct Parallelism {
  int threads = 1;
  uint32_t block = uint32_t{1} << 15;
  uint32_t min_length = uint32_t{1} << 16;

  bool Shared(uint32_t n) const { return threads > 1 && n >= min_length; }

  /// Number of chunks a pass over n entries is cut into: a few per thread, so that a slow
  /// thread does not hold the others up, and none shorter than `block`.
  uint32_t Chunks(uint32_t n) const {
    const uint32_t most = static_cast<uint32_t>(std::max(threads, 1)) * 4;
    return std::clamp<uint32_t>(n / std::max<uint32_t>(block, 1), 1, most);
  }
};

/// First entry of chunk k of `chunks` equal chunks of [0, n).
inline uint32_t ChunkBegin(uint32_t n, uint32_t chunks, size_t k) {
  return static_cast<uint32_t>(uint64_t{n} * k / chunks);
}

/// Calls work(k, begin, end) for the par.Chunks(n) chunks of [0, n), on par.threads threads.
/// The chunks depend on n and par alone, so two passes over the same range agree on them.
template <class Work>
void ForEachChunk(uint32_t n, const Parallelism& par, Work work) {
  const uint32_t chunks = par.Chunks(n);
  parallel::ForEachIndex(chunks, par.threads, [&](size_t k, int) {
    work(static_cast<uint32_t>(k), ChunkBegin(n, chunks, k), ChunkBegin(n, chunks, k + 1));
  });
}

/// Sets data[0..len) to `value`, on the threads when `par` shares a range of that length.
inline void Fill(uint32_t* data, uint32_t len, uint32_t value, const Parallelism& par) {
  if (!par.Shared(len)) {
    std::fill(data, data + len, value);
    return;
  }
  ForEachChunk(len, par, [&](uint32_t, uint32_t begin, uint32_t end) {
    std::fill(data + begin, data + end, value);
  });
}

/// Whether a pass over n characters of an alphabet that large may keep a table of counts
/// per chunk: when the tables take at most a quarter word per character. Otherwise (the
/// names of a deep recursion level) the pass stays serial: one shared table of atomic
/// counters was measured slower, as the few names of a repetitive text collide.
inline bool UseChunkTables(uint32_t alphabet, uint32_t n, const Parallelism& par) {
  return uint64_t{alphabet} * par.Chunks(n) <= n / 4;
}

/// Character counts of one text, and bucket heads or tails derived from them.
class Buckets {
 public:
  template <class Char>
  Buckets(const Char* text, uint32_t n, uint32_t alphabet) : counts_(alphabet, 0), ends_(alphabet) {
    for (uint32_t i = 0; i < n; ++i) ++counts_[text[i]];
  }
  /// The same counts, taken on the threads of `par`.
  template <class Char>
  Buckets(const Char* text, uint32_t n, uint32_t alphabet, const Parallelism& par)
      : counts_(alphabet, 0), ends_(alphabet) {
    if (!par.Shared(n) || !UseChunkTables(alphabet, n, par)) {
      for (uint32_t i = 0; i < n; ++i) ++counts_[text[i]];
      return;
    }
    const uint32_t chunks = par.Chunks(n);
    std::vector<uint32_t> tables(size_t{chunks} * alphabet, 0);
    ForEachChunk(n, par, [&](uint32_t k, uint32_t begin, uint32_t end) {
      uint32_t* table = tables.data() + size_t{k} * alphabet;
      for (uint32_t i = begin; i < end; ++i) ++table[text[i]];
    });
    for (uint32_t k = 0; k < chunks; ++k) {
      for (uint32_t c = 0; c < alphabet; ++c) counts_[c] += tables[size_t{k} * alphabet + c];
    }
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

// A scan placing position j at rank `slot` reads the character before j for its flag
// anyway: with `bwt`, the final pair of scans also stores it there, so that the character
// before every suffix costs one store per rank. Each rank is placed for the last time by one
// of those scans (the L-type suffixes by the left-to-right one, the S-type ones, over the
// seeds, by the right-to-left one). Position 0 has no character before it: 0 stands in.
template <class Char>
void StoreBefore(const Char* text, uint32_t j, uint32_t slot, Char* bwt) {
  if (bwt != nullptr) bwt[slot] = j > 0 ? text[j - 1] : Char{0};
}

/// Left-to-right scan: every flagged entry j puts its L-type predecessor j - 1 at the head
/// of that one's bucket; an unflagged entry gets flagged for the S scan, since its
/// predecessor (if any) is S-type.
template <Keep keep, class Char>
void InduceL(const Char* text, uint32_t n, uint32_t* heads, uint32_t* sa, Char* bwt = nullptr) {
  const uint32_t last = n - 1;  // first of its bucket: only the sentinel precedes it
  StoreBefore(text, last, heads[text[last]], bwt);
  sa[heads[text[last]]++] = last | FlagIfLBefore(text, last);
  for (uint32_t i = 0; i < n; ++i) {
    if (i + kPrefetchDistance < n) PrefetchPredecessor(text, sa[i + kPrefetchDistance]);
    const uint32_t entry = sa[i];
    if (entry & kFlag) {
      const uint32_t j = (entry & kPosition) - 1;
      sa[i] = keep == Keep::kAll ? entry & kPosition : 0;
      const uint32_t slot = heads[text[j]]++;
      StoreBefore(text, j, slot, bwt);
      sa[slot] = j | FlagIfLBefore(text, j);
    } else if (entry != 0) {
      sa[i] = entry | kFlag;
    }
  }
}

/// Right-to-left scan: every flagged entry j puts its S-type predecessor j - 1 at the tail
/// of that one's bucket, over the LMS seeds. Leaves no entry flagged.
template <Keep keep, class Char>
void InduceS(const Char* text, uint32_t n, uint32_t* tails, uint32_t* sa, Char* bwt = nullptr) {
  for (uint32_t i = n; i-- > 0;) {
    if (i >= kPrefetchDistance) PrefetchPredecessor(text, sa[i - kPrefetchDistance]);
    const uint32_t entry = sa[i];
    if (entry & kFlag) {
      const uint32_t j = (entry & kPosition) - 1;
      sa[i] = keep == Keep::kAll ? entry & kPosition : 0;
      const uint32_t slot = --tails[text[j]];
      StoreBefore(text, j, slot, bwt);
      sa[slot] = j | FlagIfSBefore(text, j);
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

/// Asks for the slot and the text of the LMS piece kPrefetchDistance ranks after rank r of
/// the sorted pieces in sa, when that rank is below `end`.
template <class Char>
void PrefetchPieceAhead(const Char* text, const uint32_t* slots, const uint32_t* sa, uint32_t r,
                        uint32_t end) {
  if (r + kPrefetchDistance >= end) return;
  const uint32_t ahead = sa[r + kPrefetchDistance];
  Prefetch(slots + ahead / 2);
  Prefetch(text + ahead);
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
    PrefetchPieceAhead(text, slots, sa, r, lms_count);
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

// ---------------------------------------------------------------------------------------
// The same steps on several threads. Each gives exactly the array its serial twin gives,
// so that the result, and every intermediate state, is the same for any thread count.

/// Whether position i is S-type, found by skipping the run of equal characters there.
template <class Char>
bool IsSType(const Char* text, uint32_t n, uint32_t i) {
  while (i + 1 < n && text[i] == text[i + 1]) ++i;
  return i + 1 < n && text[i] < text[i + 1];
}

/// Calls visit(p) for every LMS position p in [begin, end), from the last to the first.
template <class Char, class Visit>
void ForEachLmsInRange(const Char* text, uint32_t n, uint32_t begin, uint32_t end, Visit visit) {
  const uint32_t low = std::max<uint32_t>(begin, 1);
  if (end <= low) return;
  bool is_s = IsSType(text, n, end - 1);  // type of p as p walks down
  for (uint32_t p = end - 1;; --p) {
    const bool before_is_s = text[p - 1] < text[p] || (text[p - 1] == text[p] && is_s);
    if (is_s && !before_is_s) visit(p);
    is_s = before_is_s;
    if (p == low) break;
  }
}

/// Writes the LMS positions of the text in text order to out[0..) and returns their count.
template <class Char>
uint32_t ListLmsPositions(const Char* text, uint32_t n, uint32_t* out, const Parallelism& par) {
  const uint32_t chunks = par.Chunks(n);
  std::vector<uint32_t> ends(chunks + 1, 0);
  ForEachChunk(n, par, [&](uint32_t k, uint32_t begin, uint32_t end) {
    ForEachLmsInRange(text, n, begin, end, [&](uint32_t) { ++ends[k + 1]; });
  });
  for (uint32_t k = 0; k < chunks; ++k) ends[k + 1] += ends[k];
  ForEachChunk(n, par, [&](uint32_t k, uint32_t begin, uint32_t end) {
    uint32_t slot = ends[k + 1];
    ForEachLmsInRange(text, n, begin, end, [&](uint32_t p) { out[--slot] = p; });
  });
  return ends[chunks];
}

/// Puts every LMS position, flagged, at the end of its bucket, in text order within the
/// bucket as the serial loop leaves them, and moves the tails to the first seeds.
template <class Char>
void SeedLms(const Char* text, uint32_t n, uint32_t alphabet, uint32_t* tails, uint32_t* sa,
             const Parallelism& par) {
  if (!UseChunkTables(alphabet, n, par)) {
    ForEachLmsFromRight(text, n, [&](uint32_t p) { sa[--tails[text[p]]] = p | kFlag; });
    return;
  }
  // ends[k * alphabet + c] first counts the seeds of chunk k in bucket c, then becomes one
  // past the slot of its last one: the seeds of later chunks lie nearer the tail.
  const uint32_t chunks = par.Chunks(n);
  std::vector<uint32_t> ends(size_t{chunks} * alphabet, 0);
  ForEachChunk(n, par, [&](uint32_t k, uint32_t begin, uint32_t end) {
    uint32_t* counts = ends.data() + size_t{k} * alphabet;
    ForEachLmsInRange(text, n, begin, end, [&](uint32_t p) { ++counts[text[p]]; });
  });
  for (uint32_t c = 0; c < alphabet; ++c) {
    for (uint32_t k = chunks; k-- > 0;) {
      const uint32_t count = ends[size_t{k} * alphabet + c];
      ends[size_t{k} * alphabet + c] = tails[c];
      tails[c] -= count;
    }
  }
  ForEachChunk(n, par, [&](uint32_t k, uint32_t begin, uint32_t end) {
    uint32_t* slots = ends.data() + size_t{k} * alphabet;
    ForEachLmsInRange(text, n, begin, end, [&](uint32_t p) { sa[--slots[text[p]]] = p | kFlag; });
  });
}

/// Moves the nonzero entries of sa[0..n) to its front, in order, and returns their count.
inline uint32_t CompactToFront(uint32_t* sa, uint32_t n, const Parallelism& par) {
  // Each chunk closes up within itself on the threads; then the pieces move to the front
  // one after another, each to before its source and after the pieces moved already.
  const uint32_t chunks = par.Chunks(n);
  std::vector<uint32_t> kept(chunks);
  ForEachChunk(n, par, [&](uint32_t k, uint32_t begin, uint32_t end) {
    uint32_t out = begin;
    for (uint32_t i = begin; i < end; ++i) {
      if (sa[i] != 0) sa[out++] = sa[i];
    }
    kept[k] = out - begin;
  });
  uint32_t count = 0;
  for (uint32_t k = 0; k < chunks; ++k) {
    std::memmove(sa + count, sa + ChunkBegin(n, chunks, k), kept[k] * sizeof(uint32_t));
    count += kept[k];
  }
  return count;
}

// The induction scans stay on one thread. They must place their entries in order, and a
// shared scan in blocks (the others reading the predecessors of the next block's entries
// into a cache while one thread places the current block) was measured slower than the
// serial scan at every thread count on this project's 15-vCPU machines: the placing alone
// costs about as much as the whole serial scan, whose text reads the prefetching already
// hides, and the cache lines the threads hand to each other add to it.

/// SortLmsBySubstring on the threads of `par`; the same array and count.
template <class Char>
uint32_t SortLmsBySubstring(const Char* text, uint32_t n, uint32_t alphabet, uint32_t* sa,
                            const Parallelism& par) {
  if (!par.Shared(n)) return SortLmsBySubstring(text, n, alphabet, sa);
  Fill(sa, n, 0, par);
  Buckets buckets(text, n, alphabet, par);
  SeedLms(text, n, alphabet, buckets.Tails(), sa, par);
  InduceL<Keep::kLmsOnly>(text, n, buckets.Heads(), sa);
  InduceS<Keep::kLmsOnly>(text, n, buckets.Tails(), sa);
  return CompactToFront(sa, n, par);
}

/// Writes the length of the LMS piece at every LMS position p to slots[p / 2].
template <class Char>
void WritePieceLengths(const Char* text, uint32_t n, uint32_t* slots, const Parallelism& par) {
  // A piece runs to the next LMS position, which may lie in a later chunk: first[k] becomes
  // the first LMS position at or after the start of chunk k (n when there is none).
  const uint32_t chunks = par.Chunks(n);
  std::vector<uint32_t> first(chunks + 1, n);
  ForEachChunk(n, par, [&](uint32_t k, uint32_t begin, uint32_t end) {
    ForEachLmsInRange(text, n, begin, end, [&](uint32_t p) { first[k] = p; });
  });
  for (uint32_t k = chunks; k-- > 0;) {
    if (first[k] == n) first[k] = first[k + 1];
  }
  ForEachChunk(n, par, [&](uint32_t k, uint32_t begin, uint32_t end) {
    uint32_t next = first[k + 1];
    ForEachLmsInRange(text, n, begin, end, [&](uint32_t p) {
      slots[p / 2] = next - p;
      next = p;
    });
  });
}

/// Replaces the piece length in the slot of every LMS position, sorted in sa[0..lms_count),
/// by its name plus one, and returns the number of names.
template <class Char>
uint32_t NameSortedPieces(const Char* text, uint32_t lms_count, uint32_t* sa, uint32_t* slots,
                          const Parallelism& par) {
  // Whether the piece at rank r differs from the one at r - 1 depends on those two alone: the
  // chunks of ranks flag each first piece of a name in the top bit of its entry and count
  // them; the counts of the chunks before one give it its first name.
  const uint32_t chunks = par.Chunks(lms_count);
  std::vector<uint32_t> before(chunks);  // the entry before each chunk, read before any flag
  for (uint32_t k = 0; k < chunks; ++k) {
    const uint32_t begin = ChunkBegin(lms_count, chunks, k);
    before[k] = begin > 0 ? sa[begin - 1] : 0;
  }
  std::vector<uint32_t> names(chunks + 1, 0);
  ForEachChunk(lms_count, par, [&](uint32_t k, uint32_t begin, uint32_t end) {
    uint32_t prev = before[k];
    uint32_t prev_len = begin > 0 ? slots[prev / 2] : 0;
    uint32_t fresh = 0;
    for (uint32_t r = begin; r < end; ++r) {
      PrefetchPieceAhead(text, slots, sa, r, end);
      const uint32_t p = sa[r];
      const uint32_t len = slots[p / 2];
      if (r == 0 || !EqualLmsPieces(text, prev, prev_len, p, len)) {
        sa[r] = p | kFlag;
        ++fresh;
      }
      prev = p;
      prev_len = len;
    }
    names[k + 1] = fresh;
  });
  for (uint32_t k = 0; k < chunks; ++k) names[k + 1] += names[k];
  ForEachChunk(lms_count, par, [&](uint32_t k, uint32_t begin, uint32_t end) {
    uint32_t name = names[k];
    for (uint32_t r = begin; r < end; ++r) {
      name += sa[r] >> 31;
      sa[r] &= kPosition;
      slots[sa[r] / 2] = name;
    }
  });
  return names[chunks];
}

/// Collects the names plus one in the nonzero slots of sa[lms_count..n), minus one, into
/// sa[n - lms_count..n), in the same order.
inline void CollectNames(uint32_t* sa, uint32_t n, uint32_t lms_count, const Parallelism& par) {
  // Each chunk closes up towards its own end on the threads; then the pieces move to the
  // back one after another from the last, each to after its source and before the pieces
  // moved already.
  uint32_t* slots = sa + lms_count;
  const uint32_t len = n - lms_count;
  const uint32_t chunks = par.Chunks(len);
  std::vector<uint32_t> kept(chunks);
  ForEachChunk(len, par, [&](uint32_t k, uint32_t begin, uint32_t end) {
    uint32_t out = end;
    for (uint32_t i = end; i-- > begin;) {
      if (slots[i] != 0) slots[--out] = slots[i] - 1;
    }
    kept[k] = end - out;
  });
  uint32_t out = n;
  for (uint32_t k = chunks; k-- > 0;) {
    out -= kept[k];
    std::memmove(sa + out, slots + ChunkBegin(len, chunks, k + 1) - kept[k],
                 kept[k] * sizeof(uint32_t));
  }
  VERIFY(out == n - lms_count);
}

/// NameLmsPieces on the threads of `par`; the same names in the same place.
template <class Char>
uint32_t NameLmsPieces(const Char* text, uint32_t n, uint32_t lms_count, uint32_t* sa,
                       const Parallelism& par) {
  if (!par.Shared(n)) return NameLmsPieces(text, n, lms_count, sa);
  uint32_t* slots = sa + lms_count;
  Fill(slots, n - lms_count, 0, par);
  WritePieceLengths(text, n, slots, par);
  const uint32_t names = NameSortedPieces(text, lms_count, sa, slots, par);
  CollectNames(sa, n, lms_count, par);
  return names;
}

template <class Char>
void SortSuffixes(const Char* text, uint32_t n, uint32_t alphabet, uint32_t* sa,
                  Char* bwt = nullptr);

template <class Char>
void SortSuffixes(const Char* text, uint32_t n, uint32_t alphabet, uint32_t* sa,
                  const Parallelism& par, Char* bwt = nullptr);

/// Sorts the LMS suffixes into sa[0..lms_count) from their names in sa[n - lms_count..n).
inline void SortLmsSuffixes(uint32_t n, uint32_t lms_count, uint32_t names, uint32_t* sa) {
  const uint32_t* reduced = sa + n - lms_count;
  if (names < lms_count) {
    SortSuffixes(reduced, lms_count, names, sa);
  } else {
    for (uint32_t i = 0; i < lms_count; ++i) sa[reduced[i]] = i;
  }
}

/// SortLmsSuffixes on the threads of `par`.
inline void SortLmsSuffixes(uint32_t n, uint32_t lms_count, uint32_t names, uint32_t* sa,
                            const Parallelism& par) {
  const uint32_t* reduced = sa + n - lms_count;
  if (names < lms_count) {
    SortSuffixes(reduced, lms_count, names, sa, par);
  } else if (!par.Shared(lms_count)) {
    for (uint32_t i = 0; i < lms_count; ++i) sa[reduced[i]] = i;
  } else {
    ForEachChunk(lms_count, par, [&](uint32_t, uint32_t begin, uint32_t end) {
      for (uint32_t i = begin; i < end; ++i) sa[reduced[i]] = i;
    });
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

constexpr uint32_t kMoveSeedsAlphabet = 4096;

/// Moves the sorted and flagged LMS suffixes in sa[0..lms_count) to the ends of their
/// buckets and clears the slots they leave.
template <class Char>
void MoveSeedsToBucketEnds(const Char* text, uint32_t lms_count, uint32_t alphabet, uint32_t* tails,
                           uint32_t* sa) {
  // The suffixes of one first character hold consecutive ranks and keep their order at the
  // end of its bucket: one move per bucket, from the last one, since no range moves left
  // and so none lands on a range not yet moved.
  const auto first_character = [text](uint32_t entry) { return text[entry & kPosition]; };
  uint32_t high = lms_count;
  for (uint32_t c = alphabet; c-- > 0 && high > 0;) {
    const uint32_t low = static_cast<uint32_t>(
        std::partition_point(sa, sa + high,
                             [&](uint32_t entry) { return first_character(entry) < c; }) -
        sa);
    const uint32_t count = high - low;
    tails[c] -= count;
    VERIFY(tails[c] >= low);
    std::memmove(sa + tails[c], sa + low, count * sizeof(uint32_t));
    std::fill(sa + low, sa + std::min(high, tails[c]), 0);
    high = low;
  }
}

/// SeedSortedLms on the threads of `par`; the same array.
template <class Char>
void SeedSortedLms(const Char* text, uint32_t n, uint32_t lms_count, uint32_t alphabet,
                   uint32_t* tails, uint32_t* sa, const Parallelism& par) {
  if (!par.Shared(n)) {
    SeedSortedLms(text, n, lms_count, tails, sa);
    return;
  }
  uint32_t* positions = sa + n - lms_count;
  const uint32_t listed = ListLmsPositions(text, n, positions, par);
  VERIFY(listed == lms_count);
  // The ranks in sa[0..lms_count) lie before the positions, since LMS positions are at
  // least two apart.
  ForEachChunk(lms_count, par, [&](uint32_t, uint32_t begin, uint32_t end) {
    for (uint32_t r = begin; r < end; ++r) {
      if (r + kPrefetchDistance < end) Prefetch(positions + sa[r + kPrefetchDistance]);
      sa[r] = positions[sa[r]] | kFlag;
    }
  });
  Fill(sa + lms_count, n - lms_count, 0, par);
  // Finding the ranges of the buckets costs a binary search per character.
  if (alphabet <= kMoveSeedsAlphabet) {
    MoveSeedsToBucketEnds(text, lms_count, alphabet, tails, sa);
    return;
  }
  for (uint32_t r = lms_count; r-- > 0;) {
    if (r >= kPrefetchDistance) Prefetch(text + (sa[r - kPrefetchDistance] & kPosition));
    const uint32_t entry = sa[r];
    sa[r] = 0;
    sa[--tails[text[entry & kPosition]]] = entry;
  }
}

/// Writes into sa[0..n) the start positions of the suffixes of text[0..n) in ascending
/// order, a suffix before every longer one it is a prefix of, and with `bwt` into
/// bwt[0..n) the character before each (text[sa[r] - 1], or 0 for the suffix at 0).
/// Requires text[i] < alphabet and n < kMaxLength.
template <class Char>
void SortSuffixes(const Char* text, uint32_t n, uint32_t alphabet, uint32_t* sa, Char* bwt) {
  if (n <= 1) {
    if (n == 1) sa[0] = 0;
    if (n == 1 && bwt != nullptr) bwt[0] = 0;
    return;
  }
  const uint32_t lms_count = SortLmsBySubstring(text, n, alphabet, sa);
  const uint32_t names = NameLmsPieces(text, n, lms_count, sa);
  // The buckets are rebuilt after the recursion, so only one level holds them at a time.
  SortLmsSuffixes(n, lms_count, names, sa);
  Buckets buckets(text, n, alphabet);
  SeedSortedLms(text, n, lms_count, buckets.Tails(), sa);
  InduceL<Keep::kAll>(text, n, buckets.Heads(), sa, bwt);
  InduceS<Keep::kAll>(text, n, buckets.Tails(), sa, bwt);
}

/// The same array on the threads of `par`; a level shorter than par.min_length, and every
/// level below it, is sorted by the serial steps above.
template <class Char>
void SortSuffixes(const Char* text, uint32_t n, uint32_t alphabet, uint32_t* sa,
                  const Parallelism& par, Char* bwt) {
  if (!par.Shared(n)) {
    SortSuffixes(text, n, alphabet, sa, bwt);
    return;
  }
  const uint32_t lms_count = SortLmsBySubstring(text, n, alphabet, sa, par);
  const uint32_t names = NameLmsPieces(text, n, lms_count, sa, par);
  SortLmsSuffixes(n, lms_count, names, sa, par);
  Buckets buckets(text, n, alphabet, par);
  SeedSortedLms(text, n, lms_count, alphabet, buckets.Tails(), sa, par);
  InduceL<Keep::kAll>(text, n, buckets.Heads(), sa, bwt);
  InduceS<Keep::kAll>(text, n, buckets.Tails(), sa, bwt);
}

}  // namespace induced_sort
}  // namespace suffix_array
