#include "align/cigar.hpp"

#include <array>

#include "common/text_buffer.hpp"
#include "common/verify.hpp"

namespace corvane {

namespace {

constexpr std::array<CigarMode, 4> kModesInSummaryOrder = {CigarMode::M, CigarMode::I, CigarMode::D,
                                                           CigarMode::X};

// The enum values 0 to 3 double as indices into the four-element count arrays of Summary, so a new
// mode needs larger arrays and an entry in the summary order.
size_t ModeIndex(CigarMode mode) {
  return static_cast<size_t>(mode);
}

}  // namespace

char cigar_mode2str(const CigarMode& fragment) {
  switch (fragment) {
    case CigarMode::M:
      return 'M';
    case CigarMode::I:
      return 'I';
    case CigarMode::D:
      return 'D';
    default:
      VERIFY(fragment == CigarMode::X);
      return 'X';
  }
}

void Cigar::extend(int64_t length, CigarMode mode) {
  // Returning before the mode is looked at keeps an empty gap from separating two runs: 3M, then
  // 0D, then 2M becomes 5M.
  if (length == 0) return;
  if (!fragments.empty() && fragments.back().mode == mode) {
    fragments.back().length += length;
    return;
  }
  fragments.push_back({length, mode});
}

// For 5M2I3D the query length is 5 + 2 = 7 and the target length 5 + 3 = 8.
size_t Cigar::QueryLength() const {
  size_t length = 0;
  for (const CigarFragment& fragment : fragments) {
    if (fragment.mode != CigarMode::D) length += fragment.length;
  }
  return length;
}

size_t Cigar::TargetLength() const {
  size_t length = 0;
  for (const CigarFragment& fragment : fragments) {
    if (fragment.mode != CigarMode::I) length += fragment.length;
  }
  return length;
}

// The walk keeps 32-bit positions, like every coordinate handed between the stages; texts
// stay below 2^31 characters, so comparing them with the unsigned sizes is exact.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
void Cigar::AssertValidity(std::string_view target, std::string_view query) const {
  // The condition texts below are what a failure prints; keep them as written.
  // clang-format off
  VERIFY(target.size()==TargetLength());
  // With both totals matched first, the running positions of non-negative fragments stay inside
  // the texts, which the unchecked indexing in the X case relies on.
  VERIFY(query.size()==QueryLength());
  int32_t i = 0;
  int32_t j = 0;
  for (const CigarFragment& fragment : fragments) {
    switch (fragment.mode) {
      case CigarMode::M:
        // A match is of equal bases, never of an unknown one (N).
        VERIFY(target.substr(i, fragment.length)== query.substr(j, fragment.length));
        // Looking at the target alone is enough, as the query segment was just found equal to it.
        VERIFY(target.substr(i, fragment.length).find('N')== std::string_view::npos);
        i += fragment.length;
        j += fragment.length;
        break;
      case CigarMode::X:
        for (int64_t k = 0; k < fragment.length; ++k) {
          // An N in the target passes even against another N; an N only in the query already
          // differs from the target.
          VERIFY(target[i + k]!=query[j + k] || target[i + k]=='N');
        }
        i += fragment.length;
        j += fragment.length;
        break;
      case CigarMode::I:
        j += fragment.length;
        break;
      case CigarMode::D:
        i += fragment.length;
        break;
    }
  }
  VERIFY(i==target.size());
  VERIFY(j==query.size());
  // clang-format on
}
#pragma GCC diagnostic pop

void Cigar::Append(const Cigar& other) {
  if (&other == this) {
    // Inserting a vector's own range into itself is not allowed; go through a copy.
    const std::vector<CigarFragment> copy = fragments;
    fragments.insert(fragments.end(), copy.begin(), copy.end());
    return;
  }
  fragments.insert(fragments.end(), other.fragments.begin(), other.fragments.end());
}

void Cigar::Summary(logging::Logger& logger) const {
  std::array<int64_t, 4> configuration_counts{};
  std::array<int64_t, 4> base_counts{};
  for (const CigarFragment& fragment : fragments) {
    // Counts stored fragments, so 3M followed by an unmerged 2M adds two configurations and five
    // bases.
    configuration_counts[ModeIndex(fragment.mode)] += 1;
    base_counts[ModeIndex(fragment.mode)] += fragment.length;
  }
  logger.info() << "Counts of configurations in the optimal alignment\n";
  for (CigarMode mode : kModesInSummaryOrder) {
    logger.info() << "\t" << cigar_mode2str(mode) << " " << configuration_counts[ModeIndex(mode)]
                  << "\n";
  }
  logger.info() << "Counts of bases in the optimal alignment\n";
  for (CigarMode mode : kModesInSummaryOrder) {
    logger.info() << "\t" << cigar_mode2str(mode) << " " << base_counts[ModeIndex(mode)] << "\n";
  }
}

std::vector<AlignmentRun> MergedRuns(const Cigar& cigar) {
  std::vector<AlignmentRun> runs;
  int64_t first = 0;
  int64_t second = 0;
  int64_t column = 0;
  for (const CigarFragment& fragment : cigar) {
    // An empty fragment must not become a run, or it would keep equal neighbours on either side
    // from merging.
    if (fragment.length == 0) continue;
    if (!runs.empty() && runs.back().mode == fragment.mode) {
      runs.back().length += fragment.length;
    } else {
      // The positions are stored before they advance: 3M2M1D4M gives M of 5 at (0, 0), D of 1 at
      // (5, 5) and M of 4 at (6, 5), in columns 0, 5 and 6.
      runs.push_back({fragment.mode, fragment.length, first, second, column});
    }
    column += fragment.length;
    if (fragment.mode != CigarMode::I) first += fragment.length;
    if (fragment.mode != CigarMode::D) second += fragment.length;
  }
  return runs;
}

std::ostream& operator<<(std::ostream& os, const Cigar& cigar) {
  text::Buffer out(os);
  for (const CigarFragment& fragment : cigar) {
    out << fragment.length << cigar_mode2str(fragment.mode);
  }
  return os;
}

}  // namespace corvane
