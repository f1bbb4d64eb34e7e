#include "seqio/orientation.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

std::string RandomBases(size_t length, std::mt19937& random) {
  std::string bases(length, 'A');
  for (char& c : bases) c = "ACGT"[random() % 4];
  return bases;
}

// `bases` with about one substitution per `every` bases.
std::string Mutated(std::string bases, size_t every, std::mt19937& random) {
  for (char& c : bases) {
    if (random() % every == 0) c = "ACGT"[("ACGT"[0] == c ? 1 : 0) + random() % 3];
  }
  return bases;
}

char NaiveComplement(char c) {
  const std::string from = "ACGTRYKMBVDHSWN";
  const std::string to = "TGCAYRMKVBHDSWN";
  return to[from.find(c)];
}

TEST(ReverseComplement, ComplementsEveryCodeInReverseOrder) {
  EXPECT_EQ(io::ReverseComplement(""), "");
  EXPECT_EQ(io::ReverseComplement("AACGTN"), "NACGTT");
  EXPECT_EQ(io::ReverseComplement("RYKMBVDHSW"), "WSDHBVKMRY");
  std::mt19937 random(7);
  const std::string bases = RandomBases(1000, random);
  std::string naive(bases.rbegin(), bases.rend());
  for (char& c : naive) c = NaiveComplement(c);
  EXPECT_EQ(io::ReverseComplement(bases), naive);
}

// The counts by definition, when every k-mer is sampled: the distinct k-mers of A, C, G, T
// of the shorter sequence, and those of them found in the other and in its reverse
// complement; the positions of the shorter holding one, and those whose k-mer occurs there
// only once.
io::SharedKmers NaiveShared(const std::string& first, const std::string& second, int k) {
  const std::string& shorter = first.size() <= second.size() ? first : second;
  const std::string& longer = first.size() <= second.size() ? second : first;
  auto kmers = [k](const std::string& text) {
    std::set<std::string> found;
    for (size_t i = 0; i + k <= text.size(); ++i) {
      const std::string kmer = text.substr(i, k);
      if (kmer.find_first_not_of("ACGT") == std::string::npos) found.insert(kmer);
    }
    return found;
  };
  const std::set<std::string> sampled = kmers(shorter);
  const std::set<std::string> forward = kmers(longer);
  const std::set<std::string> reverse = kmers(io::ReverseComplement(longer));
  io::SharedKmers counts;
  counts.sampled = static_cast<int64_t>(sampled.size());
  for (const std::string& kmer : sampled) {
    counts.forward += forward.count(kmer);
    counts.reverse += reverse.count(kmer);
  }
  std::map<std::string, int> occurrences;
  for (size_t i = 0; i + k <= shorter.size(); ++i) {
    const std::string kmer = shorter.substr(i, k);
    if (kmer.find_first_not_of("ACGT") == std::string::npos) ++occurrences[kmer];
  }
  for (const auto& [kmer, count] : occurrences) {
    counts.sampled_positions += count;
    if (count == 1) ++counts.unrepeated_positions;
  }
  return counts;
}

TEST(CountSharedKmers, CountsAsTheDefinitionWhenEverythingIsSampled) {
  std::mt19937 random(11);
  for (int round = 0; round < 40; ++round) {
    io::OrientationOptions options;
    options.k = 1 + static_cast<int>(random() % 12);
    options.samples = 1 << 20;
    // Pieces of one random text, some reverse-complemented, some with N, some mutated.
    const std::string source = RandomBases(300 + random() % 300, random);
    auto piece = [&] {
      const size_t start = random() % (source.size() / 2);
      std::string text = source.substr(start, 20 + random() % 200);
      if (random() % 2) text = io::ReverseComplement(text);
      if (random() % 3 == 0) text[random() % text.size()] = 'N';
      if (random() % 3 == 0) text = Mutated(text, 20, random);
      return text;
    };
    const std::string first = piece() + piece();
    const std::string second = piece() + RandomBases(random() % 50, random) + piece();
    const io::SharedKmers naive = NaiveShared(first, second, options.k);
    // One pass, and passes cut into chunks of a few k-mer ends on three threads.
    for (const size_t chunk : {options.chunk, size_t{1}, size_t{7}}) {
      options.chunk = chunk;
      const int threads = chunk == 1 || chunk == 7 ? 3 : 1;
      const io::SharedKmers counted = io::CountSharedKmers(first, second, options, threads);
      const std::string where = "round " + std::to_string(round) + " k " +
                                std::to_string(options.k) + " chunk " + std::to_string(chunk);
      EXPECT_EQ(counted.sampled, naive.sampled) << where;
      EXPECT_EQ(counted.forward, naive.forward) << where;
      EXPECT_EQ(counted.reverse, naive.reverse) << where;
      EXPECT_EQ(counted.sampled_positions, naive.sampled_positions) << where;
      EXPECT_EQ(counted.unrepeated_positions, naive.unrepeated_positions) << where;
    }
  }
}

// Copies of one random unit of `unit_length` bases, each 1% diverged, to `length` bases.
std::string DivergedArray(size_t unit_length, size_t length, std::mt19937& random) {
  const std::string unit = RandomBases(unit_length, random);
  std::string array;
  while (array.size() < length) array += Mutated(unit, 100, random);
  return array;
}

// The share of positions not repeated, from a sample: all of a random sequence, little of an
// array of 1% diverged copies (a 25-mer recurs in most other copies), about half of the two
// side by side; nothing sampled counts as nothing repeated.
TEST(CountSharedKmers, EstimatesTheShareOfPositionsNotRepeated) {
  std::mt19937 random(9);
  io::OrientationOptions options;
  options.samples = 2000;
  const std::string unique = RandomBases(200000, random);
  const std::string array = DivergedArray(2000, 200000, random);
  const struct {
    const char* name;
    std::string text;
    double low;
    double high;
  } cases[] = {{"unique", unique, 0.99, 1.0},
               {"array", array, 0.0, 0.2},
               {"both", unique + array, 0.35, 0.65}};
  for (const auto& c : cases) {
    const io::SharedKmers counts = io::CountSharedKmers(c.text, c.text, options);
    EXPECT_GE(counts.UnrepeatedFraction(), c.low) << c.name;
    EXPECT_LE(counts.UnrepeatedFraction(), c.high) << c.name;
  }
  EXPECT_EQ(io::CountSharedKmers("ACG", "ACGT", options).UnrepeatedFraction(), 1.0);
}

TEST(CountSharedKmers, SamplesAboutTheRequestedNumberOfLongAndOfRepetitiveSequences) {
  std::mt19937 random(5);
  io::OrientationOptions options;
  options.samples = 1000;
  const std::string unique = RandomBases(200000, random);
  // 400 copies of one 500-base unit, 1% diverged: far fewer distinct k-mers than bases.
  const std::string array = DivergedArray(500, 200000, random);
  for (const std::string* text : {&unique, &array}) {
    const io::SharedKmers same = io::CountSharedKmers(*text, *text, options);
    EXPECT_GT(same.sampled, 500);
    EXPECT_LT(same.sampled, 2000);
    EXPECT_EQ(same.forward, same.sampled);
    const io::SharedKmers reversed =
        io::CountSharedKmers(*text, io::ReverseComplement(*text), options);
    EXPECT_EQ(reversed.reverse, reversed.sampled);
  }
}

// Long sequences, unique and repetitive (where the sample is taken again at a higher rate),
// give the same counts on any number of threads, the passes cut into many chunks.
TEST(CountSharedKmers, IsTheSameOnAnyNumberOfThreads) {
  std::mt19937 random(3);
  const std::string unique = RandomBases(60000, random);
  const std::string array = DivergedArray(500, 60000, random);
  for (const std::string* text : {&unique, &array}) {
    const std::string other = Mutated(*text, 50, random);
    io::OrientationOptions options;
    options.samples = 300;
    const io::SharedKmers one = io::CountSharedKmers(*text, other, options, 1);
    EXPECT_GT(one.sampled, 100);
    options.chunk = 997;
    for (const int threads : {2, 5}) {
      const io::SharedKmers shared = io::CountSharedKmers(*text, other, options, threads);
      EXPECT_EQ(shared.sampled, one.sampled) << threads;
      EXPECT_EQ(shared.forward, one.forward) << threads;
      EXPECT_EQ(shared.reverse, one.reverse) << threads;
      EXPECT_EQ(shared.sampled_positions, one.sampled_positions) << threads;
      EXPECT_EQ(shared.unrepeated_positions, one.unrepeated_positions) << threads;
    }
  }
}

struct StrandCase {
  std::string name;
  std::string first;
  std::string second;
  bool reversed;
};

std::vector<StrandCase> StrandCases() {
  std::mt19937 random(3);
  const std::string first = RandomBases(50000, random);
  const std::string related = Mutated(first, 100, random);
  const std::string unrelated = RandomBases(50000, random);
  const std::string piece = Mutated(first.substr(20000, 3000), 100, random);
  const std::string half = first.substr(0, 25000) + io::ReverseComplement(first.substr(25000));
  return {
      {"RelatedForward", first, related, false},
      {"RelatedReversed", first, io::ReverseComplement(related), true},
      {"Unrelated", first, unrelated, false},
      {"UnrelatedReversed", first, io::ReverseComplement(unrelated), false},
      // A short second sequence inside the first: the shorter one is sampled.
      {"PieceForward", first, piece, false},
      {"PieceReversed", first, io::ReverseComplement(piece), true},
      // Half of it inverted: no one strand fits, so nothing to suggest.
      {"HalfInverted", first, half, false},
      {"ShorterThanK", first, "ACGTACGTACGT", false},
      {"WithNs", std::string(1000, 'N') + first, io::ReverseComplement(related), true},
  };
}

class StrandCheck : public testing::TestWithParam<StrandCase> {};

TEST_P(StrandCheck, WarnsOnlyWhenTheOtherStrandFitsFarBetter) {
  const StrandCase& c = GetParam();
  const io::SharedKmers counts = io::CountSharedKmers(c.first, c.second);
  EXPECT_EQ(io::LooksReverseComplemented(counts), c.reversed)
      << "sampled " << counts.sampled << " forward " << counts.forward << " reverse "
      << counts.reverse;
}

INSTANTIATE_TEST_SUITE_P(Pairs, StrandCheck, testing::ValuesIn(StrandCases()),
                         [](const testing::TestParamInfo<StrandCase>& info) {
                           return info.param.name;
                         });

TEST(LooksReverseComplemented, NeedsTheRatioTheFractionAndTheCountTogether) {
  struct Case {
    io::SharedKmers counts;
    bool reversed;
  };
  // The defaults: a ratio of 10, a tenth of the sample, at least 20 k-mers.
  const std::vector<Case> cases = {
      {{1000, 10, 100}, true},  {{1000, 11, 100}, false}, {{1000, 0, 99}, false},
      {{1000, 0, 100}, true},   {{100, 0, 19}, false},    {{100, 0, 20}, true},
      {{100, 100, 100}, false}, {{0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(io::LooksReverseComplemented(c.counts), c.reversed)
        << c.counts.sampled << " " << c.counts.forward << " " << c.counts.reverse;
  }
}

}  // namespace
