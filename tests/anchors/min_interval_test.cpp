#include "anchors/min_interval.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/temp_dir.hpp"
#include "common/logging.hpp"
#include "common/user_error.hpp"

namespace {

namespace fs = std::filesystem;
using corvane::MinInterval;
using corvane::MinIntervalCollection;
using corvane::MinIntervalCollections;
using corvane::MinIntervalFinder;
using test_support::ReadFile;
using test_support::TempDir;
using Record = MinIntervalFinder::MinRarePrefix;
using ClassMinLen = Record::ClassMinLen;

constexpr int32_t kUnset = 2147483647;

struct Indexed {
  Indexed(const std::string& first, const std::string& second)
      : text(first + "$" + second + "#"),
        fst_len(static_cast<int>(first.size())),
        suf_arr(text),
        lcp(suf_arr) {}
  std::string text;
  int fst_len;
  MinIntervalFinder::SuffixArray suf_arr;
  MinIntervalFinder::LCP lcp;
};

// ---------------------------------------------------------------------------------------
// Comparable view of a result: per class, its segments sorted by class identifier.

struct Segment {
  int clas;
  int len;
  std::vector<int32_t> fst;
  std::vector<int32_t> snd;
  bool operator==(const Segment& o) const {
    return std::tie(clas, len, fst, snd) == std::tie(o.clas, o.len, o.fst, o.snd);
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

std::ostream& operator<<(std::ostream& os, const std::vector<int32_t>& values) {
  for (size_t i = 0; i < values.size(); ++i) os << (i > 0 ? "," : "") << values[i];
  return os;
}

std::ostream& operator<<(std::ostream& os, const ClassView& view) {
  os << "(" << view.fst_freq << "," << view.snd_freq << ")";
  for (const Segment& s : view.segments) {
    os << " {" << s.clas << ": len " << s.len << " [" << s.fst << "] [" << s.snd << "]}";
  }
  return os;
}

std::vector<ClassView> ViewOf(const MinIntervalCollections& cols) {
  std::vector<ClassView> views;
  for (const MinIntervalCollection& col : cols) {
    ClassView view{col.GetFstFreq(), col.GetSndFreq(), {}};
    for (const auto& [clas, interval] : col) {
      view.segments.push_back(
          {clas, interval.GetLen(), interval.GetFstCoords(), interval.GetSndCoords()});
    }
    std::sort(view.segments.begin(), view.segments.end(),
              [](const Segment& a, const Segment& b) { return a.clas < b.clas; });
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
  std::vector<ClassMinLen> mrp;
};

std::vector<NaiveRecord> NaiveGetMRP(const Indexed& indexed, int max_freq, bool force) {
  const auto& suf_arr = indexed.suf_arr;
  const auto& lcp = indexed.lcp;
  const int64_t n = suf_arr.size();
  std::vector<NaiveRecord> mrp_vec;
  for (int64_t w = 2; w <= 2 * std::min(indexed.fst_len, max_freq); ++w) {
    for (int64_t f = 1; f < w; ++f) {
      mrp_vec.push_back(
          {static_cast<int>(f), static_cast<int>(w - f), std::vector<ClassMinLen>(n)});
    }
    bool found_anchor = false;
    const int64_t j = std::max<int64_t>(std::min(w, n) - 1, 0);
    for (int64_t i = 0; i + j < n; ++i) {
      int64_t cur = lcp[i];
      for (int64_t r = i; r < i + j; ++r) cur = std::min(cur, lcp[r]);
      const int64_t prev = i > 0 ? std::min(lcp[i - 1], cur) : 0;
      const int64_t next = i + j < n - 1 ? std::min(lcp[i + j], cur) : 0;
      int64_t fst_freq = 0;
      for (int64_t r = i; r <= i + j; ++r) fst_freq += suf_arr[r] <= indexed.fst_len ? 1 : 0;
      const int64_t snd_freq = j + 1 - fst_freq;
      if (std::max(prev, next) < cur && std::min(fst_freq, snd_freq) >= 1 &&
          std::max(fst_freq, snd_freq) <= (w + 1) / 2) {
        NaiveRecord& record = mrp_vec[(w - 1) * (w - 2) / 2 + fst_freq - 1];
        EXPECT_EQ(record.snd_freq, snd_freq);
        found_anchor = !force;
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

MinIntervalCollections NaivePrefixesToIntervals(const std::vector<NaiveRecord>& mrp_vec,
                                                int fst_len) {
  MinIntervalCollections cols;
  for (const NaiveRecord& record : mrp_vec) {
    const int n = static_cast<int>(record.mrp.size());
    std::vector<MinIntervalFinder::ClassCoord> en2st(n + 1);
    for (int st = 0; st < n; ++st) {
      if (!record.mrp[st].IsInit()) continue;
      const int en = st + record.mrp[st].len;
      const int cur_st = en2st[en].coord;
      if (cur_st < st || cur_st == -1) en2st[en] = {record.mrp[st].clas, st};
    }
    cols.emplace_back(record.fst_freq, record.snd_freq);
    MinIntervalCollection& col = cols.back();
    for (int cur_en = 0; cur_en < n; ++cur_en) {
      if (en2st[cur_en].lcp_class == -1) continue;
      const int clas = en2st[cur_en].lcp_class;
      const int st = en2st[cur_en].coord;
      col.Emplace(clas, cur_en - st);
      if (st < fst_len) {
        col[clas].PushBackFst(st);
      } else {
        col[clas].PushBackSnd(st - fst_len - 1);
      }
    }
  }
  return cols;
}

class MinIntervalFinderTest : public testing::Test {
 protected:
  MinIntervalFinder Finder(int max_freq, bool force, bool exprt = false) {
    return MinIntervalFinder(logger, max_freq, force, exprt, dir / "min_interval_finder");
  }

  TempDir dir;
  logging::Logger logger{false};
};

// ---------------------------------------------------------------------------------------
// Worked cases: every class up to the last width tried, empty unless listed.

struct FinderCase {
  const char* name;
  std::string first;
  std::string second;
  int max_freq;
  bool force;
  int last_width;
  std::vector<ClassView> filled;
};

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

class FinderExample : public MinIntervalFinderTest,
                      public testing::WithParamInterface<FinderCase> {};

TEST_P(FinderExample, FindsTheExpectedSegmentsAndFillsOnlyTheirRecords) {
  const FinderCase& c = GetParam();
  const Indexed indexed(c.first, c.second);
  const MinIntervalFinder finder = Finder(c.max_freq, c.force);
  const std::vector<ClassView> expected = Expected(c);
  EXPECT_EQ(ViewOf(finder.Find(indexed.lcp, indexed.fst_len)), expected);

  const std::vector<Record> records = finder.GetMRP(indexed.lcp, indexed.fst_len);
  ASSERT_EQ(records.size(), expected.size());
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
        FinderCase{
            "RarestClassOnly", "ACACA", "ACA", 50, false, 3, {{2, 1, {{7, 1, {1, 3}, {1}}}}}},
        FinderCase{"ForcedSearch",
                   "ACACA",
                   "ACA",
                   50,
                   true,
                   10,
                   {{2, 1, {{7, 1, {1, 3}, {1}}}}, {3, 2, {{2, 1, {0, 2, 4}, {0, 2}}}}}},
        FinderCase{
            "SameSequenceTwice",
            "ACGT",
            "ACGT",
            50,
            false,
            2,
            {{1, 1, {{2, 1, {0}, {0}}, {4, 1, {1}, {1}}, {6, 1, {2}, {2}}, {8, 1, {3}, {3}}}}}},
        FinderCase{"ShortestSegmentPerEnd",
                   "AAC",
                   "AAC",
                   50,
                   false,
                   2,
                   {{1, 1, {{2, 2, {0}, {0}}, {6, 1, {2}, {2}}}}}},
        FinderCase{"NothingShared", "AAAA", "CCCC", 50, false, 8, {}},
        FinderCase{"TwiceInFirstOverBound", "ACGTACGT", "ACGT", 1, false, 2, {}},
        FinderCase{"TwiceInFirst",
                   "ACGTACGT",
                   "ACGT",
                   50,
                   false,
                   3,
                   {{2,
                     1,
                     {{2, 1, {0, 4}, {0}},
                      {5, 1, {1, 5}, {1}},
                      {8, 1, {2, 6}, {2}},
                      {11, 1, {3, 7}, {3}}}}}},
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
  for (size_t i = 0; i < len; ++i) dna += "ACGT"[rng() % alphabet];
  return dna;
}

std::string Mutated(std::mt19937& rng, std::string dna, int substitutions) {
  for (int s = 0; s < substitutions && !dna.empty(); ++s)
    dna[rng() % dna.size()] = "ACGT"[rng() % 4];
  return dna;
}

std::vector<std::pair<std::string, std::string>> SmallPairs() {
  std::mt19937 rng(3141);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int round = 0; round < 15; ++round) {
    pairs.emplace_back(RandomDna(rng, rng() % 30, 2 + rng() % 3), RandomDna(rng, rng() % 30));
    const std::string unit = RandomDna(rng, 1 + rng() % 4);
    const std::string tandem = Mutated(rng, Repeat(unit, 3 + rng() % 8), rng() % 3);
    pairs.emplace_back(tandem, Mutated(rng, tandem.substr(rng() % 4), rng() % 3));
    pairs.emplace_back(std::string(rng() % 25, 'A'), std::string(rng() % 25, 'A'));
    const std::string first = RandomDna(rng, 5 + rng() % 25);
    pairs.emplace_back(first, Mutated(rng, first + first.substr(0, rng() % 6), 1));
  }
  return pairs;
}

TEST_F(MinIntervalFinderTest, AgreesWithFullyAllocatedReference) {
  for (const auto& [first, second] : SmallPairs()) {
    const Indexed indexed(first, second);
    for (const int max_freq : {1, 2, 3, 7, 50}) {
      for (const bool force : {false, true}) {
        SCOPED_TRACE(first + " / " + second + " max_freq " + std::to_string(max_freq) +
                     (force ? " forced" : ""));
        const MinIntervalFinder finder = Finder(max_freq, force);
        const std::vector<NaiveRecord> expected = NaiveGetMRP(indexed, max_freq, force);
        const std::vector<Record> records = finder.GetMRP(indexed.lcp, indexed.fst_len);
        ASSERT_EQ(records.size(), expected.size());
        for (size_t k = 0; k < records.size(); ++k) {
          ASSERT_EQ(records[k].fst_freq, expected[k].fst_freq);
          ASSERT_EQ(records[k].snd_freq, expected[k].snd_freq);
          ASSERT_EQ(records[k].Size(), static_cast<int>(expected[k].mrp.size()));
          bool any_set = false;
          for (int p = 0; p < records[k].Size(); ++p) {
            ASSERT_EQ(records[k][p].clas, expected[k].mrp[p].clas)
                << "record " << k << " pos " << p;
            ASSERT_EQ(records[k][p].len, expected[k].mrp[p].len) << "record " << k << " pos " << p;
            any_set = any_set || expected[k].mrp[p].IsInit();
          }
          // Storage is taken only by records that receive an entry.
          ASSERT_EQ(records[k].IsFilled(), any_set) << "record " << k;
        }
        ASSERT_EQ(ViewOf(finder.Find(indexed.lcp, indexed.fst_len)),
                  ViewOf(NaivePrefixesToIntervals(expected, indexed.fst_len)));
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// Reports.

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct TableCase {
  const char* name;
  std::string first;
  std::string second;
  std::vector<std::string> rows;  // in any order
};

class ShortestMatchesTable : public MinIntervalFinderTest,
                             public testing::WithParamInterface<TableCase> {};

TEST_P(ShortestMatchesTable, HasHeaderThenOneRowPerSegment) {
  const TableCase& c = GetParam();
  const Indexed indexed(c.first, c.second);
  std::ostringstream out;
  out << Finder(50, false).Find(indexed.lcp, indexed.fst_len);
  const std::string text = out.str();
  ASSERT_EQ(text.back(), '\n');
  std::vector<std::string> lines = Lines(text);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "FstFreq\tSndFreq\tLength\tFstStarts\tSndStarts");
  lines.erase(lines.begin());
  EXPECT_THAT(lines, testing::UnorderedElementsAreArray(c.rows));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ShortestMatchesTable,
    testing::Values(TableCase{"OneSegmentTwiceInFirst", "ACACA", "ACA", {"2\t1\t1\t1,3\t1"}},
                    TableCase{"SameSequenceTwice",
                              "ACGT",
                              "ACGT",
                              {"1\t1\t1\t0\t0", "1\t1\t1\t1\t1", "1\t1\t1\t2\t2", "1\t1\t1\t3\t3"}},
                    TableCase{"FirstEmpty", "", "ACGT", {}}),
    [](const testing::TestParamInfo<TableCase>& info) { return std::string(info.param.name); });

TEST(MinIntervalOutput, JoinsStartsWithCommasAndWritesEveryEntryOfEveryCollection) {
  MinIntervalCollections cols;
  cols.emplace_back(1, 1);
  cols.emplace_back(2, 1);
  cols.back().Emplace(4, 12);
  for (const int start : {3, 40}) cols.back()[4].PushBackFst(start);
  cols.back()[4].PushBackSnd(7);
  cols.back().Emplace(4, 99);  // the class has an entry already: no change
  std::ostringstream out;
  out << cols;
  EXPECT_EQ(out.str(), "FstFreq\tSndFreq\tLength\tFstStarts\tSndStarts\n2\t1\t12\t3,40\t7\n");
}

std::vector<std::string> FileNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReportText(const std::vector<int32_t>& lengths) {
  std::string text = "Pos\tLength\n";
  for (size_t p = 0; p < lengths.size(); ++p) {
    text += std::to_string(p) + "\t" + std::to_string(lengths[p]) + "\n";
  }
  return text;
}

TEST_F(MinIntervalFinderTest, WritesOneReportPerClassTriedWithEveryPosition) {
  const Indexed indexed("ACACA", "ACA");
  Finder(50, false, true).Find(indexed.lcp, indexed.fst_len);
  const fs::path reports = dir / "min_interval_finder" / "min_rare_prefixes";
  EXPECT_THAT(FileNames(reports),
              testing::ElementsAre("FstFreq1_SndFreq1.tsv", "FstFreq1_SndFreq2.tsv",
                                   "FstFreq2_SndFreq1.tsv"));
  const std::string unfilled = ReportText(std::vector<int32_t>(10, kUnset));
  EXPECT_EQ(ReadFile(reports / "FstFreq1_SndFreq1.tsv"), unfilled);
  EXPECT_EQ(ReadFile(reports / "FstFreq1_SndFreq2.tsv"), unfilled);
  // AC at 0, 2 and 6 is still listed here, before it gives way to C.
  EXPECT_EQ(ReadFile(reports / "FstFreq2_SndFreq1.tsv"),
            ReportText({2, 1, 2, 1, kUnset, kUnset, 2, 1, kUnset, kUnset}));
}

TEST_F(MinIntervalFinderTest, ReportingFinderCreatesItsDirectoriesEvenWithNothingToReport) {
  const Indexed indexed("", "ACGT");
  Finder(50, false, true).Find(indexed.lcp, indexed.fst_len);
  EXPECT_TRUE(FileNames(dir / "min_interval_finder" / "min_rare_prefixes").empty());

  TempDir other;
  MinIntervalFinder(logger, 50, false, false, other / "min_interval_finder")
      .Find(Indexed("ACGT", "ACGT").lcp, 4);
  EXPECT_FALSE(fs::exists(other / "min_interval_finder"));
}

TEST_F(MinIntervalFinderTest, SizeOfAnUnfilledReportMatchesTheWrittenFile) {
  // Text lengths 10, 122 and 1,002 take the positions across one, two and three digits.
  for (const int run : {4, 60, 500}) {
    TempDir out;
    const Indexed indexed(std::string(run, 'A'), std::string(run, 'C'));
    MinIntervalFinder(logger, 2, false, true, out.path()).Find(indexed.lcp, indexed.fst_len);
    const fs::path report = out / "min_rare_prefixes" / "FstFreq1_SndFreq1.tsv";
    EXPECT_EQ(fs::file_size(report), MinIntervalFinder::UnfilledReportBytes(2 * run + 2));
  }
}

TEST_F(MinIntervalFinderTest, LeavesOutUnfilledReportsThatWouldExceedTheDiskBound) {
  // A^100000 G $ C^100000 G #, forced search up to width 26: the class (1, 1) holds G, the
  // other 324 classes nothing; their files would take about 1.1 GB.
  const int run = 100000;
  const Indexed indexed(std::string(run, 'A') + "G", std::string(run, 'C') + "G");
  const fs::path reports = dir / "min_interval_finder" / "min_rare_prefixes";
  fs::create_directories(reports);
  test_support::WriteFile(reports / "FstFreq2_SndFreq1.tsv", "from an earlier run\n");

  logging::Logger console(true);
  console.addLogFile(dir / "finder.log", logging::LogLevel::trace);
  testing::internal::CaptureStdout();
  const MinIntervalCollections cols =
      MinIntervalFinder(console, 13, true, true, dir / "min_interval_finder")
          .Find(indexed.lcp, indexed.fst_len);
  const std::string console_text = testing::internal::GetCapturedStdout();

  ASSERT_EQ(cols.size(), 325u);
  EXPECT_EQ(ViewOf(cols)[0], (ClassView{1, 1, {{2 * run + 2, 1, {run}, {run}}}}));
  EXPECT_THAT(FileNames(reports), testing::ElementsAre("FstFreq1_SndFreq1.tsv"));
  std::vector<int32_t> lengths(2 * run + 4, kUnset);
  lengths[run] = lengths[2 * run + 2] = 1;
  EXPECT_EQ(ReadFile(reports / "FstFreq1_SndFreq1.tsv"), ReportText(lengths));

  const std::string expected_line =
      "Left out 324 of 325 per-class reports in " + reports.string() +
      ": their classes received no rare prefix (every row would read 2147483647) and together "
      "they would take " +
      std::to_string(324 * MinIntervalFinder::UnfilledReportBytes(2 * run + 4)) +
      " bytes, more than the 1 GiB (1073741824 bytes) allowed for such files\n";
  EXPECT_THAT(console_text, testing::HasSubstr(expected_line));
  EXPECT_THAT(ReadFile(dir / "finder.log"), testing::HasSubstr(expected_line));
}

TEST_F(MinIntervalFinderTest, ReportThatCannotBeWrittenIsAUserError) {
  const Indexed indexed("ACACA", "ACA");
  const fs::path blocked =
      dir / "min_interval_finder" / "min_rare_prefixes" / "FstFreq1_SndFreq2.tsv";
  fs::create_directories(blocked / "occupied");
  const MinIntervalFinder finder = Finder(50, false, true);
  try {
    finder.Find(indexed.lcp, indexed.fst_len);
    FAIL() << "no error for an unwritable report";
  } catch (const UserError& error) {
    EXPECT_THAT(error.what(), testing::HasSubstr(blocked.string()));
  }
}

// Something of the user's standing where a report belongs ends the run with one line
// naming it, not with an uncaught file-system exception.
TEST_F(MinIntervalFinderTest, ObstructedReportPathIsAUserErrorNamingIt) {
  struct Obstruction {
    const char* name;
    fs::path where;            // relative to the output directory
    bool non_empty_directory;  // otherwise a plain file
    std::string first;
    std::string second;
    int max_freq;
    bool force;
    std::string problem;
  };
  // The last input leaves its unfilled reports out (see the disk-bound test above), so an
  // earlier file of theirs has to be removed.
  const int run = 100000;
  const Obstruction cases[] = {
      {"finder directory", "min_interval_finder", false, "ACACA", "ACA", 50, false,
       "cannot create report directory "},
      {"per-class directory", "min_interval_finder/min_rare_prefixes", false, "ACACA", "ACA", 50,
       false, "cannot create report directory "},
      {"unfilled report", "min_interval_finder/min_rare_prefixes/FstFreq2_SndFreq1.tsv", true,
       std::string(run, 'A') + "G", std::string(run, 'C') + "G", 13, true,
       "cannot remove earlier report "},
  };
  for (const Obstruction& c : cases) {
    TempDir out;
    const fs::path obstruction = out / c.where;
    if (c.non_empty_directory) {
      fs::create_directories(obstruction / "occupied");
    } else {
      fs::create_directories(obstruction.parent_path());
      test_support::WriteFile(obstruction, "not a directory\n");
    }
    const Indexed indexed(c.first, c.second);
    try {
      MinIntervalFinder(logger, c.max_freq, c.force, true, out / "min_interval_finder")
          .Find(indexed.lcp, indexed.fst_len);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const UserError& error) {
      const std::string message = error.what();
      EXPECT_THAT(message, testing::StartsWith(c.problem + obstruction.string() + ": ")) << c.name;
      EXPECT_EQ(message.find('\n'), std::string::npos) << c.name << ": " << message;
    }
  }
}

}  // namespace
