// The rare-segment finder: for every position of first + "$" + second + "#" and every
// frequency class (fst_freq, snd_freq differing by at most one) the shortest substring
// starting there that occurs exactly that often, grouped into segments with all their
// starts; also the reports of what it found.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tools/common/logging.hpp"
#include "tools/suffix_array/suffix_array.hpp"

namespace corvane {

/// One rare segment: its length and all its starts in either sequence, ascending.
class MinInterval {
 public:
  MinInterval() = default;
  explicit MinInterval(int len) : len(len) {}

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

/// The segments of one frequency class, keyed by class identifier (iteration order is
/// the hash map's).
class MinIntervalCollection {
 public:
  using Map = std::unordered_map<int32_t, MinInterval>;

  MinIntervalCollection(int fst_freq, int snd_freq) : fst_freq(fst_freq), snd_freq(snd_freq) {}

  /// Adds the entry MinInterval(args...) for `clas` unless `clas` already has one.
  template <class... Args>
  void Emplace(int clas, Args&&... args) {
    intervals.try_emplace(clas, std::forward<Args>(args)...);
  }
  /// The entry of `clas`, created empty when absent.
  MinInterval& operator[](const int& clas) { return intervals[clas]; }

  Map::iterator begin() { return intervals.begin(); }
  Map::iterator end() { return intervals.end(); }
  Map::const_iterator begin() const { return intervals.begin(); }
  Map::const_iterator end() const { return intervals.end(); }
  Map::const_iterator cbegin() const { return intervals.cbegin(); }
  Map::const_iterator cend() const { return intervals.cend(); }

  int GetFstFreq() const { return fst_freq; }
  int GetSndFreq() const { return snd_freq; }

 private:
  int32_t fst_freq;
  int32_t snd_freq;
  Map intervals;
};

/// The finder's result: one collection per class tried, by total frequency, then fst_freq.
using MinIntervalCollections = std::vector<MinIntervalCollection>;

/// "len\tfst,...\tsnd,...\n".
std::ostream& operator<<(std::ostream& os, const MinInterval& interval);
/// One row "fst_freq\tsnd_freq\t" + interval per entry; nothing for an empty collection.
std::ostream& operator<<(std::ostream& os, const MinIntervalCollection& col);
/// The table of "shortest_matches.tsv": a header line, then every collection in order.
std::ostream& operator<<(std::ostream& os, const std::vector<MinIntervalCollection>& cols);

class MinIntervalFinder {
 public:
  using SuffixArray = suffix_array::SuffixArray<std::string, long>;
  using LCP = suffix_array::LCP<std::string>;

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
    int Size() const { return size; }
    /// True once any entry was assigned.
    bool IsFilled() const { return !mrp.empty(); }

    const int32_t fst_freq;
    const int32_t snd_freq;

   private:
    int32_t size;
    std::vector<ClassMinLen> mrp;
  };

  struct ClassCoord {
    int32_t lcp_class = -1;
    int32_t coord = -1;
  };

  /// With `exprt` set, creates `outdir`, where Find then writes its per-class reports;
  /// throws UserError when it cannot.
  MinIntervalFinder(logging::Logger& logger, int max_freq, bool force_highfreq_search, bool exprt,
                    std::filesystem::path outdir);

  /// The rare segments of the text of `lcp`, whose first sequence is `fst_len` long, with
  /// starts relative to each sequence; one collection for every class tried.
  MinIntervalCollections Find(const LCP& lcp, int fst_len) const;

  /// One record per class of every total frequency tried, in result order.
  std::vector<MinRarePrefix> GetMRP(const LCP& lcp, int fst_len) const;

  /// Groups the records into segments, keeping for each end position the shortest one.
  MinIntervalCollections PrefixesToIntervals(const std::vector<MinRarePrefix>& mrp_vec,
                                             int fst_len) const;

  /// Writes one "FstFreq<f>_SndFreq<s>.tsv" per record into `outpath` (created when
  /// missing); the records that received nothing are left out when their files would
  /// together exceed kUnfilledReportLimit bytes, and an earlier run's file of theirs removed.
  /// Throws UserError for a directory it cannot create or a file it cannot write or remove.
  void OutputMRP(const std::vector<MinRarePrefix>& srp_vec, std::filesystem::path outpath) const;

  /// Size in bytes of the report of a class without any entry over a text of `n` positions.
  static uint64_t UnfilledReportBytes(int64_t n);

  static constexpr uint64_t kUnfilledReportLimit = uint64_t{1} << 30;

 private:
  bool ScanWidth(const LCP& lcp, int64_t fst_len, int64_t w,
                 std::vector<MinRarePrefix>& mrp_vec) const;
  static void CollectSegments(const MinRarePrefix& mrp, int fst_len, MinIntervalCollection& col);

  logging::Logger& logger;
  const int32_t max_freq;
  const int32_t min_freq;
  const bool force_highfreq_search;
  const bool exprt;
  const std::filesystem::path outdir;
};

}  // namespace corvane
