// An independent replay of a CIGAR text against its two sequences, written apart from
// the program's own check so that a fault shared by both cannot hide.
#pragma once

#include <string>

namespace test_support {

/// Empty when `cigar` (runs of "<length><M|X|I|D>", no separators) is a valid alignment of
/// `target` (consumed by M, X, D) and `query` (consumed by M, X, I), with M only over equal
/// and X only over different characters; otherwise a description of the first problem.
std::string CigarProblem(const std::string& cigar, const std::string& target,
                         const std::string& query);

/// CigarProblem with 'N' as an unknown base that equals nothing, not even another N: M over
/// an N is a problem, X over two N is not.
std::string CigarProblemWithUnknownN(const std::string& cigar, const std::string& target,
                                     const std::string& query);

}  // namespace test_support
