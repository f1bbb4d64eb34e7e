/*
 * Runs the interval finder on pairs of sequences and compares the results with answers worked out
 * by hand and with a slow reference search that takes its counts straight from the index arrays. A
 * pair is joined into one text and indexed; the search turns that index into per-class records,
 * and the records into collections of segments, and both stages are checked. Collections are first
 * copied into plain structs with equality and printing, so the order of segments and of starts
 * counts as part of the result. Further tests cover segment order, group numbering, table output,
 * the working directory and the splitting of work among threads.
 */
#include "anchors/min_interval.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "index/suffix_array.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using corvane::MinInterval;
using corvane::MinIntervalCollection;
using corvane::MinIntervalCollections;
using corvane::MinIntervalFinder;
using corvane::MinIntervalRef;
using test_support::TempDir;
using Record = MinIntervalFinder::MinRarePrefix;
using ClassMinLen = Record::ClassMinLen;

// The joined text is two characters longer than both sequences together, and the second sequence
// begins at fst_len + 1. For "ACACA" and "ACA" the text is "ACACA$ACA#", fst_len is 5 and position
// 7 is start 1 of the second sequence.
struct Indexed {
  Indexed(const std::string& first, const std::string& second)
      : text(first + "$" + second + "#"),
        fst_len(static_cast<int>(first.size())),
        suf_arr(suffix_array::BuildSuffixArray(text)),
        lcp(suffix_array::BuildLcpArray(text, suf_arr)) {}
  // Members are initialised in the order of declaration: the suffix array is built from the text
  // and the LCP array from both, so text, suf_arr and lcp must keep this order.
  std::string text;
  int fst_len;
  MinIntervalFinder::Array suf_arr;
  MinIntervalFinder::Array lcp;
};

MinIntervalCollections FindIn(const MinIntervalFinder& finder, const Indexed& indexed) {
  return finder.Find(indexed.suf_arr, indexed.lcp, indexed.fst_len);
}

std::vector<Record> RecordsOf(const MinIntervalFinder& finder, const Indexed& indexed) {
  return finder.GetMRP(indexed.suf_arr, indexed.lcp, indexed.fst_len);
}

// ---------------------------------------------------------------------------------------
// Comparable view of a result: per class, its segments in the order of the collection.

struct Segment {
  int len;
  // Both lists count from 0 within their own sequence, not within the joined text.
  std::vector<int32_t> fst;
  std::vector<int32_t> snd;
  bool operator==(const Segment& o) const {
    return std::tie(len, fst, snd) == std::tie(o.len, o.fst, o.snd);
  }
};

struct ClassView {
  int fst_freq;
  int snd_freq;
  std::vector<Segment> segments;
  bool operator==(const ClassView& o) const {
    return fst_freq == o.fst_freq && snd_freq == o.snd_freq && segments == o.segments;
  }
};

// Must stay above the ClassView operator that uses it: its argument types belong to the standard
// library or are built in, so argument-dependent lookup would not find it in this namespace.
std::ostream& operator<<(std::ostream& os, const std::vector<int32_t>& values) {
  for (size_t i = 0; i < values.size(); ++i) os << (i > 0 ? "," : "") << values[i];
  return os;
}

std::ostream& operator<<(std::ostream& os, const ClassView& view) {
  os << "(" << view.fst_freq << "," << view.snd_freq << ")";
  for (const Segment& s : view.segments) {
    os << " {len " << s.len << " [" << s.fst << "] [" << s.snd << "]}";
  }
  return os;
}

// Copies the coordinates out, so the views stay usable when the collections they came from were
// temporaries.
std::vector<ClassView> ViewOf(const MinIntervalCollections& cols) {
  std::vector<ClassView> views;
  for (const MinIntervalCollection& col : cols) {
    ClassView view{col.GetFstFreq(), col.GetSndFreq(), {}};
    for (const MinIntervalRef interval : col) {
      const corvane::Starts fst = interval.GetFstCoords();
      const corvane::Starts snd = interval.GetSndCoords();
      view.segments.push_back(
          {interval.GetLen(), {fst.begin(), fst.end()}, {snd.begin(), snd.end()}});
    }
    // Checks that iterating yields as many segments as size() reports; comparing the views alone
    // would not notice a wrong size().
    EXPECT_EQ(view.segments.size(), col.size());
    views.push_back(view);
  }
  return views;
}

// ---------------------------------------------------------------------------------------
// Reference: the search as first designed, every record of every width allocated in full,
// with each window's shared prefix and counts taken directly from the arrays.

struct NaiveRecord {
  int fst_freq;
  int snd_freq;
  // One entry per position of the joined text, indexed by start; an entry left at its default
  // means that no segment of this class starts there.
  std::vector<ClassMinLen> mrp;
};

// Slides a window of w neighbouring ranks over the suffix array. A window is recorded when its
// suffixes share a prefix that no suffix outside it shares, and when its starts divide almost
// evenly between the sequences.
std::vector<NaiveRecord> NaiveGetMRP(const Indexed& indexed, int max_freq, bool force) {
  const auto& suf_arr = indexed.suf_arr;
  const auto& lcp = indexed.lcp;
  const int64_t n = static_cast<int64_t>(suf_arr.size());
  std::vector<NaiveRecord> mrp_vec;
  // The bound follows from the even split: at twice the smaller limit each sequence holds at most
  // that many occurrences. With max_freq 50 and a first sequence of 5 the last width is 10; a zero
  // or negative bound gives no width and no record.
  for (int64_t w = 2; w <= 2 * std::min(indexed.fst_len, max_freq); ++w) {
    // A record is made for each split of the width before the search, including splits that can
    // never be filled, so the position of a record depends on its two counts alone.
    for (int64_t f = 1; f < w; ++f) {
      mrp_vec.push_back(
          {static_cast<int>(f), static_cast<int>(w - f), std::vector<ClassMinLen>(n)});
    }
    bool found_anchor = false;
    // The window covers ranks i to i + j. A width above n is cut to the whole array, where the two
    // end marks leave no shared prefix, so nothing is recorded but the empty records still exist.
    const int64_t j = std::max<int64_t>(std::min(w, n) - 1, 0);
    for (int64_t i = 0; i + j < n; ++i) {
      // lcp[r] belongs to ranks r and r + 1, so the minimum over i to i + j - 1 is the length of
      // the prefix shared by the whole window.
      int64_t cur = lcp[i];
      for (int64_t r = i; r < i + j; ++r) cur = std::min<int64_t>(cur, lcp[r]);
      // How much of that prefix the neighbours just outside share, 0 at either end of the array. A
      // neighbour that reaches cur means the prefix also occurs outside the window, which the
      // strict comparison below rejects.
      const int64_t prev = i > 0 ? std::min<int64_t>(lcp[i - 1], cur) : 0;
      const int64_t next = i + j < n - 1 ? std::min<int64_t>(lcp[i + j], cur) : 0;
      // The comparison with fst_len also counts the "$" suffix for the first sequence. This
      // changes no record, because a window holding it has a shared prefix of 0 and fails the test
      // below.
      int64_t fst_freq = 0;
      for (int64_t r = i; r <= i + j; ++r)
        fst_freq += int64_t{suf_arr[r]} <= indexed.fst_len ? 1 : 0;
      const int64_t snd_freq = j + 1 - fst_freq;
      // The integer division allows counts that differ by at most one: width 4 admits only (2,2),
      // width 5 admits (2,3) and (3,2).
      if (std::max(prev, next) < cur && std::min(fst_freq, snd_freq) >= 1 &&
          std::max(fst_freq, snd_freq) <= (w + 1) / 2) {
        // Widths below w contribute 1 + 2 + ... + (w - 2) records, which is (w - 1)(w - 2) / 2.
        // For w = 3 and fst_freq = 2 the index is 1 + 1 = 2, after (1,1) and (1,2).
        NaiveRecord& record = mrp_vec[(w - 1) * (w - 2) / 2 + fst_freq - 1];
        EXPECT_EQ(record.snd_freq, snd_freq);
        // Without force this ends the search after the current width, not at this window, so the
        // other windows of the same width are still recorded.
        found_anchor = !force;
        // One character more than the neighbours share is the shortest prefix found in this window
        // alone. Accepted windows of one width never overlap, so no entry is written twice; the
        // first rank i serves as the group's number.
        for (int64_t k = i; k <= i + j; ++k) {
          record.mrp[suf_arr[k]] = {static_cast<int32_t>(i),
                                    static_cast<int32_t>(std::max(prev, next) + 1)};
        }
      }
    }
    if (found_anchor) break;
  }
  return mrp_vec;
}

// Segments are the groups of one class of the records, each occurrence kept only when no
// later start ends at the same place; the segments of a class ordered by their smallest
// start in the joined text.
MinIntervalCollections NaivePrefixesToIntervals(const std::vector<NaiveRecord>& mrp_vec,
                                                int fst_len) {
  MinIntervalCollections cols;
  for (const NaiveRecord& record : mrp_vec) {
    const int n = static_cast<int>(record.mrp.size());
    // Starts are visited in ascending order and a later one overwrites an earlier one with the
    // same end, which keeps the shortest segment per end. In "ACACA$ACA#" class (2,1) holds "AC"
    // at 0, 2, 6 and "C" at 1, 3, 7; both end at 2, 4, 8, so only "C" remains.
    std::map<int, int> start_of_end;
    for (int st = 0; st < n; ++st) {
      if (record.mrp[st].IsInit()) start_of_end[st + record.mrp[st].len] = st;
    }
    // Per group, its starts in the order of their ends.
    std::map<int, std::vector<int>> starts_of_group;
    for (const auto& [end, st] : start_of_end) starts_of_group[record.mrp[st].clas].push_back(st);
    std::vector<std::vector<int>> groups;
    for (const auto& [clas, starts] : starts_of_group) groups.push_back(starts);
    // The map yields groups by suffix rank, which follows the alphabet; sorting by smallest start
    // replaces that with the order of the text.
    std::sort(
        groups.begin(), groups.end(), [](const std::vector<int>& a, const std::vector<int>& b) {
          return *std::min_element(a.begin(), a.end()) < *std::min_element(b.begin(), b.end());
        });
    // Added even when the record has no groups, so collection k belongs to record k.
    cols.emplace_back(record.fst_freq, record.snd_freq);
    for (const std::vector<int>& starts : groups) {
      // A group comes from one window, which gave all its starts the same length, so the first
      // start can supply it.
      MinInterval segment(record.mrp[starts.front()].len);
      for (const int st : starts) {
        // The second sequence lies behind the first and the "$": with fst_len 5, joined start 7
        // becomes 7 - 5 - 1 = 1.
        if (st < fst_len) {
          segment.PushBackFst(st);
        } else {
          segment.PushBackSnd(st - fst_len - 1);
        }
      }
      cols.back().Add(segment);
    }
  }
  return cols;
}

// ---------------------------------------------------------------------------------------
// Worked cases: every class up to the last width tried, empty unless listed.

struct FinderCase {
  const char* name;
  std::string first;
  std::string second;
  int max_freq;
  bool force;
  // Fixes the number of records expected, last_width * (last_width - 1) / 2: 3 for width 3, 45 for
  // width 10, and none for width 1.
  int last_width;
  // Only the classes that have segments; Expected adds the empty ones around them.
  std::vector<ClassView> filled;
};

// GoogleTest finds this by argument-dependent lookup and shows the case name instead of the raw
// bytes of the struct.
void PrintTo(const FinderCase& c, std::ostream* os) {
  *os << c.name;
}

// Lays out the classes in the order of the records, by width and then by the first count, and puts
// the listed ones in their places.
std::vector<ClassView> Expected(const FinderCase& c) {
  std::vector<ClassView> views;
  for (int w = 2; w <= c.last_width; ++w) {
    for (int f = 1; f < w; ++f) views.push_back({f, w - f, {}});
  }
  for (const ClassView& filled : c.filled) {
    for (ClassView& view : views) {
      if (view.fst_freq == filled.fst_freq && view.snd_freq == filled.snd_freq) view = filled;
    }
  }
  return views;
}

class FinderExample : public testing::TestWithParam<FinderCase> {};

// The segments of a class are compared in order: by their smallest start in the joined text.
TEST_P(FinderExample, FindsTheExpectedSegmentsAndFillsOnlyTheirRecords) {
  const FinderCase& c = GetParam();
  const Indexed indexed(c.first, c.second);
  const MinIntervalFinder finder(c.max_freq, c.force);
  const std::vector<ClassView> expected = Expected(c);
  EXPECT_EQ(ViewOf(FindIn(finder, indexed)), expected);

  const std::vector<Record> records = RecordsOf(finder, indexed);
  ASSERT_EQ(records.size(), expected.size());
  // A record with at least one entry keeps at least one start after the choice per end, so filled
  // records and classes with segments must be equal in number.
  size_t filled = 0;
  for (const Record& record : records) filled += record.IsFilled() ? 1 : 0;
  EXPECT_EQ(filled, c.filled.size());
}

const std::string kTandemUnit = "ACGTT";

std::string Repeat(const std::string& unit, int copies) {
  std::string text;
  for (int i = 0; i < copies; ++i) text += unit;
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, FinderExample,
    testing::Values(
        FinderCase{"RarestClassOnly", "ACACA", "ACA", 50, false, 3, {{2, 1, {{1, {1, 3}, {1}}}}}},
        FinderCase{"ForcedSearch",
                   "ACACA",
                   "ACA",
                   50,
                   true,
                   10,
                   {{2, 1, {{1, {1, 3}, {1}}}}, {3, 2, {{1, {0, 2, 4}, {0, 2}}}}}},
        FinderCase{"SameSequenceTwice",
                   "ACGT",
                   "ACGT",
                   50,
                   false,
                   2,
                   {{1, 1, {{1, {0}, {0}}, {1, {1}, {1}}, {1, {2}, {2}}, {1, {3}, {3}}}}}},
        // The suffixes of T, G, C, A sort the other way round: the segments still come by
        // their starts.
        FinderCase{"StartsAgainstSuffixOrder",
                   "TGCA",
                   "TGCA",
                   50,
                   false,
                   2,
                   {{1, 1, {{1, {0}, {0}}, {1, {1}, {1}}, {1, {2}, {2}}, {1, {3}, {3}}}}}},
        FinderCase{"ShortestSegmentPerEnd",
                   "AAC",
                   "AAC",
                   50,
                   false,
                   2,
                   {{1, 1, {{2, {0}, {0}}, {1, {2}, {2}}}}}},
        FinderCase{"NothingShared", "AAAA", "CCCC", 50, false, 8, {}},
        FinderCase{"TwiceInFirstOverBound", "ACGTACGT", "ACGT", 1, false, 2, {}},
        FinderCase{
            "TwiceInFirst",
            "ACGTACGT",
            "ACGT",
            50,
            false,
            3,
            {{2, 1, {{1, {0, 4}, {0}}, {1, {1, 5}, {1}}, {1, {2, 6}, {2}}, {1, {3, 7}, {3}}}}}},
        // Every shared substring occurs twice as often in the first: no class is ever
        // admissible, so all 4,950 classes up to width 100 are tried and none is filled.
        FinderCase{"TandemOfDoubleCopyNumber",
                   Repeat(kTandemUnit, 40),
                   Repeat(kTandemUnit, 20),
                   50,
                   false,
                   100,
                   {}},
        FinderCase{"FirstEmpty", "", "ACGT", 50, false, 1, {}},
        FinderCase{"BoundZero", "ACGT", "ACGT", 0, false, 1, {}},
        FinderCase{"BoundNegative", "ACGT", "ACGT", -5, true, 1, {}}),
    [](const testing::TestParamInfo<FinderCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Property: identical records and collections to the reference on many small inputs.

std::string RandomDna(std::mt19937& rng, size_t len, int alphabet = 4) {
  std::string dna;
  // A smaller alphabet takes the leading letters, so 2 gives A and C alone, which makes repeats
  // more frequent.
  for (size_t i = 0; i < len; ++i) dna += "ACGT"[rng() % alphabet];
  return dna;
}

// The drawn letter can equal the one it replaces, so the number of substitutions is an upper
// limit. An empty string comes back unchanged.
std::string Mutated(std::mt19937& rng, std::string dna, int substitutions) {
  for (int s = 0; s < substitutions && !dna.empty(); ++s)
    dna[rng() % dna.size()] = "ACGT"[rng() % 4];
  return dna;
}

// Four pairs in each of 15 rounds give 60: unrelated sequences, short tandem repeats, runs of a
// single letter, and a sequence against a copy of itself with its beginning repeated at the end.
std::vector<std::pair<std::string, std::string>> SmallPairs() {
  std::mt19937 rng(3141);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int round = 0; round < 15; ++round) {
    // Lengths run from 0 to 29, so an empty sequence on either side can come up.
    pairs.emplace_back(RandomDna(rng, rng() % 30, 2 + rng() % 3), RandomDna(rng, rng() % 30));
    const std::string unit = RandomDna(rng, 1 + rng() % 4);
    const std::string tandem = Mutated(rng, Repeat(unit, 3 + rng() % 8), rng() % 3);
    // Dropping up to three leading characters shifts the repeat against the first sequence. The
    // shortest tandem is one letter times three, so the offset never passes the end, where substr
    // would throw.
    pairs.emplace_back(tandem, Mutated(rng, tandem.substr(rng() % 4), rng() % 3));
    pairs.emplace_back(std::string(rng() % 25, 'A'), std::string(rng() % 25, 'A'));
    const std::string first = RandomDna(rng, 5 + rng() % 25);
    pairs.emplace_back(first, Mutated(rng, first + first.substr(0, rng() % 6), 1));
  }
  return pairs;
}

// A failed ASSERT leaves only this helper, not the calling test, and needs a function returning
// void.
void ExpectSameRecords(const std::vector<Record>& actual, const std::vector<Record>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t k = 0; k < actual.size(); ++k) {
    ASSERT_EQ(actual[k].fst_freq, expected[k].fst_freq);
    ASSERT_EQ(actual[k].snd_freq, expected[k].snd_freq);
    ASSERT_EQ(actual[k].Size(), expected[k].Size());
    ASSERT_EQ(actual[k].IsFilled(), expected[k].IsFilled());
    for (int p = 0; p < actual[k].Size(); ++p) {
      ASSERT_EQ(actual[k][p].clas, expected[k][p].clas) << "record " << k << " pos " << p;
      ASSERT_EQ(actual[k][p].len, expected[k][p].len) << "record " << k << " pos " << p;
    }
  }
}

TEST(MinIntervalFinderTest, AgreesWithFullyAllocatedReference) {
  for (const auto& [first, second] : SmallPairs()) {
    const Indexed indexed(first, second);
    // No first sequence here is longer than 40, so with 50 the length of the sequence limits the
    // widths; the small values let max_freq do so.
    for (const int max_freq : {1, 2, 3, 7, 50}) {
      for (const bool force : {false, true}) {
        SCOPED_TRACE(first + " / " + second + " max_freq " + std::to_string(max_freq) +
                     (force ? " forced" : ""));
        const MinIntervalFinder finder(max_freq, force);
        const std::vector<NaiveRecord> expected = NaiveGetMRP(indexed, max_freq, force);
        const std::vector<Record> records = RecordsOf(finder, indexed);
        ASSERT_EQ(records.size(), expected.size());
        for (size_t k = 0; k < records.size(); ++k) {
          ASSERT_EQ(records[k].fst_freq, expected[k].fst_freq);
          ASSERT_EQ(records[k].snd_freq, expected[k].snd_freq);
          ASSERT_EQ(records[k].Size(), static_cast<int>(expected[k].mrp.size()));
          bool any_set = false;
          // Positions are read from unfilled records too, so a record without storage must answer
          // like one full of default entries.
          for (int p = 0; p < records[k].Size(); ++p) {
            ASSERT_EQ(records[k][p].clas, expected[k].mrp[p].clas)
                << "record " << k << " pos " << p;
            ASSERT_EQ(records[k][p].len, expected[k].mrp[p].len) << "record " << k << " pos " << p;
            any_set = any_set || expected[k].mrp[p].IsInit();
          }
          // Storage is taken only by records that receive an entry.
          ASSERT_EQ(records[k].IsFilled(), any_set) << "record " << k;
        }
        const std::vector<ClassView> naive =
            ViewOf(NaivePrefixesToIntervals(expected, indexed.fst_len));
        ASSERT_EQ(ViewOf(MinIntervalFinder::PrefixesToIntervals(records, indexed.fst_len)), naive);

        // Find is GetMRP followed by PrefixesToIntervals, and hands out the same records.
        std::vector<Record> handed_out;
        ASSERT_EQ(ViewOf(finder.Find(indexed.suf_arr, indexed.lcp, indexed.fst_len, &handed_out)),
                  naive);
        ExpectSameRecords(handed_out, records);
        ASSERT_EQ(ViewOf(FindIn(finder, indexed)), naive);
      }
    }
  }
}

// The smallest start of a segment in the joined text first + "$" + second + "#".
int SmallestJoinedStart(const MinIntervalRef& segment, int fst_len) {
  // Each start in the first sequence precedes those in the second, which are shifted by fst_len +
  // 1, so the second list matters only when the first is empty. At least one list must have a
  // start, since the minimum of an empty range cannot be dereferenced; the caller asserts this
  // beforehand.
  if (!segment.GetFstCoords().empty()) {
    return *std::min_element(segment.GetFstCoords().begin(), segment.GetFstCoords().end());
  }
  return fst_len + 1 +
         *std::min_element(segment.GetSndCoords().begin(), segment.GetSndCoords().end());
}

// The documented order, checked directly on every collection of a forced search: segments
// by ascending smallest start (starts in the first sequence before those in the second),
// each list of starts ascending, no start in two segments of one class.
TEST(MinIntervalFinderTest, SegmentsOfAClassComeBySmallestStartInTheJoinedText) {
  int segments_seen = 0;
  for (const auto& [first, second] : SmallPairs()) {
    SCOPED_TRACE(first + " / " + second);
    const Indexed indexed(first, second);
    for (const MinIntervalCollection& col : FindIn(MinIntervalFinder(50, true), indexed)) {
      // Begins anew for each collection, below the smallest possible start of 0.
      int previous = -1;
      std::vector<int> joined_starts;
      for (const MinIntervalRef segment : col) {
        ASSERT_FALSE(segment.GetFstCoords().empty() && segment.GetSndCoords().empty());
        // begin() and end() come from two separate calls, so both calls must refer to the same
        // stored starts.
        ASSERT_TRUE(std::is_sorted(segment.GetFstCoords().begin(), segment.GetFstCoords().end()));
        ASSERT_TRUE(std::is_sorted(segment.GetSndCoords().begin(), segment.GetSndCoords().end()));
        const int smallest = SmallestJoinedStart(segment, indexed.fst_len);
        ASSERT_LT(previous, smallest);
        previous = smallest;
        for (const int st : segment.GetFstCoords()) joined_starts.push_back(st);
        for (const int st : segment.GetSndCoords())
          joined_starts.push_back(indexed.fst_len + 1 + st);
        ++segments_seen;
      }
      // Sorting brings equal starts together, so adjacent_find reports a start that lies in two
      // segments of the class.
      std::sort(joined_starts.begin(), joined_starts.end());
      ASSERT_EQ(std::adjacent_find(joined_starts.begin(), joined_starts.end()),
                joined_starts.end());
    }
  }
  // Keeps the test from passing on collections that are nearly all empty.
  EXPECT_GT(segments_seen, 300);
}

// The class identifiers of the records are ranks in the suffix array, which say nothing
// about positions: any renumbering of them gives the same segments in the same order.
TEST(MinIntervalFinderTest, SegmentOrderDoesNotDependOnClassIdentifiers) {
  std::mt19937 rng(99);
  for (const auto& [first, second] : SmallPairs()) {
    SCOPED_TRACE(first + " / " + second);
    const Indexed indexed(first, second);
    const std::vector<Record> records = RecordsOf(MinIntervalFinder(50, true), indexed);
    const int n = static_cast<int>(indexed.text.size());
    // A permutation of 0 to n - 1: ranks are below n, so each is a valid index, and no two groups
    // are merged under one number.
    std::vector<int32_t> renumbered(n);
    for (int32_t k = 0; k < n; ++k) renumbered[k] = k;
    std::shuffle(renumbered.begin(), renumbered.end(), rng);
    std::vector<Record> relabelled;
    for (const Record& record : records) {
      relabelled.emplace_back(record.fst_freq, record.snd_freq, record.Size());
      for (int p = 0; p < record.Size(); ++p) {
        // Copying only set entries keeps the same positions set in the new record and looks up no
        // number from a default entry.
        if (record[p].IsInit())
          relabelled.back().Assign(p, {renumbered[record[p].clas], record[p].len});
      }
    }
    ASSERT_EQ(ViewOf(MinIntervalFinder::PrefixesToIntervals(relabelled, indexed.fst_len)),
              ViewOf(MinIntervalFinder::PrefixesToIntervals(records, indexed.fst_len)));
  }
}

// The finder is given no place to write and writes nowhere: not even into the working
// directory, with the per-class records handed out.
TEST(MinIntervalFinderTest, FindTouchesNoFileSystem) {
  TempDir dir;
  // The working directory belongs to the whole process, so it is put back before the checks and
  // later tests run where they started.
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  const Indexed indexed("ACACA", "ACA");
  std::vector<Record> records;
  const MinIntervalCollections cols =
      MinIntervalFinder(50, true).Find(indexed.suf_arr, indexed.lcp, indexed.fst_len, &records);
  fs::current_path(previous);
  EXPECT_FALSE(records.empty());
  EXPECT_EQ(cols.size(), records.size());
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// ---------------------------------------------------------------------------------------
// The segment table.

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline yields no extra empty line after a final newline, and gives the same lines when that
  // newline is absent; the test therefore checks the last character separately.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct TableCase {
  const char* name;
  std::string first;
  std::string second;
  // Fields are separated by tabs: class counts, length, then the starts in each sequence. "2, 1,
  // 1, 1,3, 1" in that order means class (2,1), length 1, starts 1 and 3 in the first and 1 in the
  // second.
  std::vector<std::string> rows;  // in this order
};

void PrintTo(const TableCase& c, std::ostream* os) {
  *os << c.name;
}

class ShortestMatchesTable : public testing::TestWithParam<TableCase> {};

TEST_P(ShortestMatchesTable, HasHeaderThenOneRowPerSegmentInOrder) {
  const TableCase& c = GetParam();
  const Indexed indexed(c.first, c.second);
  std::ostringstream out;
  out << FindIn(MinIntervalFinder(50, false), indexed);
  const std::string text = out.str();
  ASSERT_EQ(text.back(), '\n');
  std::vector<std::string> lines = Lines(text);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "FstFreq\tSndFreq\tLength\tFstStarts\tSndStarts");
  // Without the header, an input with no segments must leave no lines at all.
  lines.erase(lines.begin());
  EXPECT_THAT(lines, testing::ElementsAreArray(c.rows));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ShortestMatchesTable,
    testing::Values(TableCase{"OneSegmentTwiceInFirst", "ACACA", "ACA", {"2\t1\t1\t1,3\t1"}},
                    TableCase{"SameSequenceTwice",
                              "ACGT",
                              "ACGT",
                              {"1\t1\t1\t0\t0", "1\t1\t1\t1\t1", "1\t1\t1\t2\t2", "1\t1\t1\t3\t3"}},
                    TableCase{"StartsAgainstSuffixOrder",
                              "TGCA",
                              "TGCA",
                              {"1\t1\t1\t0\t0", "1\t1\t1\t1\t1", "1\t1\t1\t2\t2", "1\t1\t1\t3\t3"}},
                    TableCase{"TwiceInFirst",
                              "ACGTACGT",
                              "ACGT",
                              {"2\t1\t1\t0,4\t0", "2\t1\t1\t1,5\t1", "2\t1\t1\t2,6\t2",
                               "2\t1\t1\t3,7\t3"}},
                    TableCase{"FirstEmpty", "", "ACGT", {}}),
    [](const testing::TestParamInfo<TableCase>& info) { return std::string(info.param.name); });

TEST(MinIntervalOutput, JoinsStartsWithCommasAndWritesEveryEntryOfEveryCollectionInOrder) {
  MinIntervalCollections cols;
  // This collection stays empty and must add no row: the expected text holds the header and the
  // two rows of the second collection.
  cols.emplace_back(1, 1);
  cols.emplace_back(2, 1);
  MinInterval segment(12);
  for (const int start : {3, 40}) segment.PushBackFst(start);
  segment.PushBackSnd(7);
  cols.back().Add(segment);
  MinInterval second_only(5);  // a list without starts is an empty field
  second_only.PushBackSnd(0);
  cols.back().Add(second_only);
  EXPECT_EQ(cols.front().size(), 0u);
  EXPECT_EQ(cols.back().size(), 2u);
  std::ostringstream out;
  out << cols;
  EXPECT_EQ(out.str(),
            "FstFreq\tSndFreq\tLength\tFstStarts\tSndStarts\n2\t1\t12\t3,40\t7\n2\t1\t5\t\t0\n");
}

// Threads split the forced search by width and the first-found search into chunks of the
// suffix array (of one index up); either way every collection and record must be the one
// thread's. In the second pair nothing occurs once in each sequence, so the first width's
// record is filled by no chunk and must end up empty, as on one thread.
TEST(MinIntervalFinderThreads, EveryClassAndRecordIsTheSameForAnyNumberOfThreadsAndChunks) {
  std::mt19937 rng(2718);
  const std::string unit = RandomDna(rng, 40);
  std::string tandem_first;
  std::string tandem_second;
  for (int copy = 0; copy < 12; ++copy) {
    tandem_first += Mutated(rng, unit, 2);
    // Leaves out copies 1, 5 and 9, so the second array has 9 copies against 12, each with its own
    // substitutions.
    if (copy % 4 != 1) tandem_second += Mutated(rng, unit, 2);
  }
  const std::string block = RandomDna(rng, 300);
  const struct {
    const char* name;
    std::string first;
    std::string second;
  } pairs[] = {{"tandem", tandem_first, tandem_second}, {"doubled", block + block, block}};
  for (const auto& pair : pairs) {
    const Indexed indexed(pair.first, pair.second);
    for (const bool force : {false, true}) {
      std::vector<MinIntervalFinder::MinRarePrefix> one_thread;
      // The result on one thread is the reference for the chunk sizes below.
      const MinIntervalCollections one =
          MinIntervalFinder(12, force, 1)
              .Find(indexed.suf_arr, indexed.lcp, indexed.fst_len, &one_thread);
      ASSERT_FALSE(one_thread.empty());
      // Any substring of the block occurs at least twice in the doubled block, so class (1,1)
      // cannot be filled.
      if (std::string(pair.name) == "doubled" && !force) {
        EXPECT_FALSE(one_thread.front().IsFilled());
      }
      // The sizes run from one index per chunk to 262144, far above the joined lengths of 842 and
      // 902, where a single chunk takes the whole array.
      for (const int64_t chunk : {int64_t{1}, int64_t{3}, int64_t{64}, int64_t{1} << 18}) {
        const std::string label = std::string(pair.name) + ", force " + std::to_string(force) +
                                  ", chunk " + std::to_string(chunk);
        std::vector<MinIntervalFinder::MinRarePrefix> four_threads;
        const MinIntervalCollections four =
            MinIntervalFinder(12, force, 4, chunk)
                .Find(indexed.suf_arr, indexed.lcp, indexed.fst_len, &four_threads);
        EXPECT_EQ(ViewOf(one), ViewOf(four)) << label;
        // Stops before the loop, which indexes both vectors by the same k.
        ASSERT_EQ(one_thread.size(), four_threads.size()) << label;
        for (size_t k = 0; k < one_thread.size(); ++k) {
          ASSERT_EQ(one_thread[k].IsFilled(), four_threads[k].IsFilled()) << label << " " << k;
          for (int p = 0; p < one_thread[k].Size(); ++p) {
            ASSERT_EQ(one_thread[k][p].len, four_threads[k][p].len) << label << " " << p;
            ASSERT_EQ(one_thread[k][p].clas, four_threads[k][p].clas) << label << " " << p;
          }
        }
      }
      // A forced search with bound 12 goes up to width 24, which makes 276 classes, so the
      // comparison covers many widths and not just the first.
      if (force) {
        EXPECT_GT(one.size(), 20u);
      }
    }
  }
}

}  // namespace
