/*
 * Reads local alignments from PAF or delta text and merges them into one end-to-end CIGAR. Both
 * readers yield blocks with 0-based starts and aligned columns held as M, and reject a kept record
 * whose runs do not fit its stated coordinates. GlobalCigar checks the blocks against the sequence
 * lengths, takes them by falling number of aligned columns, trims each against its neighbours in
 * the chain and fills what is left with gaps. The length check has to come first, because the
 * later base comparison indexes the sequences unchecked.
 */
#include "bench/suite/local_alignment.hpp"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "bench/suite/sequence_file.hpp"
#include "common/user_error.hpp"

namespace bench {

int64_t LocalAlignment::FirstEnd() const {
  int64_t end = first_start;
  for (const CigarRun& run : runs) end += ConsumesFirst(run.op) ? run.length : 0;
  return end;
}

int64_t LocalAlignment::SecondEnd() const {
  int64_t end = second_start;
  for (const CigarRun& run : runs) end += ConsumesSecond(run.op) ? run.length : 0;
  return end;
}

// Counts M alone, which covers all aligned columns as long as the readers have turned X into M.
int64_t LocalAlignment::AlignedColumns() const {
  int64_t columns = 0;
  for (const CigarRun& run : runs) columns += run.op == 'M' ? run.length : 0;
  return columns;
}

namespace {

// An empty field between two tabs is kept, so the field numbers used by the PAF reader stay right;
// a trailing tab adds no field.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

int64_t ParseCount(const std::string& text, const std::filesystem::path& path, int64_t line) {
  size_t used = 0;
  int64_t value = -1;
  try {
    value = std::stoll(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // stoll stops at the first character it cannot use: "12x" gives used = 2 against a size of 3 and
  // is refused. Text without a number, or one out of range, throws and arrives here with used = 0.
  if (used == 0 || used != text.size())
    throw UserError(path.string() + ":" + std::to_string(line) + ": expected a number, found '" +
                    text + "'");
  return value;
}

// minimap2 writes '=' and 'X' with --eqx and 'M' without; all are aligned columns here.
CigarRuns AlignedColumnsAsM(const std::string& cigar, const std::filesystem::path& path,
                            int64_t line) {
  std::string converted;
  converted.reserve(cigar.size());
  for (const char c : cigar) converted += (c == '=' || c == 'X') ? 'M' : c;
  ParsedCigar parsed = ParseCigar(converted);
  if (!parsed.problem.empty())
    throw UserError(path.string() + ":" + std::to_string(line) +
                    ": bad CIGAR tag: " + parsed.problem);
  // The parser keeps neighbours apart, so 10=1X5= arrives as 10M, 1M, 5M and leaves as a single
  // 16M.
  CigarRuns merged;
  for (const CigarRun& run : parsed.runs) AppendRun(merged, run.length, run.op);
  return merged;
}

[[noreturn]] void Malformed(const std::filesystem::path& path, int64_t line,
                            const std::string& problem) {
  throw UserError(path.string() + ":" + std::to_string(line) + ": " + problem);
}

// Keeps only columns at or after (min_first, min_second); dropped bases fall into the gap
// that GlobalCigar pads.
void TrimFront(LocalAlignment& block, int64_t min_first, int64_t min_second) {
  int64_t i = block.first_start;
  int64_t j = block.second_start;
  size_t k = 0;
  while (k < block.runs.size() && (i < min_first || j < min_second)) {
    CigarRun& run = block.runs[k];
    // Default for a gap run that cannot close the remaining shortfall, such as D when just the
    // second position is too small: the whole run goes.
    int64_t take = run.length;
    // An M moves both positions, so the larger shortfall decides. From (90, 95) with minimum (100,
    // 100), 50M loses max(10, 5) = 10 columns and the block starts at (100, 105) with 40M.
    if (run.op == 'M')
      take = std::max(min_first - i, min_second - j);
    else if (run.op == 'D' && i < min_first)
      take = min_first - i;
    else if (run.op == 'I' && j < min_second)
      take = min_second - j;
    // A shortfall longer than the run uses the run up, and the loop goes on with the next one.
    take = std::min(take, run.length);
    i += ConsumesFirst(run.op) ? take : 0;
    j += ConsumesSecond(run.op) ? take : 0;
    run.length -= take;
    if (run.length == 0) ++k;
  }
  block.runs.erase(block.runs.begin(), block.runs.begin() + static_cast<std::ptrdiff_t>(k));
  block.first_start = i;
  block.second_start = j;
}

// Keeps only columns ending at or before (max_first, max_second).
void TrimBack(LocalAlignment& block, int64_t max_first, int64_t max_second) {
  // The ends are worked out once, before runs are shortened, and then moved back in step with
  // them; the block's starts stay as they are.
  int64_t i = block.FirstEnd();
  int64_t j = block.SecondEnd();
  while (!block.runs.empty() && (i > max_first || j > max_second)) {
    CigarRun& run = block.runs.back();
    int64_t take = run.length;
    if (run.op == 'M')
      take = std::max(i - max_first, j - max_second);
    else if (run.op == 'D' && i > max_first)
      take = i - max_first;
    else if (run.op == 'I' && j > max_second)
      take = j - max_second;
    take = std::min(take, run.length);
    i -= ConsumesFirst(run.op) ? take : 0;
    j -= ConsumesSecond(run.op) ? take : 0;
    run.length -= take;
    if (run.length == 0) block.runs.pop_back();
  }
}

// Appends the columns of `block`, M split into M and X by the bases.
void AppendResolved(const LocalAlignment& block, std::string_view first, std::string_view second,
                    CigarRuns& out) {
  int64_t i = block.first_start;
  int64_t j = block.second_start;
  for (const CigarRun& run : block.runs) {
    if (run.op != 'M') {
      AppendRun(out, run.length, run.op);
    } else {
      // Column by column, with AppendRun joining equal neighbours: ACGT against ACTT gives 2M1X1M.
      for (int64_t k = 0; k < run.length; ++k)
        AppendRun(out, 1, first[i + k] == second[j + k] ? 'M' : 'X');
    }
    i += ConsumesFirst(run.op) ? run.length : 0;
    j += ConsumesSecond(run.op) ? run.length : 0;
  }
}

}  // namespace

std::vector<LocalAlignment> ReadPafAlignments(const std::filesystem::path& path) {
  std::istringstream in(ReadWholeFile(path));
  std::vector<LocalAlignment> alignments;
  std::string line;
  int64_t line_number = 0;
  while (std::getline(in, line)) {
    ++line_number;
    if (line.empty()) continue;
    const std::vector<std::string> fields = SplitTabs(line);
    if (fields.size() < 12) Malformed(path, line_number, "a PAF record needs 12 fields");
    // A record without a tp tag counts as primary.
    bool primary = true;
    std::string cigar;
    for (size_t f = 12; f < fields.size(); ++f) {
      if (fields[f].rfind("tp:A:", 0) == 0) primary = fields[f] == "tp:A:P";
      if (fields[f].rfind("cg:Z:", 0) == 0) cigar = fields[f].substr(5);
    }
    // Skipped before the CIGAR is looked at, so a reverse-strand or secondary record without a cg
    // tag is no error.
    if (fields[4] != "+" || !primary) continue;
    if (cigar.empty()) Malformed(path, line_number, "no cg:Z: tag (run minimap2 with -c)");
    LocalAlignment block;
    // PAF lists the query before the target, so fields 2 and 3 belong to the second sequence and
    // fields 7 and 8 to the first.
    block.second_start = ParseCount(fields[2], path, line_number);
    block.first_start = ParseCount(fields[7], path, line_number);
    block.runs = AlignedColumnsAsM(cigar, path, line_number);
    if (block.SecondEnd() != ParseCount(fields[3], path, line_number) ||
        block.FirstEnd() != ParseCount(fields[8], path, line_number))
      Malformed(path, line_number, "CIGAR tag does not span the record's coordinates");
    alignments.push_back(std::move(block));
  }
  return alignments;
}

std::vector<LocalAlignment> ReadDeltaAlignments(const std::filesystem::path& path) {
  std::istringstream in(ReadWholeFile(path));
  std::vector<LocalAlignment> alignments;
  std::string line;
  int64_t line_number = 0;
  // The header: a line with the two input paths, then one with the program name.
  for (int header = 0; header < 2 && std::getline(in, line); ++header) ++line_number;
  while (std::getline(in, line)) {
    ++line_number;
    if (line.empty() || line[0] == '>') continue;
    std::istringstream coordinates(line);
    int64_t first_start = 0, first_end = 0, second_start = 0, second_end = 0;
    if (!(coordinates >> first_start >> first_end >> second_start >> second_end))
      Malformed(path, line_number, "expected an alignment header of coordinates");
    // A delta file marks a reverse-strand match by coordinates that run downwards in one sequence.
    const bool forward = first_start <= first_end && second_start <= second_end;
    LocalAlignment block;
    // Delta coordinates are 1-based with the end included, so the start drops by one while the end
    // already equals the half-open end: 1..10 becomes 0..10.
    block.first_start = first_start - 1;
    block.second_start = second_start - 1;
    // Each number counts the columns up to and including the next gap: positive for a
    // first-sequence base facing a gap, negative for a second-sequence base; 0 ends it.
    while (true) {
      if (!std::getline(in, line)) Malformed(path, line_number, "delta list without its closing 0");
      ++line_number;
      const int64_t step = ParseCount(line, path, line_number);
      if (step == 0) break;
      // A step of 5 gives 4M1D; a step of -1 gives 0M, which AppendRun drops, and then 1I.
      AppendRun(block.runs, std::abs(step) - 1, 'M');
      AppendRun(block.runs, 1, step > 0 ? 'D' : 'I');
    }
    // Tested after the delta list has been read through, so that the next line is again a header
    // and not a leftover step.
    if (!forward) continue;
    // The list stops at the last gap, and the columns after it must be equally many in both
    // sequences. For 1..10 against 1..9 with the single step 5, 4M1D ends at (5, 4) and leaves 5
    // on both sides, added below as 5M.
    const int64_t first_left = first_end - block.FirstEnd();
    if (first_left < 0 || first_left != second_end - block.SecondEnd())
      Malformed(path, line_number, "delta list does not span the alignment's coordinates");
    AppendRun(block.runs, first_left, 'M');
    alignments.push_back(std::move(block));
  }
  return alignments;
}

CigarRuns GlobalCigar(std::vector<LocalAlignment> alignments, std::string_view first,
                      std::string_view second) {
  const int64_t len1 = static_cast<int64_t>(first.size());
  const int64_t len2 = static_cast<int64_t>(second.size());
  for (const LocalAlignment& block : alignments) {
    if (block.first_start < 0 || block.second_start < 0 || block.FirstEnd() > len1 ||
        block.SecondEnd() > len2)
      throw UserError("a local alignment reaches past the sequences (" +
                      std::to_string(block.first_start) + ".." + std::to_string(block.FirstEnd()) +
                      " of " + std::to_string(len1) + ", " + std::to_string(block.second_start) +
                      ".." + std::to_string(block.SecondEnd()) + " of " + std::to_string(len2) +
                      "): were the peer's inputs these files?");
  }
  // Stable, so blocks with equally many columns keep their file order and the result is
  // repeatable. The order rests on the untrimmed lengths.
  std::stable_sort(alignments.begin(), alignments.end(),
                   [](const LocalAlignment& a, const LocalAlignment& b) {
                     return a.AlignedColumns() > b.AlignedColumns();
                   });
  // Taken blocks by first-sequence start; they never overlap and are co-linear.
  std::map<int64_t, LocalAlignment> chain;
  for (LocalAlignment& block : alignments) {
    // The neighbours are found from the untrimmed start. A block out of order in the second
    // sequence loses all its columns: after a previous block ending at (500, 500), one covering
    // 600..700 and 100..200 is 400 short there and has just 100 to give.
    const auto next = chain.lower_bound(block.first_start);
    const bool has_previous = next != chain.begin();
    if (has_previous) {
      const LocalAlignment& previous = std::prev(next)->second;
      TrimFront(block, previous.FirstEnd(), previous.SecondEnd());
    }
    if (next != chain.end())
      TrimBack(block, next->second.first_start, next->second.second_start);
    else
      TrimBack(block, len1, len2);
    // A block with an M left starts after the previous block and before the next, so its key is
    // free. One without is dropped, and its span becomes part of the gaps below.
    if (block.AlignedColumns() > 0) chain.emplace(block.first_start, std::move(block));
  }

  CigarRuns runs;
  int64_t i = 0;
  int64_t j = 0;
  for (const auto& [start, block] : chain) {
    // Neither difference is negative, since the chain rises in both sequences. From (10, 10) to a
    // block at (15, 12) this adds 5D2I.
    AppendRun(runs, block.first_start - i, 'D');
    AppendRun(runs, block.second_start - j, 'I');
    AppendResolved(block, first, second, runs);
    i = block.FirstEnd();
    j = block.SecondEnd();
  }
  // With an empty chain the whole result comes from here: lengths 4 and 3 give 4D3I.
  AppendRun(runs, len1 - i, 'D');
  AppendRun(runs, len2 - j, 'I');
  return runs;
}

}  // namespace bench
