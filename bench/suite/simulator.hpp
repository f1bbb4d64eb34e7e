// Seeded simulation of two related sequences and their true alignment, for the benchmark:
// centromere-like higher-order-repeat arrays, such an array between unrelated flanks with
// a novel block in one side, a short tandem array between unique flanks, non-repetitive
// sequence, identical and unrelated pairs. The same family, length and seed give the same
// pair on every platform; the truth is valid for the pair it comes with, and the
// annotations mark where the truth is ambiguous and what is unrelated.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/suite/annotations.hpp"
#include "bench/suite/cigar_runs.hpp"

namespace bench {

// A family's value takes part in its seed: new families go at the end.
enum class Family { kCentromere, kTandem, kUnique, kIdentical, kUnrelated, kPartial };

constexpr int64_t kShortestSimulated = 1000;
constexpr int64_t kLongestSimulated = 1000000000;

/// All families, in the order the benchmark lists them.
const std::vector<Family>& AllFamilies();
std::string_view FamilyName(Family family);
/// The family of a name given by FamilyName, or nothing.
std::optional<Family> FamilyByName(std::string_view name);

struct SimulatedPair {
  std::string first;   // exactly the requested length
  std::string second;  // derived from the first (or independent, for unrelated pairs)
  CigarRuns truth;     // the first as target, the second as query; merged runs
  // Duplications (either copy a true partner), deletions of whole copies, unrelated and
  // novel sequence; first-side annotations before second-side ones, each side by start.
  Annotations annotations;
  std::string summary;  // one line on the structure and the edits
};

/// Simulates a pair of `family` whose first sequence has `length` bases, which must lie
/// in [kShortestSimulated, kLongestSimulated] (UserError otherwise).
SimulatedPair SimulatePair(Family family, int64_t length, uint64_t seed);

}  // namespace bench
