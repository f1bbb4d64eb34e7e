// The alignment of a target (first sequence) and a query (second sequence) as a run-length
// list of edit operations, with its CIGAR text, a replay check against both texts and a
// per-operation summary. Positions into the list survive insertions and erasures elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <ostream>
#include <string>

#include "tools/common/logging.hpp"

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
  using iterator = std::list<CigarFragment>::iterator;
  using const_iterator = std::list<CigarFragment>::const_iterator;

  Cigar() = default;

  bool empty() const { return cigar_vec.empty(); }

  /// Appends a run, merging it into the last fragment when the modes agree; length 0 is a no-op.
  void extend(int64_t length, CigarMode mode);

  /// Characters of the query consumed: all runs except D.
  size_t QueryLength() const;
  /// Characters of the target consumed: all runs except I.
  size_t TargetLength() const;

  /// Replays the alignment over both texts; a mismatch of any kind fails a VERIFY.
  void AssertValidity(const std::string& target, const std::string& query) const;

  iterator begin() { return cigar_vec.begin(); }
  iterator end() { return cigar_vec.end(); }
  const_iterator begin() const { return cigar_vec.begin(); }
  const_iterator end() const { return cigar_vec.end(); }
  const_iterator cbegin() const { return cigar_vec.cbegin(); }
  const_iterator cend() const { return cigar_vec.cend(); }

  int64_t Size() const { return static_cast<int64_t>(cigar_vec.size()); }

  /// Replaces the two fragments from `it` (fewer if the list ends first, none at end()) by the
  /// fragments of `other`, without merging; returns the first of them, or the position after
  /// the removed ones when `other` is empty.
  iterator AssignInterval(Cigar other, iterator it);
  /// Removes the fragment at `pos` (not end()); returns the position that followed it.
  iterator Erase(iterator pos);
  /// Inserts `value` before `pos`; returns the position of the new fragment.
  iterator Insert(iterator pos, const CigarFragment& value);

  /// Logs, at info level, the number of fragments and of bases of each mode.
  void Summary(logging::Logger& logger) const;

 private:
  std::list<CigarFragment> cigar_vec;
};

/// The CIGAR text: "<length><letter>" per fragment, no separators, no line end.
std::ostream& operator<<(std::ostream& os, const Cigar& cigar);

}  // namespace corvane
