// The near-copy check of a block against the sequence on either side of it, compared with
// a plain dynamic-programming edit distance over tandem copies, unrelated blocks and
// blocks at the ends of the sequence.
#include "output/near_copy.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using corvane::NearCopyDistance;

// Levenshtein distance by the full table.
int64_t NaiveEditDistance(const std::string& a, const std::string& b) {
  std::vector<int64_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int64_t>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    int64_t diagonal = row[0];
    row[0] = static_cast<int64_t>(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      const int64_t up = row[j];
      row[j] = std::min({up + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// What NearCopyDistance promises, computed directly.
std::optional<int64_t> NaiveNearCopy(const std::string& s, int64_t begin, int64_t length) {
  const std::string block = s.substr(begin, length);
  const int64_t before = std::max<int64_t>(0, begin - length);
  const int64_t after = begin + length;
  const int64_t best = std::min(
      NaiveEditDistance(block, s.substr(before, begin - before)),
      NaiveEditDistance(block, s.substr(after, std::min<int64_t>(length, s.size() - after))));
  if (10 * best > length) return std::nullopt;
  return best;
}

std::string RandomBases(std::mt19937& rng, size_t length) {
  std::string bases(length, 'A');
  for (char& c : bases) c = "ACGT"[rng() % 4];
  return bases;
}

// `unit` with about `rate` of its bases substituted, deleted or followed by an insertion.
std::string Mutated(std::mt19937& rng, const std::string& unit, double rate) {
  std::string copy;
  std::uniform_real_distribution<double> chance(0, 1);
  for (const char c : unit) {
    const double r = chance(rng);
    if (r < rate / 3) {
      copy += "ACGT"[rng() % 4];
    } else if (r < 2 * rate / 3) {
      continue;
    } else if (r < rate) {
      copy += c;
      copy += "ACGT"[rng() % 4];
    } else {
      copy += c;
    }
  }
  return copy;
}

TEST(NearCopyTest, AgreesWithThePlainEditDistanceOnTandemCopiesAndUnrelatedBlocks) {
  std::mt19937 rng(7);
  int near_copies = 0;
  int others = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const size_t unit_length = 20 + rng() % 200;
    const std::string unit = RandomBases(rng, unit_length);
    const double rate = (trial % 4) * 0.06;  // 0, 6%, 12% and 18% of the bases changed
    // flank, copy, block, copy, flank: the block is a mutated copy of the unit, or (every
    // fifth trial) unrelated to it.
    const std::string block =
        trial % 5 == 4 ? RandomBases(rng, unit_length) : Mutated(rng, unit, rate);
    const std::string left = trial % 3 == 0 ? Mutated(rng, unit, rate) : RandomBases(rng, 30);
    const std::string right = trial % 3 == 1 ? Mutated(rng, unit, rate) : RandomBases(rng, 30);
    const std::string flank = RandomBases(rng, rng() % 40);
    const std::string s = flank + left + block + right + flank;
    const int64_t begin = static_cast<int64_t>(flank.size() + left.size());
    const int64_t length = static_cast<int64_t>(block.size());
    const std::optional<int64_t> expected = NaiveNearCopy(s, begin, length);
    EXPECT_EQ(NearCopyDistance(s, begin, length), expected)
        << "trial " << trial << " block " << block << " in " << s;
    (expected ? near_copies : others) += 1;
  }
  // The mix holds both outcomes in numbers.
  EXPECT_GT(near_copies, 40);
  EXPECT_GT(others, 40);
}

TEST(NearCopyTest, TheBoundIsOneDifferencePerTenBases) {
  const std::string unit = "ACGTTGCAAGCTTAGGCATC";  // 20 bases
  struct Case {
    const char* name;
    std::string block;
    std::optional<int64_t> distance;
  };
  std::string two_off = unit;
  two_off[3] = 'A';
  two_off[15] = 'T';
  std::string three_off = two_off;
  three_off[9] = 'C';
  const Case cases[] = {
      {"Exact", unit, 0},
      {"TwoSubstitutions", two_off, 2},
      {"ThreeSubstitutions", three_off, std::nullopt},
  };
  for (const Case& c : cases) {
    // The copy before the block is exact; the sequence after it is unrelated.
    const std::string s = unit + c.block + "TTTTTTTTTTTTTTTTTTTT";
    EXPECT_EQ(NearCopyDistance(s, 20, 20), c.distance) << c.name;
  }
}

TEST(NearCopyTest, NeighboursAreCutAtTheEndsOfTheSequence) {
  const std::string unit = "GATTACAGATTACACCGGTT";  // 20 bases
  struct Case {
    const char* name;
    std::string sequence;
    int64_t begin;
    std::optional<int64_t> distance;
  };
  const Case cases[] = {
      // No sequence before the block: the copy after it counts.
      {"AtTheStart", unit + unit, 0, 0},
      // No sequence after it: the copy before it counts.
      {"AtTheEnd", unit + unit, 20, 0},
      // Only 18 bases before it: two missing bases are two differences, still near.
      {"ShortNeighbour", unit.substr(2) + unit, 18, 2},
      // Only 17: three differences are too many for 20 bases.
      {"TooShortNeighbour", unit.substr(3) + unit, 17, std::nullopt},
      {"WholeSequence", unit, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NearCopyDistance(c.sequence, c.begin, 20), c.distance) << c.name;
  }
  EXPECT_EQ(NearCopyDistance(unit, 5, 0), std::nullopt);
}

TEST(NearCopyTest, TakesTheCloserOfTheTwoNeighbours) {
  const std::string unit = "CAGTCAGGTACCATGATCGA";  // 20 bases
  std::string one_off = unit;
  one_off[10] = 'G';
  // Before: one substitution; after: exact.
  EXPECT_EQ(NearCopyDistance(one_off + unit + unit, 20, 20), 0);
  // Before: exact; after: one substitution.
  EXPECT_EQ(NearCopyDistance(unit + unit + one_off, 20, 20), 0);
  EXPECT_EQ(NearCopyDistance(one_off + unit + one_off, 20, 20), 1);
}

TEST(NearCopyTest, BlocksBeyondTheExactLengthAreStillRecognised) {
  std::mt19937 rng(11);
  const size_t length = corvane::kExactNearCopyLength + 20000;
  const std::string unit = RandomBases(rng, length);
  std::string copy = unit;
  // One substitution in two hundred bases: a 99.5% copy.
  for (size_t i = 100; i < copy.size(); i += 200) copy[i] = copy[i] == 'A' ? 'C' : 'A';
  const int64_t substitutions = static_cast<int64_t>((copy.size() - 100 + 199) / 200);
  const std::optional<int64_t> distance =
      NearCopyDistance(unit + copy, static_cast<int64_t>(length), static_cast<int64_t>(length));
  ASSERT_TRUE(distance.has_value());
  // An alignment of that many edits exists, so the distance found is no larger.
  EXPECT_LE(*distance, substitutions);
  EXPECT_GT(*distance, 0);
  const std::string unrelated = RandomBases(rng, length);
  EXPECT_EQ(NearCopyDistance(unit + unrelated, static_cast<int64_t>(length),
                             static_cast<int64_t>(length)),
            std::nullopt);
}

}  // namespace
