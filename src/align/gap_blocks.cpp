#include "align/gap_blocks.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "common/verify.hpp"

namespace corvane {

namespace {

bool IsIndel(CigarMode mode) {
  return mode == CigarMode::I || mode == CigarMode::D;
}

// Moves the positions `i` (first sequence) and `j` (second) past `fragment`.
void Advance(const CigarFragment& fragment, int64_t& i, int64_t& j) {
  if (fragment.mode != CigarMode::I) i += fragment.length;
  if (fragment.mode != CigarMode::D) j += fragment.length;
}

// Whether a column of `a` against `b` is a match: equal bases, neither of them unknown (N).
bool SameBase(char a, char b) {
  return a == b && a != 'N';
}

// Appends the maximal runs of matching and of other columns of first[i, i + length) against
// second[j, j + length), alternating M and X; a column with an N is X.
void AppendMatchesAndMismatches(std::string_view first, std::string_view second, int64_t i,
                                int64_t j, int64_t length, Cigar& out) {
  int64_t run_start = 0;
  for (int64_t k = 1; k <= length; ++k) {
    const bool run_equal = SameBase(first[i + run_start], second[j + run_start]);
    if (k == length || SameBase(first[i + k], second[j + k]) != run_equal) {
      out.Append({k - run_start, run_equal ? CigarMode::M : CigarMode::X});
      run_start = k;
    }
  }
}

// Whether the square block first[i, i + length) against second[j, j + length) is resolved.
bool Supported(std::string_view first, std::string_view second, int64_t i, int64_t j,
               int64_t length, const SquareBlockRule& rule) {
  if (!rule.only_supported || length <= rule.always_up_to) return true;
  int64_t equal = 0;
  for (int64_t k = 0; k < length; ++k) equal += SameBase(first[i + k], second[j + k]);
  // Unrelated sequence agrees in a quarter of the columns, with variance 3/16 per column.
  const double expected = 0.25 * static_cast<double>(length);
  const double deviation = std::sqrt(0.1875 * static_cast<double>(length));
  return static_cast<double>(equal) >= expected + rule.min_sigmas * deviation;
}

}  // namespace

std::vector<GapBlock> GapBlocksOf(const Cigar& cigar, int64_t st1, int64_t st2) {
  std::vector<GapBlock> blocks;
  int64_t i = st1;
  int64_t j = st2;
  for (size_t k = 0; k + 1 < static_cast<size_t>(cigar.Size()); ++k) {
    const CigarFragment& a = cigar[k];
    const CigarFragment& b = cigar[k + 1];
    // A fragment that ends one block cannot start another (as in 3D4I2D): blocks own their
    // two fragments alone.
    const bool after_block = !blocks.empty() && blocks.back().fragment + 1 == k;
    if (!after_block && IsIndel(a.mode) && IsIndel(b.mode) && std::min(a.length, b.length) >= 2) {
      VERIFY(a.mode != b.mode);
      const CigarFragment& deletion = a.mode == CigarMode::D ? a : b;
      const CigarFragment& insertion = a.mode == CigarMode::I ? a : b;
      blocks.push_back({i, deletion.length, j, insertion.length, k});
    }
    Advance(a, i, j);
  }
  return blocks;
}

RefinementLevel Stitch(const RefinementLevel& level, const std::vector<Cigar>& results) {
  VERIFY(results.size() == level.blocks.size());
  RefinementLevel next;
  size_t copied = 0;  // fragments of level.cigar before this index are in next.cigar
  for (size_t b = 0; b < level.blocks.size(); ++b) {
    const GapBlock& block = level.blocks[b];
    VERIFY(block.fragment >= copied);
    for (; copied < block.fragment; ++copied) next.cigar.Append(level.cigar[copied]);
    copied += 2;
    const size_t offset = static_cast<size_t>(next.cigar.Size());
    next.cigar.Append(results[b]);
    // A result of one or two fragments is a single match run or the block unchanged.
    if (results[b].Size() <= 2) continue;
    for (GapBlock child : GapBlocksOf(results[b], block.st1, block.st2)) {
      child.fragment += offset;
      next.blocks.push_back(child);
    }
  }
  for (; copied < static_cast<size_t>(level.cigar.Size()); ++copied) {
    next.cigar.Append(level.cigar[copied]);
  }
  return next;
}

Cigar AssignMismatches(const Cigar& cigar, std::string_view first, std::string_view second,
                       logging::Logger& logger, const SquareBlockRule& rule) {
  if (cigar.Size() <= 1) {
    cigar.AssertValidity(first, second);
    return cigar;
  }
  Cigar resolved;
  std::map<int64_t, int64_t> square_blocks;  // length -> count
  int64_t i = 0;
  int64_t j = 0;
  size_t k = 0;
  const size_t size = static_cast<size_t>(cigar.Size());
  while (k < size) {
    const CigarFragment& a = cigar[k];
    if (k + 1 < size) {
      const CigarFragment& b = cigar[k + 1];
      if (IsIndel(a.mode) && IsIndel(b.mode) && a.mode != b.mode && a.length == b.length &&
          Supported(first, second, i, j, a.length, rule)) {
        ++square_blocks[a.length];
        AppendMatchesAndMismatches(first, second, i, j, a.length, resolved);
        i += a.length;
        j += a.length;
        k += 2;
        continue;
      }
    }
    resolved.Append(a);
    Advance(a, i, j);
    ++k;
  }
  for (const auto& [length, count] : square_blocks) {
    logger.trace() << "Square Indel-block of length " << length << " appears " << count
                   << " times\n";
  }
  resolved.AssertValidity(first, second);
  return resolved;
}

}  // namespace corvane
