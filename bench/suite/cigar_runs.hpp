// CIGAR text of the project's convention as a list of runs: "<length><op>" without
// separators, M over equal and X over different characters, D in the first sequence
// only, I in the second only. Parsing reports malformed text instead of throwing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct CigarRun {
  int64_t length = 0;
  char op = 'M';  // one of M, X, I, D

  bool operator==(const CigarRun& other) const { return length == other.length && op == other.op; }
};

using CigarRuns = std::vector<CigarRun>;

/// Appends a run, merging it into the last one when the operation is the same; a run of
/// length 0 is dropped.
void AppendRun(CigarRuns& runs, int64_t length, char op);

struct ParsedCigar {
  CigarRuns runs;       // as written, adjacent runs of one operation kept apart
  std::string problem;  // empty when the text is well formed
};

/// Parses CIGAR text; leading and trailing white space (a final line end) is allowed.
/// A run needs a positive length and one of M, X, I, D.
ParsedCigar ParseCigar(std::string_view text);

/// The CIGAR text of `runs`, without a line end.
std::string FormatCigar(const CigarRuns& runs);

inline bool ConsumesFirst(char op) {
  return op != 'I';
}
inline bool ConsumesSecond(char op) {
  return op != 'D';
}

}  // namespace bench
