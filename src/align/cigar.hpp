// The alignment of a target (first sequence) and a query (second sequence) as a run-length
// sequence of edit operations, with its CIGAR text, a replay check against both texts and a
// per-operation summary. Runs appended with `extend` merge; runs appended with `Append`
// stay apart, as refined blocks are spliced in unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/logging.hpp"

namespace corvane {

/// M: equal characters in both; I: query only; D: target only; X: different characters.
enum class CigarMode : int32_t { M = 0, I = 1, D = 2, X = 3 };

/// The CIGAR letter of `fragment`; a value outside the four modes is a defect.
char cigar_mode2str(const CigarMode& fragment);

struct CigarFragment {
  int64_t length;
  CigarMode mode;
};

class Cigar {
 public:
  using const_iterator = std::vector<CigarFragment>::const_iterator;

  Cigar() = default;

  bool empty() const { return fragments.empty(); }

  /// Appends a run, merging it into the last fragment when the modes agree; length 0 is a no-op.
  void extend(int64_t length, CigarMode mode);
  /// Appends a run as a fragment of its own, without merging.
  void Append(const CigarFragment& fragment) { fragments.push_back(fragment); }
  /// Appends the fragments of `other` in order, without merging.
  void Append(const Cigar& other);

  /// Characters of the query consumed: all runs except D.
  size_t QueryLength() const;
  /// Characters of the target consumed: all runs except I.
  size_t TargetLength() const;

  /// Replays the alignment over both texts; a mismatch of any kind fails a VERIFY.
  void AssertValidity(std::string_view target, std::string_view query) const;

  const_iterator begin() const { return fragments.begin(); }
  const_iterator end() const { return fragments.end(); }
  const CigarFragment& operator[](size_t index) const { return fragments[index]; }

  int64_t Size() const { return static_cast<int64_t>(fragments.size()); }

  /// Logs, at info level, the number of fragments and of bases of each mode.
  void Summary(logging::Logger& logger) const;

 private:
  std::vector<CigarFragment> fragments;
};

/// One run of an alignment, adjacent runs of one letter merged, with the column and the
/// positions in the two sequences (0-based) where it starts.
struct AlignmentRun {
  CigarMode mode;
  int64_t length;
  int64_t first_begin;
  int64_t second_begin;
  int64_t column;
};

/// The runs of `cigar` with adjacent runs of one letter merged (and empty ones dropped).
std::vector<AlignmentRun> MergedRuns(const Cigar& cigar);

/// The CIGAR text: "<length><letter>" per fragment, no separators, no line end.
std::ostream& operator<<(std::ostream& os, const Cigar& cigar);

}  // namespace corvane
