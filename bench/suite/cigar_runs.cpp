/*
 * Turns CIGAR text into runs and back, and builds run lists without empty runs or split
 * neighbours. The parser walks the text once, taking digits and then one operation letter per run,
 * and returns at the first fault. It keeps runs as written, so a caller that wants neighbours of
 * one operation joined passes them through AppendRun.
 */
#include "bench/suite/cigar_runs.hpp"

#include <cctype>

namespace bench {

void AppendRun(CigarRuns& runs, int64_t length, char op) {
  if (length == 0) return;
  if (!runs.empty() && runs.back().op == op)
    runs.back().length += length;
  else
    runs.push_back({length, op});
}

static bool IsSpace(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

static std::string_view TrimSpace(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

ParsedCigar ParseCigar(std::string_view text) {
  // Far above any sequence this suite handles, and far below overflow.
  constexpr int64_t kLongestRun = int64_t{1} << 40;
  ParsedCigar parsed;
  // Offsets in the messages count from the first character that is not white space.
  const std::string_view body = TrimSpace(text);
  size_t k = 0;
  while (k < body.size()) {
    const size_t run_start = k;
    int64_t length = 0;
    while (k < body.size() && std::isdigit(static_cast<unsigned char>(body[k]))) {
      length = length * 10 + (body[k] - '0');
      // Tested after each digit, so length is at most 2^40 before the next multiplication and
      // cannot overflow.
      if (length > kLongestRun) {
        parsed.problem = "run length too large at offset " + std::to_string(run_start);
        return parsed;
      }
      ++k;
    }
    if (k == run_start) {
      parsed.problem = std::string("expected a run length at offset ") + std::to_string(k) +
                       ", found '" + body[k] + "'";
      return parsed;
    }
    if (k == body.size()) {
      parsed.problem = "run length without operation at the end";
      return parsed;
    }
    const char op = body[k++];
    if (op != 'M' && op != 'X' && op != 'I' && op != 'D') {
      parsed.problem =
          std::string("unknown operation '") + op + "' at offset " + std::to_string(k - 1);
      return parsed;
    }
    if (length == 0) {
      parsed.problem = "run of length 0 at offset " + std::to_string(run_start);
      return parsed;
    }
    parsed.runs.push_back({length, op});
  }
  // Blank text also ends here, as a well-formed CIGAR without runs.
  return parsed;
}

std::string FormatCigar(const CigarRuns& runs) {
  std::string text;
  text.reserve(runs.size() * 5);
  for (const CigarRun& run : runs) {
    text += std::to_string(run.length);
    text += run.op;
  }
  return text;
}

}  // namespace bench
