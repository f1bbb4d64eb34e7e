// Seeded sequence pairs for the micro-benchmarks: unrelated random DNA, and a tandem-repeat
// array against a lightly substituted copy of itself. The same seed gives the same pair.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

enum class PairKind { random, tandem };

struct SequencePair {
  std::string first;
  std::string second;
};

/// `len` random letters over A, C, G, T.
std::string RandomDna(uint64_t len, uint64_t seed);

/// Copies of a random `unit_len` unit, each with a fraction `divergence` of its bases
/// substituted independently, cut to `len` letters.
std::string TandemArray(uint64_t unit_len, uint64_t len, double divergence, uint64_t seed);

/// `dna` with a fraction `rate` of its bases substituted by a different letter.
std::string WithSubstitutions(std::string dna, double rate, uint64_t seed);

/// A pair whose joined text first + "$" + second + "#" is about `joined_len` long:
/// two unrelated random halves, or a 171 bp unit array with 1% divergence between copies
/// against a copy of itself with 0.5% substitutions.
SequencePair MakePair(PairKind kind, uint64_t joined_len);

const char* KindName(PairKind kind);

}  // namespace bench
