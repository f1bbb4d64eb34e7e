// Random DNA for test fixtures, reproducible from a seed, and copies of it edited at known
// positions (header only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace test_support {

/// `length` bases of A, C, G, T drawn with the standard Mersenne Twister seeded by `seed`.
inline std::string RandomBases(size_t length, unsigned seed) {
  std::mt19937 random(seed);
  std::string bases(length, 'A');
  for (char& c : bases) c = "ACGT"[random() % 4];
  return bases;
}

/// `length` bases from a linear congruential generator: cheap, and the same on every
/// platform and standard library.
inline std::string LcgBases(size_t length, uint32_t seed) {
  std::string bases(length, 'A');
  for (char& c : bases) {
    seed = seed * 1664525u + 1013904223u;
    c = "ACGT"[seed >> 30];
  }
  return bases;
}

/// `source` with a substitution every `every` letters from `from` on (A becomes C, any
/// other letter A): copies that differ at known positions.
inline std::string SubstitutedEvery(std::string source, size_t from, size_t every) {
  for (size_t k = from; k < source.size(); k += every) source[k] = source[k] == 'A' ? 'C' : 'A';
  return source;
}

}  // namespace test_support
