// The rare-segment finder: for every position of first + "$" + second + "#" and every
// frequency class (fst_freq, snd_freq differing by at most one) the shortest substring
// starting there that occurs exactly that often, grouped into segments with all their
// starts, in a deterministic order. Pure computation over the suffix structures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <ostream>
#include <utility>
#include <vector>

namespace corvane {

/// The starts of one segment in one sequence, in the order of the occurrences' ends: a view
/// into the collection that holds them, valid while it lives and is not added to.
class Starts {
 public:
  Starts(const int32_t* first, const int32_t* last) : first_(first), last_(last) {}

  const int32_t* begin() const { return first_; }
  const int32_t* end() const { return last_; }
  size_t size() const { return static_cast<size_t>(last_ - first_); }
  bool empty() const { return first_ == last_; }
  int32_t operator[](size_t i) const { return first_[i]; }

 private:
  const int32_t* first_;
  const int32_t* last_;
};

/// One rare segment as it is stored in its collection: its length and its starts in either
/// sequence.
class MinIntervalRef {
 public:
  MinIntervalRef(int32_t len, Starts fst_coords, Starts snd_coords)
      : len(len), fst_coords(fst_coords), snd_coords(snd_coords) {}

  int GetLen() const { return len; }
  Starts GetFstCoords() const { return fst_coords; }
  Starts GetSndCoords() const { return snd_coords; }

 private:
  int32_t len;
  Starts fst_coords;
  Starts snd_coords;
};

/// One rare segment built on its own: its length and its starts in either sequence, each
/// list in the order of the occurrences' end positions.
class MinInterval {
 public:
  MinInterval() = default;
  explicit MinInterval(int len) : len(len) {}
  explicit MinInterval(const MinIntervalRef& segment)
      : len(segment.GetLen()),
        fst_coords(segment.GetFstCoords().begin(), segment.GetFstCoords().end()),
        snd_coords(segment.GetSndCoords().begin(), segment.GetSndCoords().end()) {}

  void PushBackFst(int start) { fst_coords.push_back(start); }
  void PushBackSnd(int start) { snd_coords.push_back(start); }

  int GetLen() const { return len; }
  const std::vector<int32_t>& GetFstCoords() const { return fst_coords; }
  const std::vector<int32_t>& GetSndCoords() const { return snd_coords; }

 private:
  int32_t len = 0;
  std::vector<int32_t> fst_coords;
  std::vector<int32_t> snd_coords;
};

/// The segments of one frequency class, ordered by their smallest start in the joined text
/// (starts in the first sequence before those in the second); no two share a start. The
/// starts of all segments lie in one array, so a class of a million segments is two
/// allocations, not two million.
class MinIntervalCollection {
  struct Entry {
    int32_t len;
    uint32_t first;  // index of the segment's first start in `starts`
    uint32_t fst_count;
    uint32_t snd_count;
  };

 public:
  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = MinIntervalRef;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = MinIntervalRef;

    const_iterator(const MinIntervalCollection* col, size_t index) : col(col), index(index) {}
    MinIntervalRef operator*() const { return (*col)[index]; }
    const_iterator& operator++() {
      ++index;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return index == other.index; }
    bool operator!=(const const_iterator& other) const { return index != other.index; }

   private:
    const MinIntervalCollection* col;
    size_t index;
  };

  MinIntervalCollection(int fst_freq, int snd_freq) : fst_freq(fst_freq), snd_freq(snd_freq) {}

  void Reserve(size_t segment_count, size_t start_count) {
    entries.reserve(segment_count);
    starts.reserve(start_count);
  }
  /// Appends a segment; the caller keeps the order above.
  void Add(int32_t len, Starts fst_starts, Starts snd_starts);
  void Add(const MinInterval& interval);

  MinIntervalRef operator[](size_t i) const {
    const Entry& entry = entries[i];
    const int32_t* const fst = starts.data() + entry.first;
    return {entry.len,
            {fst, fst + entry.fst_count},
            {fst + entry.fst_count, fst + entry.fst_count + entry.snd_count}};
  }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, entries.size()}; }
  size_t size() const { return entries.size(); }

  int GetFstFreq() const { return fst_freq; }
  int GetSndFreq() const { return snd_freq; }

 private:
  int32_t fst_freq;
  int32_t snd_freq;
  std::vector<Entry> entries;
  std::vector<int32_t> starts;
};

/// The finder's result: one collection per class tried, by total frequency, then fst_freq.
using MinIntervalCollections = std::vector<MinIntervalCollection>;

/// "len\tfst,...\tsnd,...\n".
std::ostream& operator<<(std::ostream& os, const MinIntervalRef& interval);
/// One row "fst_freq\tsnd_freq\t" + interval per entry; nothing for an empty collection.
std::ostream& operator<<(std::ostream& os, const MinIntervalCollection& col);
/// The table of "shortest_matches.tsv": a header line, then every collection in order.
std::ostream& operator<<(std::ostream& os, const std::vector<MinIntervalCollection>& cols);

class MinIntervalFinder {
 public:
  using Array = std::vector<uint32_t>;

  /// Per text position, the shortest rare prefix of one frequency class. Entries stay
  /// unset until the first is assigned: only then is storage for all positions taken.
  class MinRarePrefix {
   public:
    struct ClassMinLen {
      int32_t clas = -1;
      int32_t len = std::numeric_limits<int32_t>::max();
      bool IsInit() const { return clas != -1 && len != std::numeric_limits<int32_t>::max(); }
    };

    MinRarePrefix(int fst_freq, int snd_freq, int size)
        : fst_freq(fst_freq), snd_freq(snd_freq), size(size) {}

    ClassMinLen operator[](int i) const { return mrp.empty() ? ClassMinLen{} : mrp[i]; }
    void Assign(int i, ClassMinLen entry);
    /// Takes the storage of every entry now, so that threads may assign different entries
    /// at once; ReleaseIfUnassigned gives it back when none was assigned after all.
    void Allocate();
    void ReleaseIfUnassigned();
    int Size() const { return size; }
    /// True once any entry was assigned.
    bool IsFilled() const { return !mrp.empty(); }

    int32_t fst_freq;
    int32_t snd_freq;

   private:
    int32_t size;
    std::vector<ClassMinLen> mrp;
  };

  /// Segments occurring at most about `max_freq` times in each sequence; with
  /// `force_highfreq_search` every class up to the bound is tried, otherwise the search stops
  /// at the first total frequency that yields any segment.
  /// The search runs on `threads` threads: with force_highfreq_search each width apart,
  /// otherwise each width in chunks of `scan_chunk` suffix-array indices (on texts of at
  /// least two chunks); the result is the same for any number and any chunk.
  MinIntervalFinder(int max_freq, bool force_highfreq_search, int threads = 1,
                    int64_t scan_chunk = kScanChunk);

  static constexpr int64_t kScanChunk = int64_t{1} << 18;

  /// The rare segments of the text indexed by `suffix_array` and `lcp`, whose first sequence
  /// is `fst_len` long, with starts relative to each sequence; one collection for every class
  /// tried. With `records` set it also receives the per-class records (GetMRP).
  MinIntervalCollections Find(const Array& suffix_array, const Array& lcp, int fst_len,
                              std::vector<MinRarePrefix>* records = nullptr) const;

  /// One record per class of every total frequency tried, in result order.
  std::vector<MinRarePrefix> GetMRP(const Array& suffix_array, const Array& lcp, int fst_len) const;

  /// Groups the records into segments, keeping for each end position the shortest one.
  static MinIntervalCollections PrefixesToIntervals(const std::vector<MinRarePrefix>& mrp_vec,
                                                    int fst_len, int threads = 1);

 private:
  bool ScanWidth(const Array& suffix_array, const Array& lcp, int64_t fst_len, int64_t w,
                 std::vector<MinRarePrefix>& mrp_vec) const;
  bool ScanWidthInChunks(const Array& suffix_array, const Array& lcp, int64_t fst_len, int64_t w,
                         std::vector<MinRarePrefix>& mrp_vec) const;
  bool ScanWindows(const Array& suffix_array, const Array& lcp, int64_t fst_len, int64_t w,
                   int64_t begin, int64_t end, std::vector<MinRarePrefix>& mrp_vec) const;
  bool ScanPairs(const Array& suffix_array, const Array& lcp, int64_t fst_len, int64_t begin,
                 int64_t end, std::vector<MinRarePrefix>& mrp_vec) const;
  static void CollectSegments(const MinRarePrefix& mrp, int fst_len, MinIntervalCollection& col);

  const int32_t max_freq;
  const int32_t min_freq;
  const bool force_highfreq_search;
  const int threads;
  const int64_t scan_chunk;
};

}  // namespace corvane
