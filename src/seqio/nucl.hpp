// Nucleotide coding of the packed sequences: the letters A, C, G, T (either case) and the
// codes 0, 1, 2, 3, and their complements. The functions are total only on valid input.
#pragma once

#include <cstdint>

/// A nucleotide letter in either case: A, C, G, T, a, c, g, t.
constexpr bool is_nucl(char c) {
  switch (c) {
    case 'A':
    case 'C':
    case 'G':
    case 'T':
    case 'a':
    case 'c':
    case 'g':
    case 't':
      return true;
    default:
      return false;
  }
}

/// `c`, read as a signed character, is below 4: a code 0..3, or a byte 128 and above.
constexpr bool is_dignucl(char c) {
  return static_cast<signed char>(c) < 4;
}

/// The code of a nucleotide letter (A/a 0, C/c 1, G/g 2, T/t 3) or of a code 0..3 itself.
constexpr uint8_t dignucl(char c) {
  switch (c) {
    case 'A':
    case 'a':
      return 0;
    case 'C':
    case 'c':
      return 1;
    case 'G':
    case 'g':
      return 2;
    case 'T':
    case 't':
      return 3;
    default:
      return static_cast<uint8_t>(c);
  }
}

/// The upper-case letter of a code 0..3.
constexpr char nucl(uint8_t code) {
  return "ACGT"[code & 3];
}

/// The code of the complementary nucleotide (A-T, C-G).
constexpr uint8_t complement(uint8_t code) {
  return static_cast<uint8_t>(3 - code);
}
