#include "chain/gap_cost_chain.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace corvane {
namespace {

MinFreqInterval Anchor(int fst, int snd, int len, int fst_freq = 1, int snd_freq = 1) {
  return MinFreqInterval(len, fst_freq, snd_freq, fst, snd);
}

GapCost Cost(double frequency_exponent, double per_link, double per_shift, double log_weight,
             double per_base_along) {
  GapCost cost;
  cost.frequency_exponent = frequency_exponent;
  cost.per_link = per_link;
  cost.per_shift = per_shift;
  cost.log_weight = log_weight;
  cost.per_base_along = per_base_along;
  return cost;
}

// Bounds that leave every earlier anchor a candidate.
const ChainBounds kUnbounded{std::numeric_limits<int64_t>::max(), std::numeric_limits<int>::max()};

// ---------------------------------------------------------------------------------------
// The objective's parts, worked out by hand.

struct WeightCase {
  const char* name;
  MinFreqInterval anchor;
  GapCost cost;
  double weight;
};

TEST(AnchorWeight, DividesTheLengthByAPowerOfTheOccurrencePairs) {
  const WeightCase cases[] = {
      {"Unique", Anchor(0, 0, 30), GapCost{}, 30.0},
      {"SquareRootOfSixteen", Anchor(0, 0, 12, 2, 8), GapCost{}, 3.0},
      {"SquareRootOfNine", Anchor(5, 7, 27, 9, 1), GapCost{}, 9.0},
      {"ExponentOne", Anchor(0, 0, 12, 2, 8), Cost(1.0, 0, 0, 0, 0), 0.75},
      {"ExponentZero", Anchor(0, 0, 12, 2, 8), Cost(0.0, 0, 0, 0, 0), 12.0},
      {"ExponentQuarter", Anchor(0, 0, 10, 4, 4), Cost(0.25, 0, 0, 0, 0), 5.0},
  };
  for (const WeightCase& c : cases) {
    EXPECT_DOUBLE_EQ(AnchorWeight(c.anchor, c.cost), c.weight) << c.name;
  }
}

struct LinkCase {
  const char* name;
  MinFreqInterval earlier;
  MinFreqInterval later;
  GapCost cost;
  double link_cost;
};

TEST(LinkCost, GrowsLinearlyAndLogarithmicallyWithTheShiftOfDiagonal) {
  const MinFreqInterval earlier = Anchor(100, 200, 10);  // ends at 110 and 210
  const LinkCase cases[] = {
      {"TouchingOnTheDiagonal", earlier, Anchor(110, 210, 5), GapCost{}, 0.0},
      {"AlongTheDiagonal", earlier, Anchor(500, 600, 5), GapCost{}, 0.0},
      // g = 7: 0.05 * 7 + 2 * log2(8).
      {"DeletionOfSeven", earlier, Anchor(120, 213, 5), GapCost{}, 6.35},
      {"InsertionOfSeven", earlier, Anchor(113, 220, 5), GapCost{}, 6.35},
      // g = 1: 0.05 + 2 * log2(2).
      {"ShiftOfOne", earlier, Anchor(111, 210, 5), GapCost{}, 2.05},
      // g = 15: 0.75 + 2 * log2(16).
      {"ShiftOfFifteen", earlier, Anchor(125, 210, 5), GapCost{}, 8.75},
      // g = 1023: 51.15 + 2 * log2(1024).
      {"ShiftOfACopy", earlier, Anchor(110, 1233, 5), GapCost{}, 71.15},
      {"PerLinkAlone", earlier, Anchor(110, 210, 5), Cost(0.5, 3.0, 0.05, 2.0, 0.0), 3.0},
      // g = 7 and min(dx, dy) = 3: 1 + 0.7 + 3 * log2(8) + 0.5 * 3.
      {"EveryTerm", earlier, Anchor(120, 213, 5), Cost(0.5, 1.0, 0.1, 3.0, 0.5), 12.2},
      {"PerBaseAlongTheDiagonal", earlier, Anchor(150, 250, 5), Cost(0.5, 0, 0, 0, 0.25), 10.0},
  };
  for (const LinkCase& c : cases) {
    EXPECT_NEAR(LinkCost(c.earlier, c.later, c.cost), c.link_cost, 1e-12) << c.name;
  }
}

TEST(CanLink, RequiresTheEarlierAnchorToEndBeforeTheLaterStartsInBoth) {
  const MinFreqInterval earlier = Anchor(100, 200, 10);  // ends at 110 and 210
  const struct {
    const char* name;
    MinFreqInterval later;
    bool can_link;
  } cases[] = {
      {"TouchingInBoth", Anchor(110, 210, 3), true},
      {"FarInBoth", Anchor(400, 250, 3), true},
      {"OverlapByOneInTheFirst", Anchor(109, 210, 3), false},
      {"OverlapByOneInTheSecond", Anchor(110, 209, 3), false},
      {"StartsBeforeInTheSecond", Anchor(300, 150, 3), false},
      {"SameStart", Anchor(100, 200, 10), false},
      {"ContainedInIt", Anchor(102, 202, 2), false},
  };
  for (const auto& c : cases) EXPECT_EQ(CanLink(earlier, c.later), c.can_link) << c.name;
  // A link goes forward only.
  EXPECT_FALSE(CanLink(Anchor(110, 210, 3), earlier));
}

// ---------------------------------------------------------------------------------------
// Chains worked out by hand.

struct ChainCase {
  const char* name;
  std::vector<MinFreqInterval> anchors;  // sorted
  std::vector<int> indices;
  double score;
};

void PrintTo(const ChainCase& c, std::ostream* os) {
  *os << c.name;
}

// Leaving A's diagonal costs 0.05 * 1000 + 2 * log2(1001) = 69.934453 to reach two anchors one
// copy (1000) further along the second sequence; staying on it reaches C, worth 10. The jump
// is worth it only when the two far anchors weigh more than 79.934453 together.
std::vector<MinFreqInterval> JumpAcrossACopy(int far_len, int far_freq) {
  return {Anchor(0, 0, 100), Anchor(200, 1200, far_len, far_freq, far_freq),
          Anchor(400, 1400, far_len, far_freq, far_freq), Anchor(1200, 1200, 10)};
}

class ChainByHand : public testing::TestWithParam<ChainCase> {};

TEST_P(ChainByHand, BoundedAndExactPassesFindTheWorkedOutChain) {
  const ChainCase& c = GetParam();
  ASSERT_TRUE(std::is_sorted(c.anchors.begin(), c.anchors.end()));
  const AnchorChain exact = ChainWithGapCostQuadratic(c.anchors, GapCost{});
  EXPECT_EQ(exact.indices, c.indices);
  EXPECT_NEAR(exact.max_score, c.score, 1e-6);
  const AnchorChain bounded = ChainWithGapCost(c.anchors, GapCost{}, ChainBounds{});
  EXPECT_EQ(bounded.indices, c.indices);
  EXPECT_NEAR(bounded.max_score, c.score, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChainByHand,
    testing::Values(
        ChainCase{"NoAnchors", {}, {}, 0.0},
        // Two unique anchors of 60: 100 + 60 + 60 - 69.934453 beats 100 + 10.
        ChainCase{"FarUniqueAnchorsPayForTheJump", JumpAcrossACopy(60, 1), {0, 1, 2}, 150.065547},
        // The same segments in four copies each weigh 60 / 4: the chain stays on its diagonal.
        ChainCase{"FarRepeatedAnchorsDoNot", JumpAcrossACopy(60, 4), {0, 3}, 110.0},
        ChainCase{"JustEnoughLength", JumpAcrossACopy(40, 1), {0, 1, 2}, 110.065547},
        ChainCase{"JustTooShort", JumpAcrossACopy(39, 1), {0, 3}, 110.0},
        // Two predecessors of equal chains and equal link costs (shift 10 either way): the
        // nearer, second one is taken.
        ChainCase{"NearestOfEqualPredecessors",
                  {Anchor(0, 10, 10), Anchor(10, 0, 10), Anchor(30, 30, 10)},
                  {1, 2},
                  20.0 - 0.5 - 2.0 * 3.4594316186372973},
        // Two equal chains that cannot be linked: the one ending first.
        ChainCase{"FirstOfEqualChains", {Anchor(0, 50, 10), Anchor(50, 0, 10)}, {0}, 10.0},
        // Overlapping anchors are never linked, however heavy.
        ChainCase{"OverlapIsNoLink", {Anchor(0, 0, 20), Anchor(10, 10, 30)}, {1}, 30.0}),
    [](const testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

// The window of predecessors by its two bounds, each at its edge. P (weight 100) is the only
// anchor that T (weight 100) can link to, 1000 off its diagonal (no nearby band), so the
// link, worth 200 - 0.05 * 1000 - 2 * log2(1001) = 130.066, is found only through the window.
// Between them lie `fillers` light anchors far along the second sequence that T cannot
// link to; T starts `distance` after P in the first sequence.
std::vector<MinFreqInterval> BehindFillers(int fillers, int distance) {
  std::vector<MinFreqInterval> anchors{Anchor(0, 0, 100)};
  for (int k = 1; k <= fillers; ++k) anchors.push_back(Anchor(k, 50000 + k, 1));
  anchors.push_back(Anchor(distance, distance + 1000, 100));
  return anchors;
}

TEST(ChainWithGapCost, WindowHoldsMaxPredecessorsAnchorsStartingWithinMaxDistance) {
  const double linked = 200.0 - 50.0 - 2.0 * std::log2(1001.0);
  const struct {
    const char* name;
    std::vector<MinFreqInterval> anchors;
    ChainBounds bounds;
    bool linked;
  } cases[] = {
      {"PredecessorsUpToTheBound", BehindFillers(6, 1000), ChainBounds{20000, 7}, true},
      {"OneMoreThanTheBound", BehindFillers(7, 1000), ChainBounds{20000, 7}, false},
      {"StartingAtTheMaximumDistance", BehindFillers(0, 1000), ChainBounds{1000, 5}, true},
      {"StartingOneFurther", BehindFillers(0, 1001), ChainBounds{1000, 5}, false},
      {"NoPredecessorsAtAll", BehindFillers(0, 500), ChainBounds{20000, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(std::is_sorted(c.anchors.begin(), c.anchors.end()));
    const int last = static_cast<int>(c.anchors.size()) - 1;
    const AnchorChain exact = ChainWithGapCostQuadratic(c.anchors, GapCost{});
    EXPECT_EQ(exact.indices, (std::vector<int>{0, last}));
    EXPECT_NEAR(exact.max_score, linked, 1e-9);
    // Unlinked, P and T weigh 100 each, and the chain ending first is P.
    const AnchorChain bounded = ChainWithGapCost(c.anchors, GapCost{}, c.bounds);
    EXPECT_EQ(bounded.indices, c.linked ? exact.indices : std::vector<int>{0});
    EXPECT_NEAR(bounded.max_score, c.linked ? linked : 100.0, 1e-9);
  }
}

// A block of 32 settled anchors is bounded side by side of the later anchor's diagonal. P
// (weight 1000) is the only anchor T (weight 2000) can link to, 1000 or 2000 off its diagonal
// (no nearby band), in one whole block with 31 light anchors far along the second sequence
// that T cannot link to and whose chains, plus the shift, would let the block pass a bound
// over all of it. Above T's diagonal, P ends where T starts in the second sequence, at the
// edge of the reach of the block's least end; below it, P is the block's only anchor there.
TEST(ChainWithGapCost, FindsTheOneLinkInABlockOfFarDiagonals) {
  const struct {
    const char* name;
    MinFreqInterval p;
    MinFreqInterval t;
    double linked;
  } cases[] = {
      {"AboveAtTheEdgeOfTheReach", Anchor(0, 2000, 1000), Anchor(3000, 3000, 2000),
       3000.0 - 100.0 - 2.0 * std::log2(2001.0)},
      {"AloneBelow", Anchor(0, 0, 1000), Anchor(3000, 4000, 2000),
       3000.0 - 50.0 - 2.0 * std::log2(1001.0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<MinFreqInterval> anchors{c.p};
    for (int k = 1; k < 32; ++k) anchors.push_back(Anchor(k, 50000 + k, 1));
    anchors.push_back(c.t);
    ASSERT_TRUE(std::is_sorted(anchors.begin(), anchors.end()));
    const std::vector<int> chain{0, 32};
    const AnchorChain exact = ChainWithGapCostQuadratic(anchors, GapCost{});
    ASSERT_EQ(exact.indices, chain);
    EXPECT_NEAR(exact.max_score, c.linked, 1e-9);
    const AnchorChain bounded = ChainWithGapCost(anchors, GapCost{}, ChainBounds{});
    EXPECT_EQ(bounded.indices, chain);
    EXPECT_EQ(bounded.max_score, exact.max_score);
  }
}

// The promise of the bands: a chain whose diagonal drifts across band boundaries continues
// along it when its predecessor lies far back, beyond both max_predecessors and
// max_distance, behind anchors of distant diagonals and behind a short anchor of its own
// diagonal that overlaps it.
TEST(ChainWithGapCost, ContinuesItsDiagonalAcrossManyAnchorsOfOtherDiagonals) {
  std::vector<MinFreqInterval> anchors;
  std::vector<int> diagonal;
  for (int k = 0; k < 10; ++k) {
    // The diagonal moves 9 per step (a link cost of 0.45 + 2 * log2(10)), 81 in all, across
    // band boundaries.
    diagonal.push_back(static_cast<int>(anchors.size()));
    anchors.push_back(Anchor(1000 * k, 1000 * k + 9 * k, 50));
    // Light anchors of copies 5000 and 9000 further along the second sequence.
    for (int n = 1; n <= 20; ++n) {
      anchors.push_back(
          Anchor(1000 * k + 40 * n, 1000 * k + 40 * n + 5000 + 4000 * (n % 2), 3, 2, 2));
    }
    // A short anchor that ends inside the next step's anchor, on its diagonal.
    anchors.push_back(Anchor(1000 * k + 990, 1000 * k + 9 * (k + 1) + 990, 12, 2, 2));
  }
  ASSERT_TRUE(std::is_sorted(anchors.begin(), anchors.end()));
  const AnchorChain exact = ChainWithGapCostQuadratic(anchors, GapCost{});
  ASSERT_EQ(exact.indices, diagonal);
  const AnchorChain bounded = ChainWithGapCost(anchors, GapCost{}, ChainBounds{100, 5});
  EXPECT_EQ(bounded.indices, diagonal);
  EXPECT_EQ(bounded.max_score, exact.max_score);
}

// ---------------------------------------------------------------------------------------
// Properties on random anchor sets.

using Random = std::mt19937;

int Uniform(Random& random, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(random);
}

// `count` anchors, sorted: uniform over a square, or along a few diagonals (one main, the
// others a copy or two away) with small shifts. Integer lengths and small frequencies make
// ties between chains common.
std::vector<MinFreqInterval> RandomAnchors(Random& random, int count, bool clustered) {
  std::vector<MinFreqInterval> anchors;
  const int span = 20 * count + 100;
  const int diagonals[] = {0, 0, 0, 700, -700, 1400};
  for (int k = 0; k < count; ++k) {
    const int len = Uniform(random, 1, 40);
    const int fst_freq = Uniform(random, 1, 3);
    const int snd_freq = Uniform(random, 1, 3);
    const int fst = Uniform(random, 0, span);
    const int snd =
        clustered ? std::max(0, fst + diagonals[Uniform(random, 0, 5)] + Uniform(random, -30, 30))
                  : Uniform(random, 0, span);
    anchors.push_back(Anchor(fst, snd, len, fst_freq, snd_freq));
  }
  std::sort(anchors.begin(), anchors.end());
  return anchors;
}

GapCost RandomCost(Random& random) {
  const GapCost costs[] = {GapCost{}, Cost(1.0, 0.0, 0.05, 2.0, 0.0),
                           Cost(0.5, 2.0, 0.2, 1.0, 0.01), Cost(0.0, 0.0, 0.0, 4.0, 0.0)};
  return costs[Uniform(random, 0, 3)];
}

// The chain's score recomputed from its anchors, summed in the chainers' order.
double ScoreOf(const std::vector<MinFreqInterval>& anchors, const std::vector<int>& indices,
               const GapCost& cost) {
  double score = 0;
  for (size_t k = 0; k < indices.size(); ++k) {
    const MinFreqInterval& anchor = anchors[indices[k]];
    score = k == 0 ? AnchorWeight(anchor, cost)
                   : score + AnchorWeight(anchor, cost) -
                         LinkCost(anchors[indices[k - 1]], anchor, cost);
  }
  return score;
}

// The best predecessor of every anchor under the objective, over every earlier anchor
// (nearest of equal ones), and the best score of a chain ending there.
struct Predecessors {
  std::vector<int> best;
  std::vector<double> scores;
};

Predecessors NaiveBestPredecessors(const std::vector<MinFreqInterval>& anchors,
                                   const GapCost& cost) {
  Predecessors result;
  for (size_t i = 0; i < anchors.size(); ++i) {
    const double own = AnchorWeight(anchors[i], cost);
    double score = own;
    int best = -1;
    for (int j = static_cast<int>(i) - 1; j >= 0; --j) {
      if (!CanLink(anchors[j], anchors[i])) continue;
      const double linked = result.scores[j] + own - LinkCost(anchors[j], anchors[i], cost);
      if (linked > score) {
        score = linked;
        best = j;
      }
    }
    result.best.push_back(best);
    result.scores.push_back(score);
  }
  return result;
}

// Co-linear, not overlapping, ascending, scored as the objective scores it.
void ExpectValidChain(const std::vector<MinFreqInterval>& anchors, const AnchorChain& chain,
                      const GapCost& cost) {
  for (size_t k = 0; k < chain.indices.size(); ++k) {
    ASSERT_GE(chain.indices[k], 0);
    ASSERT_LT(chain.indices[k], static_cast<int>(anchors.size()));
    if (k > 0) {
      ASSERT_LT(chain.indices[k - 1], chain.indices[k]);
      EXPECT_TRUE(CanLink(anchors[chain.indices[k - 1]], anchors[chain.indices[k]]));
    }
  }
  EXPECT_EQ(chain.max_score, ScoreOf(anchors, chain.indices, cost));
  EXPECT_EQ(chain.indices.empty(), anchors.empty());
}

TEST(ChainWithGapCostProperty, EqualsTheExactPassWhenTheBoundsCoverEverything) {
  Random random(7);
  int linked_chains = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const std::vector<MinFreqInterval> anchors =
        RandomAnchors(random, Uniform(random, 0, 300), trial % 2 == 0);
    const GapCost cost = RandomCost(random);
    SCOPED_TRACE("trial " + std::to_string(trial));
    const AnchorChain exact = ChainWithGapCostQuadratic(anchors, cost);
    const AnchorChain bounded = ChainWithGapCost(anchors, cost, kUnbounded);
    ASSERT_EQ(bounded.indices, exact.indices);
    ASSERT_EQ(bounded.max_score, exact.max_score);
    ExpectValidChain(anchors, exact, cost);
    // The exact pass is the best chain of the objective written out naively.
    const Predecessors naive = NaiveBestPredecessors(anchors, cost);
    if (!anchors.empty()) {
      EXPECT_EQ(exact.max_score, *std::max_element(naive.scores.begin(), naive.scores.end()));
    }
    linked_chains += exact.indices.size() > 1;
  }
  EXPECT_GT(linked_chains, 350);
}

TEST(ChainWithGapCostProperty, BoundedChainsAreValidNoBetterThanExactAndExactWhenTheyCanBe) {
  Random random(11);
  int covered = 0;
  int lossy = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const std::vector<MinFreqInterval> anchors =
        RandomAnchors(random, Uniform(random, 1, 300), trial % 2 == 0);
    const GapCost cost = RandomCost(random);
    // Tight bounds on odd trials, loose ones on even trials.
    const int scale = trial % 2 == 0 ? 8 : 1;
    const ChainBounds bounds{Uniform(random, 0, 1000 * scale), Uniform(random, 0, 40 * scale)};
    SCOPED_TRACE("trial " + std::to_string(trial) + " max_distance " +
                 std::to_string(bounds.max_distance) + " max_predecessors " +
                 std::to_string(bounds.max_predecessors));
    const AnchorChain exact = ChainWithGapCostQuadratic(anchors, cost);
    const AnchorChain bounded = ChainWithGapCost(anchors, cost, bounds);
    ExpectValidChain(anchors, bounded, cost);
    EXPECT_LE(bounded.max_score, exact.max_score);
    // When every anchor's best predecessor lies within the bounds, nothing is lost.
    const Predecessors naive = NaiveBestPredecessors(anchors, cost);
    bool within = true;
    for (size_t i = 0; i < anchors.size() && within; ++i) {
      const int j = naive.best[i];
      within = j == -1 || (static_cast<int>(i) - j <= bounds.max_predecessors &&
                           anchors[i].fst_coord - anchors[j].fst_coord <= bounds.max_distance);
    }
    if (within) {
      ++covered;
      EXPECT_EQ(bounded.indices, exact.indices);
      EXPECT_EQ(bounded.max_score, exact.max_score);
    }
    lossy += bounded.max_score < exact.max_score;
  }
  // Both sides of the heuristic are exercised.
  EXPECT_GT(covered, 80);
  EXPECT_GT(lossy, 80);
}

// Shared among threads, an anchor's candidates are seen partly by one thread and partly by
// another, in an order that depends on timing; the chains must not change, ties included,
// whether the predecessors come through the window or through the bands (tight bounds leave
// many only the bands). The sets are large enough to be shared.
TEST(ChainWithGapCostProperty, IsTheSameForAnyNumberOfThreads) {
  Random random(13);
  for (int trial = 0; trial < 24; ++trial) {
    const std::vector<MinFreqInterval> anchors =
        RandomAnchors(random, Uniform(random, 3000, 8000), trial % 3 != 0);
    const GapCost cost = RandomCost(random);
    const ChainBounds bounds = trial % 2 == 0
                                   ? ChainBounds{}
                                   : ChainBounds{Uniform(random, 0, 2000), Uniform(random, 0, 40)};
    SCOPED_TRACE("trial " + std::to_string(trial) + " with " + std::to_string(anchors.size()) +
                 " anchors");
    const AnchorChain alone = ChainWithGapCost(anchors, cost, bounds, 1);
    ExpectValidChain(anchors, alone, cost);
    for (const int threads : {2, 3, 8}) {
      const AnchorChain shared = ChainWithGapCost(anchors, cost, bounds, threads);
      ASSERT_EQ(shared.indices, alone.indices) << threads << " threads";
      ASSERT_EQ(shared.max_score, alone.max_score) << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace corvane
