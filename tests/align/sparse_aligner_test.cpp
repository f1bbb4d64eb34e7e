#include "align/sparse_aligner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "anchors/anchor.hpp"
#include "anchors/min_interval.hpp"
#include "common/logging.hpp"
#include "index/suffix_array.hpp"
#include "support/cigar_check.hpp"
#include "support/cigar_text.hpp"
#include "support/temp_dir.hpp"

namespace corvane {
using test_support::Text;

namespace {

// Named test cases print as their name in failure messages.
template <class Case>
auto operator<<(std::ostream& os, const Case& c) -> decltype(c.name, os) {
  return os << c.name;
}

struct Segment {
  int len;
  std::vector<int> fst_starts;
  std::vector<int> snd_starts;
};

MinIntervalCollection MakeCollection(int fst_freq, int snd_freq,
                                     const std::vector<Segment>& segments) {
  MinIntervalCollection col(fst_freq, snd_freq);
  for (const Segment& segment : segments) {
    MinInterval interval(segment.len);
    for (const int start : segment.fst_starts) interval.PushBackFst(start);
    for (const int start : segment.snd_starts) interval.PushBackSnd(start);
    col.Add(interval);
  }
  return col;
}

// An aligner whose logger writes everything, debug included, to a file the test can read.
class AlignerTest : public testing::Test {
 protected:
  AlignerTest() : logger(false) { logger.addLogFile(dir / "run.log", logging::LogLevel::debug); }

  // The anchors of `cols`, as the pipeline hands them over.
  Cigar Align(const MinIntervalCollections& cols, const std::string& fst, const std::string& snd) {
    return SparseAligner(logger).Align(AnchorsOf(cols), fst, snd);
  }

  // The log text after the time prefixes, one entry per line, e.g. "TRACE: Running ...".
  std::vector<std::string> LogLines() {
    std::istringstream log(test_support::ReadFile(dir / "run.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) {
      const size_t tag = line.find("  ");
      lines.push_back(tag == std::string::npos ? line : line.substr(tag + 2));
    }
    return lines;
  }

  test_support::TempDir dir;
  logging::Logger logger;
};

TEST_F(AlignerTest, ChainsTwoAnchorsAndWidensTheFirstToTheLeft) {
  const MinIntervalCollections cols = {MakeCollection(1, 1, {{2, {2}, {1}}, {2, {4}, {4}}})};
  const Cigar cigar = Align(cols, "AAGTCC", "AGTTCC");
  EXPECT_EQ(Text(cigar), "1D3M1I2M");
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"TRACE: Running quadratic on 2...",
                                                  "DEBUG: Max score 4; Alignment vector 2",
                                                  "TRACE: Chained 2 anchors, widening..."}));
}

// The anchor list itself is the input: the same two anchors handed over directly.
TEST_F(AlignerTest, AlignsThroughAnAnchorListGivenDirectly) {
  const std::vector<MinFreqInterval> anchors = {MinFreqInterval(2, 1, 1, 2, 1),
                                                MinFreqInterval(2, 1, 1, 4, 4)};
  EXPECT_EQ(Text(SparseAligner(logger).Align(anchors, "AAGTCC", "AGTTCC")), "1D3M1I2M");
  EXPECT_EQ(Text(SparseAligner(logger).Align({}, "AAGTCC", "AGTTCC")), "6D6I");
}

// The list must come as AnchorsOf makes it: sorted, every anchor at least one long.
TEST_F(AlignerTest, AnchorsOutOfOrderOrEmptyAreADefect) {
  const std::vector<MinFreqInterval> unsorted = {MinFreqInterval(2, 1, 1, 4, 4),
                                                 MinFreqInterval(2, 1, 1, 2, 1)};
  EXPECT_DEATH(SparseAligner(logger).Align(unsorted, "AAGTCC", "AGTTCC"),
               "std::is_sorted\\(anchors\\.begin\\(\\), anchors\\.end\\(\\)\\)");
  const std::vector<MinFreqInterval> empty_anchor = {MinFreqInterval(0, 1, 1, 0, 0)};
  EXPECT_DEATH(SparseAligner(logger).Align(empty_anchor, "AC", "AC"), "anchor\\.len >= 1");
}

TEST_F(AlignerTest, EveryPairingOfOccurrencesIsAnAnchor) {
  // One segment seen twice in each sequence gives four anchors of score 2 / 4; the two on
  // the main diagonal chain, and the cross pairings would overlap them.
  const MinIntervalCollections cols = {MakeCollection(1, 1, {}),
                                       MakeCollection(2, 2, {{2, {0, 4}, {0, 4}}})};
  const Cigar cigar = Align(cols, "ACTTACGG", "ACGGACTT");
  EXPECT_EQ(Text(cigar), "2M2D2I2M2D2I");
  EXPECT_EQ(LogLines().front(), "TRACE: Running quadratic on 4...");
  EXPECT_EQ(LogLines()[1], "DEBUG: Max score 1; Alignment vector 2");
}

struct NoAnchorCase {
  std::string name;
  MinIntervalCollections cols;
  std::string fst;
  std::string snd;
  std::string cigar;
};

class NoAnchorTest : public AlignerTest, public testing::WithParamInterface<NoAnchorCase> {};

TEST_P(NoAnchorTest, GivesOneDeletionThenOneInsertion) {
  const NoAnchorCase& c = GetParam();
  EXPECT_EQ(Text(Align(c.cols, c.fst, c.snd)), c.cigar);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"TRACE: Running quadratic on 0...",
                                                  "TRACE: Chained 0 anchors, widening..."}));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, NoAnchorTest,
    testing::Values(NoAnchorCase{"NoCollections", {}, "ACGT", "ACG", "4D3I"},
                    NoAnchorCase{"EmptyCollections",
                                 {MakeCollection(1, 1, {}), MakeCollection(1, 2, {})},
                                 "AC",
                                 "GGT",
                                 "2D3I"},
                    NoAnchorCase{"SegmentWithoutSecondStarts",
                                 {MakeCollection(1, 1, {{2, {0}, {}}})},
                                 "AC",
                                 "AC",
                                 "2D2I"},
                    NoAnchorCase{"BothEmpty", {}, "", "", ""},
                    NoAnchorCase{"FirstEmpty", {}, "", "ACG", "3I"},
                    NoAnchorCase{"SecondEmpty", {}, "AC", "", "2D"}),
    [](const testing::TestParamInfo<NoAnchorCase>& info) { return info.param.name; });

struct SingleAnchorCase {
  std::string name;
  int fst_coord;
  int snd_coord;
  int len;
  int fst_size;
  int snd_size;
  std::string cigar;
};

class SingleAnchorTest : public AlignerTest,
                         public testing::WithParamInterface<SingleAnchorCase> {};

TEST_P(SingleAnchorTest, GapsOnBothSidesOfTheMatch) {
  const SingleAnchorCase& c = GetParam();
  // The anchor is G...G in both; everything around it differs (A against C), so it cannot widen.
  const std::string fst = std::string(c.fst_coord, 'A') + std::string(c.len, 'G') +
                          std::string(c.fst_size - c.fst_coord - c.len, 'A');
  const std::string snd = std::string(c.snd_coord, 'C') + std::string(c.len, 'G') +
                          std::string(c.snd_size - c.snd_coord - c.len, 'C');
  const MinIntervalCollections cols = {
      MakeCollection(1, 1, {{c.len, {c.fst_coord}, {c.snd_coord}}})};
  EXPECT_EQ(Text(Align(cols, fst, snd)), c.cigar);
}

INSTANTIATE_TEST_SUITE_P(
    Anchors, SingleAnchorTest,
    testing::Values(SingleAnchorCase{"GapsEverywhere", 2, 3, 4, 10, 9, "2D3I4M4D2I"},
                    SingleAnchorCase{"WholeSequences", 0, 0, 3, 3, 3, "3M"},
                    SingleAnchorCase{"InsertionBeforeDeletionAfter", 0, 2, 2, 5, 4, "2I2M3D"},
                    SingleAnchorCase{"DeletionBeforeNothingAfter", 3, 0, 2, 5, 2, "3D2M"},
                    SingleAnchorCase{"InsertionAfter", 0, 0, 1, 1, 4, "1M3I"}),
    [](const testing::TestParamInfo<SingleAnchorCase>& info) { return info.param.name; });

TEST_F(AlignerTest, WideningIntoTheNextAnchorOnTheDiagonalMergesTheMatches) {
  // Anchors at 1 and 6 on one diagonal; the first widens right up to the second's start.
  const MinIntervalCollections cols = {MakeCollection(1, 1, {{2, {1}, {1}}, {2, {6}, {6}}})};
  const Cigar cigar = Align(cols, "CACGTTGCAG", "TACGTTGCAA");
  EXPECT_EQ(Text(cigar), "1D1I8M1D1I");
  EXPECT_EQ(cigar.Size(), 5);
}

TEST_F(AlignerTest, WideningStopsAtTheNextAnchorInEitherSequence) {
  // The main diagonal matches up to position 4, but the chained second anchor starts at
  // position 3 of the second sequence: the first anchor widens right only up to there.
  const MinIntervalCollections cols = {MakeCollection(1, 1, {{1, {0}, {0}}, {2, {5}, {3}}})};
  const Cigar cigar = Align(cols, "AAAAAAC", "AAAACGG");
  EXPECT_EQ(Text(cigar), "3M2D2M2I");
}

// Anchors given already sorted, as the chaining pass expects them.
struct ChainCase {
  std::string name;
  std::vector<MinFreqInterval> anchors;
  std::vector<int> indices;
  double max_score;
};

class ChainTest : public testing::TestWithParam<ChainCase> {};

TEST_P(ChainTest, BothPassesPickTheExpectedChain) {
  const ChainCase& c = GetParam();
  ASSERT_TRUE(std::is_sorted(c.anchors.begin(), c.anchors.end()));
  for (const auto& [pass, chain] : {std::pair{"quadratic", ChainAnchorsQuadratic(c.anchors)},
                                    std::pair{"fast", ChainAnchors(c.anchors)}}) {
    SCOPED_TRACE(pass);
    EXPECT_EQ(chain.indices, c.indices);
    EXPECT_DOUBLE_EQ(chain.max_score, c.max_score);
  }
}

MinFreqInterval Unique(int len, int fst_coord, int snd_coord) {
  return MinFreqInterval(len, 1, 1, fst_coord, snd_coord);
}

INSTANTIATE_TEST_SUITE_P(
    Anchors, ChainTest,
    testing::Values(
        ChainCase{"Empty", {}, {}, 0.0},
        ChainCase{"TouchingAnchorsChain", {Unique(3, 0, 0), Unique(2, 3, 3)}, {0, 1}, 5.0},
        ChainCase{"OverlapInFirstNeverChains", {Unique(3, 0, 0), Unique(3, 2, 5)}, {0}, 3.0},
        ChainCase{"OverlapInSecondNeverChains", {Unique(3, 0, 2), Unique(3, 5, 4)}, {0}, 3.0},
        ChainCase{"OverlapBetterSecondWins", {Unique(3, 0, 0), Unique(4, 2, 5)}, {1}, 4.0},
        ChainCase{"CrossingNeverChains", {Unique(2, 0, 6), Unique(2, 4, 0)}, {0}, 2.0},
        ChainCase{"EqualPredecessorsLaterWins",
                  {Unique(2, 0, 5), Unique(2, 3, 0), Unique(2, 10, 10)},
                  {1, 2},
                  4.0},
        ChainCase{"EqualPredecessorsSameFirstLargerSecondWins",
                  {Unique(2, 0, 0), Unique(2, 0, 4), Unique(2, 10, 10)},
                  {1, 2},
                  4.0},
        ChainCase{"BetterEarlierPredecessorWins",
                  {Unique(3, 0, 5), Unique(2, 3, 0), Unique(2, 10, 10)},
                  {0, 2},
                  5.0},
        ChainCase{"EqualChainsEarlierEndWins",
                  {Unique(2, 0, 10), Unique(2, 3, 13), Unique(2, 5, 0), Unique(2, 8, 3)},
                  {0, 1},
                  4.0},
        ChainCase{"StrictlyBetterLaterChainWins",
                  {Unique(2, 0, 10), Unique(2, 3, 13), Unique(2, 5, 0), Unique(3, 8, 3)},
                  {2, 3},
                  5.0},
        ChainCase{"FrequenciesLowerTheScore",
                  {MinFreqInterval(6, 2, 3, 0, 0), MinFreqInterval(2, 1, 1, 3, 1)},
                  {1},
                  2.0},
        // 2^23 + 1 / 46340^2 rounds back to 2^23: the link would not raise the score.
        ChainCase{"PredecessorBelowRoundingIsNotLinked",
                  {MinFreqInterval(1, 46340, 46340, 0, 0), Unique(1 << 23, 1, 1)},
                  {1},
                  8388608.0}),
    [](const testing::TestParamInfo<ChainCase>& info) { return info.param.name; });

// --- Property tests against naive twins -----------------------------------------------

bool Precedes(const MinFreqInterval& a, const MinFreqInterval& b) {
  return b.fst_coord >= a.fst_coord + a.len && b.snd_coord >= a.snd_coord + a.len;
}

// The best total score over every subset of `anchors` whose members, in sorted order, each
// end before the next starts in both sequences.
double BruteForceBestChain(const std::vector<MinFreqInterval>& anchors) {
  double best = 0;
  const unsigned subsets = 1u << anchors.size();
  for (unsigned subset = 1; subset < subsets; ++subset) {
    double total = 0;
    int previous = -1;
    bool colinear = true;
    for (size_t i = 0; i < anchors.size() && colinear; ++i) {
      if (!(subset >> i & 1u)) continue;
      colinear = previous == -1 || Precedes(anchors[previous], anchors[i]);
      total += anchors[i].Score();
      previous = static_cast<int>(i);
    }
    if (colinear) best = std::max(best, total);
  }
  return best;
}

TEST(ChainPropertyTest, ScoreEqualsTheBestOverAllSubsets) {
  std::mt19937 random(20240611);
  for (int trial = 0; trial < 2000; ++trial) {
    const int count = std::uniform_int_distribution<int>(1, 10)(random);
    std::vector<MinFreqInterval> anchors;
    for (int k = 0; k < count; ++k) {
      anchors.emplace_back(std::uniform_int_distribution<int>(1, 4)(random),
                           std::uniform_int_distribution<int>(1, 3)(random),
                           std::uniform_int_distribution<int>(1, 3)(random),
                           std::uniform_int_distribution<int>(0, 14)(random),
                           std::uniform_int_distribution<int>(0, 14)(random));
    }
    std::sort(anchors.begin(), anchors.end());
    SCOPED_TRACE("trial " + std::to_string(trial));

    const AnchorChain chain = ChainAnchorsQuadratic(anchors);

    EXPECT_NEAR(chain.max_score, BruteForceBestChain(anchors), 1e-9);
    ASSERT_FALSE(chain.indices.empty());
    double total = anchors[chain.indices[0]].Score();
    for (size_t k = 1; k < chain.indices.size(); ++k) {
      ASSERT_LT(chain.indices[k - 1], chain.indices[k]);
      EXPECT_TRUE(Precedes(anchors[chain.indices[k - 1]], anchors[chain.indices[k]]));
      total += anchors[chain.indices[k]].Score();
    }
    EXPECT_NEAR(total, chain.max_score, 1e-9);
  }
}

std::string RandomSequence(std::mt19937& random, int size, const std::string& alphabet) {
  std::uniform_int_distribution<size_t> letter(0, alphabet.size() - 1);
  std::string text;
  for (int i = 0; i < size; ++i) text += alphabet[letter(random)];
  return text;
}

// A copy of `text` with random substitutions, insertions and deletions, each at one
// position in `one_in`.
std::string Mutate(std::mt19937& random, const std::string& text, const std::string& alphabet,
                   int one_in = 10) {
  std::uniform_int_distribution<int> edit(0, one_in - 1);
  std::uniform_int_distribution<size_t> letter(0, alphabet.size() - 1);
  std::string copy;
  for (const char c : text) {
    switch (edit(random)) {
      case 0:
        copy += alphabet[letter(random)];
        break;
      case 1:
        copy += c;
        copy += alphabet[letter(random)];
        break;
      case 2:
        break;
      default:
        copy += c;
    }
  }
  return copy;
}

std::map<std::string, std::vector<int>> KmerStarts(const std::string& text, int k) {
  std::map<std::string, std::vector<int>> starts;
  for (int i = 0; i + k <= static_cast<int>(text.size()); ++i)
    starts[text.substr(i, k)].push_back(i);
  return starts;
}

// Every k-mer present in both texts becomes a segment, in the collection of its occurrence
// counts; the collections are listed by total count, then first count.
MinIntervalCollections SharedKmers(const std::string& fst, const std::string& snd, int k) {
  const auto fst_starts = KmerStarts(fst, k);
  const auto snd_starts = KmerStarts(snd, k);
  std::map<std::pair<int, int>, std::vector<Segment>> by_class;
  for (const auto& [kmer, starts] : fst_starts) {
    const auto found = snd_starts.find(kmer);
    if (found == snd_starts.end()) continue;
    const int fst_freq = static_cast<int>(starts.size());
    const int snd_freq = static_cast<int>(found->second.size());
    by_class[{fst_freq + snd_freq, fst_freq}].push_back({k, starts, found->second});
  }
  MinIntervalCollections cols;
  for (const auto& [key, segments] : by_class) {
    cols.push_back(MakeCollection(key.second, key.first - key.second, segments));
  }
  return cols;
}

// Between two match runs at most one D and then at most one I: the shape the recursive
// refinement expects.
std::string GapShapeProblem(const Cigar& cigar) {
  CigarMode previous = CigarMode::M;
  bool first = true;
  for (const CigarFragment& fragment : cigar) {
    if (fragment.length <= 0) return "run of length " + std::to_string(fragment.length);
    if (fragment.mode == CigarMode::X) return "X run";
    if (!first && fragment.mode == previous) return "unmerged neighbours";
    if (!first && previous == CigarMode::I && fragment.mode == CigarMode::D) return "I before D";
    previous = fragment.mode;
    first = false;
  }
  return "";
}

TEST_F(AlignerTest, AlignsRandomPairsThroughTheirSharedKmers) {
  std::mt19937 random(7);
  const std::vector<std::string> alphabets = {"AC", "ACG", "ACGT"};
  for (int trial = 0; trial < 600; ++trial) {
    const std::string& alphabet = alphabets[trial % alphabets.size()];
    const std::string fst =
        RandomSequence(random, std::uniform_int_distribution<int>(0, 40)(random), alphabet);
    const std::string snd = Mutate(random, fst, alphabet);
    const int k = std::uniform_int_distribution<int>(1, 5)(random);
    SCOPED_TRACE("fst " + fst + ", snd " + snd + ", k " + std::to_string(k));

    MinIntervalCollections cols = SharedKmers(fst, snd, k);
    const Cigar cigar = Align(cols, fst, snd);

    EXPECT_EQ(test_support::CigarProblem(Text(cigar), fst, snd), "");
    EXPECT_EQ(GapShapeProblem(cigar), "");
    // The anchors come sorted whatever the order of the collections and their segments, so
    // ties in the chain are always settled alike.
    std::shuffle(cols.begin(), cols.end(), random);
    for (MinIntervalCollection& col : cols) {
      std::vector<MinInterval> segments(col.begin(), col.end());
      std::shuffle(segments.begin(), segments.end(), random);
      col = MinIntervalCollection(col.GetFstFreq(), col.GetSndFreq());
      for (const MinInterval& segment : segments) col.Add(segment);
    }
    EXPECT_EQ(Text(Align(cols, fst, snd)), Text(cigar));
  }
}

// --- The fast chaining pass against the quadratic one ---------------------------------

// Two chains of the scores 1/42, 1/30 and 1/5 summed in two orders: their totals differ in
// the last bit, and adding the final anchor's 2 rounds both to one value. The quadratic pass
// then links the later chain although the earlier scores strictly more, so a maximum over
// the scores alone would pick the wrong one.
struct RoundingCase {
  std::string name;
  std::vector<MinFreqInterval> anchors;
  std::vector<int> better_chain;
  std::vector<int> later_chain;
  std::vector<int> expected;
};

class ChainRoundingTest : public testing::TestWithParam<RoundingCase> {};

double SumInOrder(const std::vector<MinFreqInterval>& anchors, const std::vector<int>& chain) {
  double sum = 0;
  for (const int idx : chain) sum += anchors[idx].Score();
  return sum;
}

TEST_P(ChainRoundingTest, ALowerScoreThatRoundsToTheSameSumWinsByLaterIndex) {
  const RoundingCase& c = GetParam();
  ASSERT_TRUE(std::is_sorted(c.anchors.begin(), c.anchors.end()));
  const double better = SumInOrder(c.anchors, c.better_chain);
  const double later = SumInOrder(c.anchors, c.later_chain);
  ASSERT_GT(better, later);
  ASSERT_EQ(2.0 + better, 2.0 + later);
  ASSERT_GT(c.later_chain.back(), c.better_chain.back());

  const AnchorChain reference = ChainAnchorsQuadratic(c.anchors);
  ASSERT_EQ(reference.indices, c.expected);
  const AnchorChain fast = ChainAnchors(c.anchors);
  EXPECT_EQ(fast.indices, reference.indices);
  EXPECT_EQ(fast.max_score, reference.max_score);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ChainRoundingTest,
    testing::Values(RoundingCase{"LaterChainLowerInSecond",
                                 {MinFreqInterval(1, 6, 7, 0, 50), MinFreqInterval(1, 5, 6, 2, 52),
                                  MinFreqInterval(4, 4, 5, 4, 54), MinFreqInterval(4, 4, 5, 10, 0),
                                  MinFreqInterval(1, 5, 6, 15, 5), MinFreqInterval(1, 6, 7, 17, 7),
                                  Unique(2, 100, 100)},
                                 {0, 1, 2},
                                 {3, 4, 5},
                                 {3, 4, 5, 6}},
                    // The later chain ends higher in the second sequence, and two weak anchors low
                    // in the second sequence come before both ends in that order.
                    RoundingCase{"LaterChainHigherInSecond",
                                 {MinFreqInterval(1, 6, 7, 0, 0), MinFreqInterval(4, 4, 5, 0, 10),
                                  MinFreqInterval(1, 5, 6, 2, 2), MinFreqInterval(4, 4, 5, 4, 4),
                                  MinFreqInterval(1, 5, 6, 4, 14), MinFreqInterval(1, 6, 7, 5, 15),
                                  MinFreqInterval(1, 7, 8, 50, 0), MinFreqInterval(1, 7, 8, 51, 1),
                                  Unique(2, 100, 100)},
                                 {0, 2, 3},
                                 {1, 4, 5},
                                 {1, 4, 5, 8}}),
    [](const testing::TestParamInfo<RoundingCase>& info) { return info.param.name; });

using Random = std::mt19937;

int Uniform(Random& random, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(random);
}

// A frequency class the finder can produce with max_count 50: counts differing by at most
// one, their sum at most 100; unique anchors half of the time.
std::pair<int, int> RandomClass(Random& random) {
  if (Uniform(random, 0, 1) == 0) return {1, 1};
  const int fst_freq = Uniform(random, 1, 50);
  const int snd_freq = std::clamp(fst_freq + Uniform(random, -1, 1), 1, 100 - fst_freq);
  return {fst_freq, snd_freq};
}

MinFreqInterval RandomAnchor(Random& random, int box, int min_len, int max_len) {
  const auto [fst_freq, snd_freq] = RandomClass(random);
  return MinFreqInterval(Uniform(random, min_len, max_len), fst_freq, snd_freq,
                         Uniform(random, 0, box), Uniform(random, 0, box));
}

std::vector<MinFreqInterval> Scattered(Random& random, int max_count, int box, int min_len,
                                       int max_len) {
  std::vector<MinFreqInterval> anchors;
  for (int k = Uniform(random, 1, max_count); k > 0; --k)
    anchors.push_back(RandomAnchor(random, box, min_len, max_len));
  return anchors;
}

std::vector<MinFreqInterval> EqualScores(Random& random) {
  // Score 2 from every class: len = 2 * fst_freq * snd_freq.
  std::vector<MinFreqInterval> anchors;
  for (int k = Uniform(random, 1, 300); k > 0; --k) {
    const int fst_freq = Uniform(random, 1, 3);
    const int snd_freq = Uniform(random, 1, 3);
    anchors.emplace_back(2 * fst_freq * snd_freq, fst_freq, snd_freq, Uniform(random, 0, 150),
                         Uniform(random, 0, 150));
  }
  return anchors;
}

std::vector<MinFreqInterval> DuplicatedCoordinates(Random& random) {
  std::vector<std::pair<int, int>> starts(Uniform(random, 1, 12));
  for (auto& start : starts) start = {Uniform(random, 0, 60), Uniform(random, 0, 60)};
  std::vector<MinFreqInterval> anchors;
  for (int k = Uniform(random, 1, 200); k > 0; --k) {
    const auto [fst_coord, snd_coord] = starts[Uniform(random, 0, starts.size() - 1)];
    const auto [fst_freq, snd_freq] = RandomClass(random);
    anchors.emplace_back(Uniform(random, 1, 12), fst_freq, snd_freq, fst_coord, snd_coord);
  }
  return anchors;
}

// Walks whose steps start exactly where the previous anchor ends, in both sequences or in
// one of them.
std::vector<MinFreqInterval> Touching(Random& random) {
  std::vector<MinFreqInterval> anchors;
  for (int walk = Uniform(random, 1, 6); walk > 0; --walk) {
    int fst_coord = Uniform(random, 0, 100);
    int snd_coord = Uniform(random, 0, 100);
    for (int step = Uniform(random, 1, 40); step > 0; --step) {
      const auto [fst_freq, snd_freq] = RandomClass(random);
      const int len = Uniform(random, 1, 6);
      anchors.emplace_back(len, fst_freq, snd_freq, fst_coord, snd_coord);
      fst_coord += len + (Uniform(random, 0, 2) == 0 ? Uniform(random, 0, 3) : 0);
      snd_coord += len + (Uniform(random, 0, 2) == 0 ? Uniform(random, 0, 3) : 0);
    }
  }
  return anchors;
}

std::vector<MinFreqInterval> FewDiagonals(Random& random) {
  const int diagonals = Uniform(random, 1, 3);
  std::vector<int> shifts(diagonals);
  for (int& shift : shifts) shift = Uniform(random, 0, 30);
  std::vector<MinFreqInterval> anchors;
  for (int k = Uniform(random, 1, 300); k > 0; --k) {
    const int fst_coord = Uniform(random, 0, 400);
    const auto [fst_freq, snd_freq] = RandomClass(random);
    anchors.emplace_back(Uniform(random, 1, 20), fst_freq, snd_freq, fst_coord,
                         fst_coord + shifts[Uniform(random, 0, diagonals - 1)]);
  }
  return anchors;
}

// Short chains of the same awkward fractions in different orders, in blocks that exclude
// one another (each block lies later in the first sequence and earlier in the second), then
// anchors after all blocks: their best predecessors differ in the last bits of their sums.
std::vector<MinFreqInterval> RoundingTies(Random& random) {
  std::vector<MinFreqInterval> fractions = {
      MinFreqInterval(1, 6, 7, 0, 0), MinFreqInterval(1, 5, 6, 0, 0),
      MinFreqInterval(4, 4, 5, 0, 0), MinFreqInterval(2, 7, 8, 0, 0)};
  const int blocks = Uniform(random, 2, 60);
  std::vector<MinFreqInterval> anchors;
  for (int block = 0; block < blocks; ++block) {
    std::shuffle(fractions.begin(), fractions.end(), random);
    int fst_coord = 100 * block;
    int snd_coord = 100 * (blocks - block);
    for (int step = Uniform(random, 2, 4); step > 0; --step) {
      const MinFreqInterval& fraction = fractions[step - 1];
      anchors.emplace_back(fraction.len, fraction.fst_freq, fraction.snd_freq, fst_coord,
                           snd_coord);
      fst_coord += fraction.len + Uniform(random, 0, 5);
      snd_coord += fraction.len + Uniform(random, 0, 5);
    }
  }
  const int end = 100 * (blocks + 1);
  for (int k = Uniform(random, 1, 30); k > 0; --k) {
    anchors.emplace_back(Uniform(random, 1, 4), 1, Uniform(random, 1, 2),
                         end + Uniform(random, 0, 50), end + Uniform(random, 0, 50));
  }
  return anchors;
}

// A noisy co-linear chain of unique anchors, with copies shifted by whole repeat units off
// the diagonal, as between two related tandem arrays.
std::vector<MinFreqInterval> ColinearWithRepeats(Random& random) {
  const int unit = Uniform(random, 5, 40);
  std::vector<MinFreqInterval> anchors;
  int fst_coord = 0;
  int snd_coord = 0;
  for (int k = Uniform(random, 1, 150); k > 0; --k) {
    const int len = Uniform(random, 1, 15);
    anchors.push_back(Unique(len, fst_coord, snd_coord));
    for (int copy = Uniform(random, 0, 3); copy > 0; --copy) {
      const int shift = unit * Uniform(random, -3, 3);
      if (snd_coord + shift < 0) continue;
      const auto [fst_freq, snd_freq] = RandomClass(random);
      anchors.emplace_back(len, fst_freq, snd_freq, fst_coord, snd_coord + shift);
    }
    fst_coord += len + Uniform(random, 0, 6);
    snd_coord += len + Uniform(random, 0, 6);
  }
  return anchors;
}

// Anchors anywhere whose scores are the fractions above: many chains with the same total
// summed in different orders.
std::vector<MinFreqInterval> ScatteredFractions(Random& random) {
  const MinFreqInterval fractions[] = {
      MinFreqInterval(1, 6, 7, 0, 0), MinFreqInterval(1, 5, 6, 0, 0),
      MinFreqInterval(4, 4, 5, 0, 0), MinFreqInterval(2, 7, 8, 0, 0)};
  std::vector<MinFreqInterval> anchors;
  for (int k = Uniform(random, 1, 300); k > 0; --k) {
    const MinFreqInterval& fraction = fractions[Uniform(random, 0, 3)];
    anchors.emplace_back(fraction.len, fraction.fst_freq, fraction.snd_freq,
                         Uniform(random, 0, 200), Uniform(random, 0, 200));
  }
  return anchors;
}

struct AnchorFamily {
  std::string name;
  std::vector<MinFreqInterval> (*make)(Random&);
  int trials;
};

void ExpectSameChains(std::vector<MinFreqInterval> anchors) {
  std::sort(anchors.begin(), anchors.end());
  const AnchorChain reference = ChainAnchorsQuadratic(anchors);
  const AnchorChain fast = ChainAnchors(anchors);
  EXPECT_EQ(fast.indices, reference.indices);
  EXPECT_EQ(fast.max_score, reference.max_score);
}

TEST(ChainAgreementTest, FastPassReturnsTheQuadraticChainOnRandomAnchorSets) {
  const AnchorFamily families[] = {
      {"dense", [](Random& r) { return Scattered(r, 300, 80, 1, 10); }, 300},
      {"sparse", [](Random& r) { return Scattered(r, 300, 1000000, 1, 100); }, 200},
      {"overlapping", [](Random& r) { return Scattered(r, 200, 400, 30, 200); }, 200},
      {"large", [](Random& r) { return Scattered(r, 4000, 20000, 1, 40); }, 5},
      {"equal scores", EqualScores, 300},
      {"duplicated coordinates", DuplicatedCoordinates, 300},
      {"touching", Touching, 300},
      {"few diagonals", FewDiagonals, 300},
      {"rounding ties", RoundingTies, 300},
      {"scattered fractions", ScatteredFractions, 300},
      {"co-linear with repeats", ColinearWithRepeats, 300},
  };
  Random random(97);
  for (const AnchorFamily& family : families) {
    for (int trial = 0; trial < family.trials; ++trial) {
      SCOPED_TRACE(family.name + ", trial " + std::to_string(trial));
      ExpectSameChains(family.make(random));
      if (HasFailure()) return;
    }
  }
}

std::string TandemArray(Random& random, int unit_len, int size) {
  const std::string unit = RandomSequence(random, unit_len, "ACGT");
  std::string array;
  while (static_cast<int>(array.size()) < size) array += unit;
  array.resize(size);
  return array;
}

TEST(ChainAgreementTest, FastPassReturnsTheQuadraticChainOnFinderAnchors) {
  Random random(2718);
  for (int trial = 0; trial < 16; ++trial) {
    const bool repetitive = trial % 2 == 1;
    // The forced search on a tandem array pairs every copy with every copy: keep it small.
    const int size = repetitive ? Uniform(random, 50, 300) : Uniform(random, 50, 1000);
    // Related tandem arrays differ little; unrelated-looking random pairs a lot.
    const int one_in = repetitive ? 100 : 10;
    const std::string fst =
        repetitive
            ? Mutate(random, TandemArray(random, Uniform(random, 2, 40), size), "ACGT", one_in)
            : RandomSequence(random, size, "ACGT");
    const std::string snd = Mutate(random, fst, "ACGT", one_in);
    const std::string text = fst + "$" + snd + "#";
    const std::vector<uint32_t> suf_arr = suffix_array::BuildSuffixArray(text);
    const std::vector<uint32_t> lcp = suffix_array::BuildLcpArray(text, suf_arr);
    for (const bool force : {false, true}) {
      const MinIntervalFinder finder(50, force);
      // Chained in the order AnchorsOf gives them, as the aligner does.
      const std::vector<MinFreqInterval> anchors =
          AnchorsOf(finder.Find(suf_arr, lcp, static_cast<int>(fst.size())));
      SCOPED_TRACE("trial " + std::to_string(trial) + (repetitive ? " repetitive" : " random") +
                   (force ? " forced" : "") + ", " + std::to_string(anchors.size()) + " anchors");
      ASSERT_TRUE(std::is_sorted(anchors.begin(), anchors.end()));
      const AnchorChain reference = ChainAnchorsQuadratic(anchors);
      const AnchorChain fast = ChainAnchors(anchors);
      EXPECT_EQ(fast.indices, reference.indices);
      EXPECT_EQ(fast.max_score, reference.max_score);
    }
  }
}

}  // namespace
}  // namespace corvane
