#include "polish/band_alignment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "polish/polish.hpp"
#include "support/cigar_check.hpp"
#include "support/cigar_text.hpp"
#include "support/random_bases.hpp"

namespace corvane {
namespace {

using test_support::CigarProblem;
using test_support::RandomBases;
using test_support::SubstitutedEvery;
using test_support::Text;

constexpr int64_t kNoCellLimit = std::numeric_limits<int64_t>::max();

// The least cost of any alignment of `a` against `b` under `scoring`, by the textbook dynamic
// programme over every cell (one state per gap piece), written apart from the banded one.
// With `bands`, matches, mismatches and short gaps only in their cells, and long gaps
// anywhere: the alignments the banded programme chooses among.
int64_t OptimalCost(const std::string& a, const std::string& b, const Scoring& scoring,
                    const std::vector<DiagonalBand>* bands = nullptr) {
  const size_t n = a.size();
  const size_t m = b.size();
  constexpr int64_t kInf = std::numeric_limits<int64_t>::max() / 4;
  const auto at = [m](size_t i, size_t j) { return i * (m + 1) + j; };
  const auto in_bands = [&](size_t i, size_t j) {
    if (bands == nullptr) return true;
    const int64_t d = static_cast<int64_t>(j) - static_cast<int64_t>(i);
    return std::any_of(bands->begin(), bands->end(),
                       [d](const DiagonalBand& band) { return band.lo <= d && d <= band.hi; });
  };
  const int64_t open1 = scoring.gap_open1 + scoring.gap_extend1;
  const int64_t open2 = scoring.gap_open2 + scoring.gap_extend2;
  std::vector<int64_t> h((n + 1) * (m + 1), kInf);
  std::vector<int64_t> ins1(h), ins2(h), del1(h), del2(h);
  h[0] = 0;
  for (size_t i = 0; i <= n; ++i) {
    for (size_t j = 0; j <= m; ++j) {
      if (i == 0 && j == 0) continue;
      const bool banded = in_bands(i, j);
      if (j > 0) {
        if (banded) {
          ins1[at(i, j)] =
              std::min(h[at(i, j - 1)] + open1, ins1[at(i, j - 1)] + scoring.gap_extend1);
        }
        ins2[at(i, j)] =
            std::min(h[at(i, j - 1)] + open2, ins2[at(i, j - 1)] + scoring.gap_extend2);
      }
      if (i > 0) {
        if (banded) {
          del1[at(i, j)] =
              std::min(h[at(i - 1, j)] + open1, del1[at(i - 1, j)] + scoring.gap_extend1);
        }
        del2[at(i, j)] =
            std::min(h[at(i - 1, j)] + open2, del2[at(i - 1, j)] + scoring.gap_extend2);
      }
      if (!banded) continue;
      int64_t best = std::min({ins1[at(i, j)], ins2[at(i, j)], del1[at(i, j)], del2[at(i, j)]});
      if (i > 0 && j > 0) {
        best = std::min(best, h[at(i - 1, j - 1)] + (a[i - 1] == b[j - 1] ? 0 : scoring.mismatch));
      }
      h[at(i, j)] = best;
    }
  }
  return h[at(n, m)];
}

struct BandsCase {
  const char* name;
  std::vector<int64_t> visited;
  int64_t half_width;
  std::vector<std::pair<int64_t, int64_t>> bands;
};

TEST(BandsAround, UnitesTheBandsOfTheDiagonalsInOrder) {
  const BandsCase cases[] = {
      {"One", {0}, 2, {{-2, 2}}},
      {"Overlapping", {0, 3}, 2, {{-2, 5}}},
      {"AdjacentAreJoined", {0, 3}, 1, {{-1, 4}}},
      {"ApartStayApart", {0, 4}, 1, {{-1, 1}, {3, 5}}},
      {"UnsortedAndRepeated", {100, -50, 0, 100, 2}, 4, {{-54, -46}, {-4, 6}, {96, 104}}},
      {"NoWidth", {5, 0}, 0, {{0, 0}, {5, 5}}},
  };
  for (const BandsCase& c : cases) {
    std::vector<std::pair<int64_t, int64_t>> got;
    for (const DiagonalBand& band : BandsAround(c.visited, c.half_width)) {
      got.emplace_back(band.lo, band.hi);
    }
    EXPECT_EQ(got, c.bands) << c.name;
  }
}

// With one band over every diagonal, the banded programme is the unrestricted one.
TEST(AlignInBands, OneBandOverEveryDiagonalGivesTheOptimum) {
  struct Pair {
    const char* name;
    std::string first, second;
  };
  const std::string base = RandomBases(120, 7);
  const std::vector<Pair> pairs = {
      {"Identical", base, base},
      {"Substitutions", base, SubstitutedEvery(base, 3, 17)},
      {"ShortDeletion", base, base.substr(0, 40) + base.substr(45)},
      {"LongInsertion", base, base.substr(0, 60) + RandomBases(30, 8) + base.substr(60)},
      {"Unrelated", base.substr(0, 50), RandomBases(70, 9)},
      {"EmptySecond", base.substr(0, 20), ""},
      {"EmptyFirst", "", base.substr(0, 20)},
  };
  // The benchmark's scoring, the polishing's, and one with other proportions.
  const Scoring scorings[] = {Scoring{}, PolishOptions{}.scoring, Scoring{5, 8, 3, 20, 2}};
  for (const Scoring& scoring : scorings) {
    for (const Pair& p : pairs) {
      const auto n = static_cast<int64_t>(p.first.size());
      const auto m = static_cast<int64_t>(p.second.size());
      const Cigar alignment = AlignInBands(p.first, p.second, {{-n, m}}, scoring, kNoCellLimit);
      EXPECT_EQ(CigarProblem(Text(alignment), p.first, p.second), "") << p.name;
      EXPECT_EQ(AlignmentCost(alignment, scoring), OptimalCost(p.first, p.second, scoring))
          << p.name << " mismatch " << scoring.mismatch;
    }
  }
}

// The cost of `alignment` as the banded programme counts it: a gap whose cells all lie in
// `bands` costs the cheaper of its two pieces, one that leaves them the long piece; -1 when a
// match or mismatch lies outside them.
int64_t BandedCost(const Cigar& alignment, const std::vector<DiagonalBand>& bands,
                   const Scoring& scoring) {
  const auto in_bands = [&](int64_t i, int64_t j) {
    return std::any_of(bands.begin(), bands.end(), [d = j - i](const DiagonalBand& band) {
      return band.lo <= d && d <= band.hi;
    });
  };
  int64_t cost = 0;
  int64_t i = 0;
  int64_t j = 0;
  for (const AlignmentRun& run : MergedRuns(alignment)) {
    const int64_t di = run.mode == CigarMode::I ? 0 : 1;
    const int64_t dj = run.mode == CigarMode::D ? 0 : 1;
    bool inside = true;
    for (int64_t k = 1; k <= run.length; ++k) inside = inside && in_bands(i + k * di, j + k * dj);
    if (run.mode == CigarMode::M || run.mode == CigarMode::X) {
      if (!inside) return -1;
      if (run.mode == CigarMode::X) cost += scoring.mismatch * run.length;
    } else {
      const int64_t long_piece = scoring.gap_open2 + scoring.gap_extend2 * run.length;
      cost += inside ? std::min(long_piece, scoring.gap_open1 + scoring.gap_extend1 * run.length)
                     : long_piece;
    }
    i += di * run.length;
    j += dj * run.length;
  }
  return cost;
}

// Random pairs and random sets of bands holding both ends' diagonals: the banded programme's
// alignment costs, as it counts, the least of every alignment with its matches, mismatches
// and short gaps in the bands, and long gaps anywhere. Half the pairs are related in part,
// half are tandem arrays of one unit in different numbers of copies, with bands a few whole
// copies apart, where long gaps cross several bands.
TEST(AlignInBands, GivesTheOptimumOfTheAlignmentsInItsBands) {
  std::mt19937 random(41);
  const Scoring scorings[] = {Scoring{}, PolishOptions{}.scoring, Scoring{5, 8, 3, 20, 2}};
  for (int trial = 0; trial < 400; ++trial) {
    std::string first;
    std::string second;
    std::vector<int64_t> visited;
    if (trial % 2 == 0) {
      const std::string shared = RandomBases(random() % 70, random());
      const auto cut = static_cast<size_t>(random() % (shared.size() + 1));
      first = shared.substr(0, cut) + RandomBases(random() % 12, random()) + shared.substr(cut);
      second = SubstitutedEvery(shared, random() % 9, 5 + random() % 20);
      const auto n = static_cast<int64_t>(first.size());
      const auto m = static_cast<int64_t>(second.size());
      for (int k = static_cast<int>(random() % 6); k > 0; --k) {
        visited.push_back(static_cast<int64_t>(random() % (n + m + 1)) - n);
      }
    } else {
      const std::string unit = RandomBases(4 + random() % 8, random());
      const std::string left = RandomBases(random() % 10, random());
      const std::string right = RandomBases(random() % 10, random());
      std::string array;
      for (int copy = 0; copy < 12; ++copy) array += SubstitutedEvery(unit, copy % 7, 7);
      const auto unit_length = static_cast<int64_t>(unit.size());
      first = left + array.substr(0, unit.size() * (2 + random() % 9)) + right;
      second = left + array.substr(unit.size() * (random() % 3), unit.size() * (2 + random() % 9)) +
               right;
      for (int copies = -10; copies <= 10; ++copies) {
        if (random() % 3 == 0) visited.push_back(copies * unit_length);
      }
    }
    const auto n = static_cast<int64_t>(first.size());
    const auto m = static_cast<int64_t>(second.size());
    visited.push_back(0);
    visited.push_back(m - n);
    const std::vector<DiagonalBand> bands = BandsAround(visited, random() % 4);
    const Scoring& scoring = scorings[trial % 3];
    const Cigar alignment = AlignInBands(first, second, bands, scoring, kNoCellLimit);
    ASSERT_EQ(CigarProblem(Text(alignment), first, second), "") << "trial " << trial;
    EXPECT_EQ(BandedCost(alignment, bands, scoring), OptimalCost(first, second, scoring, &bands))
        << "trial " << trial << ": " << first << " " << second;
  }
}

// A long indel crosses the hole between the bands of its two diagonals, either way, and is
// placed where the sequence on both sides says: here between the two shared flanks.
TEST(AlignInBands, LongGapJumpsBetweenBandsInEitherDirection) {
  const std::string left = RandomBases(300, 11);
  const std::string middle = RandomBases(2000, 12);
  const std::string right = SubstitutedEvery(RandomBases(300, 13), 5, 41);
  const std::string with = left + middle + right;
  const std::string without = left + right;
  struct Case {
    const char* name;
    const std::string& first;
    const std::string& second;
  };
  for (const Case& c : {Case{"Deletion", with, without}, Case{"Insertion", without, with}}) {
    const int64_t shift =
        static_cast<int64_t>(c.second.size()) - static_cast<int64_t>(c.first.size());
    const Cigar alignment =
        AlignInBands(c.first, c.second, BandsAround({0, shift}, 8), Scoring{}, kNoCellLimit);
    ASSERT_EQ(CigarProblem(Text(alignment), c.first, c.second), "") << c.name;
    const std::vector<AlignmentRun> runs = MergedRuns(alignment);
    // One gap of 2000, and the flanks' own letters matched.
    EXPECT_EQ(AlignmentCost(alignment), 12 + 2000) << c.name << " " << Text(alignment);
    ASSERT_FALSE(runs.empty()) << c.name;
    EXPECT_EQ(runs.front().mode, CigarMode::M) << c.name;
    EXPECT_EQ(runs.back().mode, CigarMode::M) << c.name;
  }
}

// A long gap may open at the very first cell or close at the very last.
TEST(AlignInBands, LongGapAtEitherEndOfTheWindow) {
  const std::string shared = RandomBases(400, 14);
  const std::string extra = RandomBases(900, 15);
  struct Case {
    const char* name;
    std::string first, second;
  };
  const Case cases[] = {
      {"DeletionFirst", extra + shared, shared},
      {"DeletionLast", shared + extra, shared},
      {"InsertionFirst", shared, extra + shared},
      {"InsertionLast", shared, shared + extra},
  };
  for (const Case& c : cases) {
    const int64_t shift =
        static_cast<int64_t>(c.second.size()) - static_cast<int64_t>(c.first.size());
    const Cigar alignment =
        AlignInBands(c.first, c.second, BandsAround({0, shift}, 8), Scoring{}, kNoCellLimit);
    ASSERT_EQ(CigarProblem(Text(alignment), c.first, c.second), "") << c.name;
    EXPECT_EQ(AlignmentCost(alignment), 12 + 900) << c.name << " " << Text(alignment);
  }
}

// Copy `copy` of an array of `unit`: it differs from the unit at its own positions.
std::string CopyOf(const std::string& unit, int copy) {
  return SubstitutedEvery(unit, 10 + copy * 7, 97);
}

// Between copies of a repeat the programme finds the one copy whose removal leaves an
// alignment without mismatches; removing any other costs mismatches where copies differ.
TEST(AlignInBands, PlacesTheDeletionOfACopyWhereItCostsLeast) {
  const std::string unit = RandomBases(700, 21);
  std::string first;
  std::string second;
  for (int copy = 0; copy < 6; ++copy) {
    const std::string variant = CopyOf(unit, copy);
    first += variant;
    if (copy != 2) second += variant;
  }
  const Cigar alignment =
      AlignInBands(first, second, BandsAround({0, -700}, 16), Scoring{}, kNoCellLimit);
  ASSERT_EQ(CigarProblem(Text(alignment), first, second), "");
  EXPECT_EQ(AlignmentCost(alignment), 12 + 700) << Text(alignment);
}

// A copy deleted and, later, one copy held thrice: the cheapest path in the bands cancels the
// deletion against part of the insertion, pairing the copies between them with their
// neighbours; with long gaps only along the true path's bands, in its order, both stay.
TEST(AlignInBands, JumpsAlongAPathKeepItsLongGaps) {
  const std::string unit = RandomBases(700, 22);
  std::string first;
  std::string second;
  for (int copy = 0; copy < 7; ++copy) {
    const std::string variant = CopyOf(unit, copy);
    first += variant;
    if (copy != 2) second += variant;
    if (copy == 5) second += variant + variant;
  }
  const std::vector<int64_t> path = {0, -700, 700};
  const std::vector<DiagonalBand> bands = BandsAround(path, 16);
  const std::vector<std::vector<bool>> jumps = JumpsAlong(bands, path);
  ASSERT_EQ(jumps.size(), 3U);
  EXPECT_TRUE(jumps[1][0] && jumps[0][2]);  // bands in diagonal order: -700, 0, 700
  EXPECT_FALSE(jumps[1][2] || jumps[0][1] || jumps[2][1]);

  const auto long_gap_bases = [](const Cigar& alignment) {
    int64_t bases = 0;
    for (const AlignmentRun& run : MergedRuns(alignment)) {
      if ((run.mode == CigarMode::D || run.mode == CigarMode::I) && run.length >= 500) {
        bases += run.length;
      }
    }
    return bases;
  };
  const Cigar cheapest = AlignInBands(first, second, bands, Scoring{}, kNoCellLimit);
  ASSERT_EQ(CigarProblem(Text(cheapest), first, second), "");
  EXPECT_EQ(long_gap_bases(cheapest), 700) << Text(cheapest);
  const Cigar along = AlignInBands(first, second, bands, Scoring{}, kNoCellLimit, &jumps);
  ASSERT_EQ(CigarProblem(Text(along), first, second), "");
  EXPECT_EQ(long_gap_bases(along), 2100) << Text(along);
  EXPECT_EQ(AlignmentCost(along), 12 + 700 + 12 + 1400) << Text(along);
}

TEST(AlignInBands, RefusesMoreCellsThanAllowed) {
  const std::string a = RandomBases(1000, 31);
  EXPECT_TRUE(AlignInBands(a, a, BandsAround({0}, 10), Scoring{}, 1000 * 21).empty());
  EXPECT_FALSE(AlignInBands(a, a, BandsAround({0}, 10), Scoring{}, 1001 * 21).empty());
}

}  // namespace
}  // namespace corvane
