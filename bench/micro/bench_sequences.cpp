/*
 * Builds reproducible DNA pairs: MakePair passes fixed seeds to generators that each own their
 * engine, so no state is shared and call order does not matter.
 */
#include "bench/micro/bench_sequences.hpp"

#include <random>

namespace bench {

namespace {

constexpr char kBases[] = "ACGT";

// Uniform in [0, 1) from the raw engine output, so the sequences do not depend on the
// standard library's distribution algorithms.
double Unit(std::mt19937_64& rng) {
  // The shift keeps 53 of the 64 bits, as many as a double holds exactly, so the largest result is
  // 1 - 2^-53 and never rounds to 1.
  return static_cast<double>(rng() >> 11) * 0x1.0p-53;
}

char OtherBase(char base, std::mt19937_64& rng) {
  char other = base;
  while (other == base) other = kBases[rng() % 4];
  return other;
}

}  // namespace

std::string RandomDna(uint64_t len, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string dna(len, 'A');
  for (char& base : dna) base = kBases[rng() % 4];
  return dna;
}

std::string TandemArray(uint64_t unit_len, uint64_t len, double divergence, uint64_t seed) {
  std::mt19937_64 rng(seed);
  const std::string unit = RandomDna(unit_len, rng());
  std::string dna;
  dna.reserve(len + unit_len);
  while (dna.size() < len) {
    // Every copy is mutated from the original unit, not from the copy before it, so changes do not
    // pile up along the array.
    for (const char base : unit) dna += Unit(rng) < divergence ? OtherBase(base, rng) : base;
  }
  dna.resize(len);
  return dna;
}

std::string WithSubstitutions(std::string dna, double rate, uint64_t seed) {
  std::mt19937_64 rng(seed);
  for (char& base : dna) {
    if (Unit(rng) < rate) base = OtherBase(base, rng);
  }
  return dna;
}

SequencePair MakePair(PairKind kind, uint64_t joined_len) {
  // Leaves room for both separators: 1000 gives 499, and 499 + 1 + 499 + 1 = 1000.
  const uint64_t half = joined_len / 2 - 1;
  // Equal seeds would make the halves identical.
  if (kind == PairKind::random) return {RandomDna(half, 1), RandomDna(half, 2)};
  std::string first = TandemArray(171, half, 0.01, 3);
  std::string second = WithSubstitutions(first, 0.005, 4);
  return {std::move(first), std::move(second)};
}

const char* KindName(PairKind kind) {
  return kind == PairKind::random ? "random" : "tandem171";
}

}  // namespace bench
