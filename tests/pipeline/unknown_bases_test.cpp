// Sequences with runs of N, the unknown bases of assemblies, through every stage of Align:
// every CIGAR replays against its sequences with N equal to nothing, so no stage ever
// matches an N, whether it faces a base or another N.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/logging.hpp"
#include "pipeline/pipeline.hpp"
#include "support/cigar_check.hpp"
#include "support/cigar_text.hpp"

namespace {

using test_support::CigarProblemWithUnknownN;
using test_support::Text;

// A tandem array of a 171-base unit, each copy with a few substitutions.
std::string TandemArray(std::mt19937& rng, size_t length) {
  std::string unit;
  for (int i = 0; i < 171; ++i) unit += "ACGT"[rng() % 4];
  std::string array;
  while (array.size() < length) {
    std::string copy = unit;
    for (int k = 0; k < 3; ++k) copy[rng() % copy.size()] = "ACGT"[rng() % 4];
    array += copy;
  }
  array.resize(length);
  return array;
}

// `sequence` with every fifth-hundredth base changed, as the other assembly might read it.
std::string Mutated(std::string sequence, std::mt19937& rng) {
  for (size_t i = 250; i < sequence.size(); i += 500) sequence[i] = "ACGT"[rng() % 4];
  return sequence;
}

std::string WithN(std::string sequence, size_t at, size_t length) {
  sequence.replace(at, length, std::string(length, 'N'));
  return sequence;
}

struct Case {
  const char* name;
  std::string first;
  std::string second;
};

std::vector<Case> Cases() {
  std::mt19937 rng(5);
  const std::string array = TandemArray(rng, 12000);
  const std::string other = Mutated(array, rng);
  return {
      {"NRunInTheMiddleOfOne", array, WithN(other, 5000, 2000)},
      {"NAtBothEnds", WithN(WithN(array, 0, 300), 11700, 300), other},
      {"NInBothAtTheSamePlace", WithN(array, 6000, 500), WithN(other, 6000, 500)},
      {"ScatteredNInBoth", WithN(WithN(array, 100, 1), 7000, 3), WithN(other, 7001, 1)},
      {"OnlyN", std::string(3000, 'N'), other.substr(0, 4000)},
      {"BothOnlyN", std::string(800, 'N'), std::string(800, 'N')},
  };
}

class UnknownBases : public testing::TestWithParam<Case> {};

TEST_P(UnknownBases, NoStageMatchesAnN) {
  const Case& c = GetParam();
  logging::Logger logger{false};
  const corvane::Alignment alignment =
      corvane::Align(c.first, c.second, corvane::AlignOptions{}, logger);
  const std::pair<const char*, const corvane::Cigar*> stages[] = {
      {"primary", &alignment.primary},   {"recursive", &alignment.recursive},
      {"resolved", &alignment.resolved}, {"chained", &alignment.chained},
      {"polished", &alignment.polished},
  };
  for (const auto& [name, cigar] : stages) {
    EXPECT_EQ(CigarProblemWithUnknownN(Text(*cigar), c.first, c.second), "") << name;
  }
  // A sequence of N alone shares nothing with the other: one deletion and one insertion,
  // or, between equal lengths, where the square block is resolved, mismatches only.
  if (c.first.find_first_not_of('N') == std::string::npos) {
    const std::string gaps =
        std::to_string(c.first.size()) + "D" + std::to_string(c.second.size()) + "I";
    const std::string mismatches = std::to_string(c.first.size()) + "X";
    const std::string resolved = Text(alignment.resolved);
    EXPECT_TRUE(resolved == gaps || (c.first.size() == c.second.size() && resolved == mismatches))
        << resolved;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, UnknownBases, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
