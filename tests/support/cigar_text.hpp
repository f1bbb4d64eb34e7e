// Test helpers between a Cigar and its text, for the tests of the aligner's components
// (header only: the support library itself does not link the aligner).
#pragma once

#include <cstdint>
#include <sstream>
#include <string>

#include "align/cigar.hpp"

namespace test_support {

/// The CIGAR text of `cigar`, as the program writes it.
inline std::string Text(const corvane::Cigar& cigar) {
  std::ostringstream out;
  out << cigar;
  return out.str();
}

/// The fragments of `text` exactly as written: adjacent runs of one letter stay apart.
inline corvane::Cigar ParseCigar(const std::string& text) {
  using corvane::CigarMode;
  corvane::Cigar cigar;
  std::istringstream in(text);
  int64_t length = 0;
  char letter = 0;
  while (in >> length >> letter) {
    const CigarMode mode = letter == 'M'   ? CigarMode::M
                           : letter == 'I' ? CigarMode::I
                           : letter == 'D' ? CigarMode::D
                                           : CigarMode::X;
    cigar.Append(corvane::CigarFragment{length, mode});
  }
  return cigar;
}

}  // namespace test_support
