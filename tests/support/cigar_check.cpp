/*
 * Walks a CIGAR text one run at a time with a cursor in each sequence, and turns the first broken
 * rule into a sentence. Both public functions pass through the same walk and differ only in
 * whether an N may count as equal. An empty result means that the runs parsed, each letter agreed
 * with the characters under it, and both cursors stopped exactly at the end.
 */
#include "support/cigar_check.hpp"

#include <cctype>
#include <cstdint>

namespace test_support {

namespace {

std::string Replay(const std::string& cigar, const std::string& target, const std::string& query,
                   bool unknown_n) {
  uint64_t t = 0;  // position in target
  uint64_t q = 0;  // position in query
  size_t k = 0;
  while (k < cigar.size()) {
    const size_t run_start = k;
    uint64_t length = 0;
    while (k < cigar.size() && std::isdigit(static_cast<unsigned char>(cigar[k]))) {
      length = length * 10 + static_cast<uint64_t>(cigar[k] - '0');
      // Tested after each digit, so length is at most 2^40 before the next multiplication, and
      // neither that nor the additions to t and q below can wrap around.
      if (length > (uint64_t{1} << 40))
        return "run length too large at offset " + std::to_string(run_start);
      ++k;
    }
    if (k == run_start) return "expected a run length at offset " + std::to_string(k);
    if (k == cigar.size()) return "run length without operation at the end";
    if (length == 0) return "zero-length run at offset " + std::to_string(run_start);
    const char op = cigar[k++];
    const bool uses_target = op == 'M' || op == 'X' || op == 'D';
    const bool uses_query = op == 'M' || op == 'X' || op == 'I';
    if (!uses_target && !uses_query) return std::string("unknown operation '") + op + "'";
    // The bounds are settled before the loop below indexes either sequence: 5M at t = 0 against
    // four characters stops here.
    if (uses_target && t + length > target.size())
      return "run overruns the target at offset " + std::to_string(run_start);
    if (uses_query && q + length > query.size())
      return "run overruns the query at offset " + std::to_string(run_start);
    if (op == 'M' || op == 'X') {
      for (uint64_t i = 0; i < length; ++i) {
        const bool unknown = unknown_n && (target[t + i] == 'N' || query[q + i] == 'N');
        if (op == 'M' && unknown) return "M over an N at target " + std::to_string(t + i);
        // With unknown_n two N are not equal, so X over them passes.
        const bool equal = target[t + i] == query[q + i] && !unknown;
        if (op == 'M' && !equal)
          return "M over different characters at target " + std::to_string(t + i);
        if (op == 'X' && equal) return "X over equal characters at target " + std::to_string(t + i);
      }
    }
    if (uses_target) t += length;
    if (uses_query) q += length;
  }
  // Both cursors must reach the end, so an empty CIGAR fits only two empty sequences.
  if (t != target.size())
    return "target has " + std::to_string(target.size()) + " characters, CIGAR covers " +
           std::to_string(t);
  if (q != query.size())
    return "query has " + std::to_string(query.size()) + " characters, CIGAR covers " +
           std::to_string(q);
  return "";
}

}  // namespace

std::string CigarProblem(const std::string& cigar, const std::string& target,
                         const std::string& query) {
  return Replay(cigar, target, query, false);
}

std::string CigarProblemWithUnknownN(const std::string& cigar, const std::string& target,
                                     const std::string& query) {
  return Replay(cigar, target, query, true);
}

}  // namespace test_support
