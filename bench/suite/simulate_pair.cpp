// simulate_pair: writes a simulated pair of related sequences (two one-record FASTA files),
// their true alignment as CIGAR text and, when asked, the annotated ranges (BED) of
// ambiguous and unrelated sequence, reproducibly from a seed.
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>

#include "bench/suite/sequence_file.hpp"
#include "bench/suite/simulator.hpp"
#include "common/cl_parser.hpp"
#include "common/user_error.hpp"
#include "output/dir_utils.hpp"

namespace {

constexpr const char* kUsage =
    "Usage: simulate_pair --family <name> --length <bases> [--seed <number>]\n"
    "                     --first <out.fa> --second <out.fa> --truth <out.cigar>\n"
    "                     [--events <out.bed>]\n"
    "Families: centromere, partial, tandem, unique, identical, unrelated. The first sequence\n"
    "has exactly <bases> bases (1000 to 1000000000); the seed defaults to 1. --events writes\n"
    "the duplicated copies, deleted copies and unrelated or novel ranges as BED.\n";

// A whole decimal number, or nothing.
bool ParseUnsigned(const std::string& text, uint64_t& value) {
  // The digit test refuses signs and spaces, which std::stoull would accept. Any 19-digit number
  // fits in 64 unsigned bits, so the conversion below cannot throw.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 19)
    return false;
  value = std::stoull(text);
  return true;
}

// For mistakes on the command line: prints the usage and gives exit status 1. Errors thrown during
// the work give 2, without the usage.
int Fail(const std::string& message) {
  std::cerr << "simulate_pair: " << message << "\n" << kUsage;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Text after the equals sign is the default: the seed is 1, and "-" for events means that no
  // such file is wanted.
  CLParser parser({"family=", "length=", "seed=1", "first=", "second=", "truth=", "events=-"}, {},
                  {});
  parser.parseCL(argc, argv);
  if (!parser.getErrors().empty()) return Fail(parser.getErrors().front());
  if (const std::string missing = parser.check(); !missing.empty()) return Fail(missing);
  if (parser.getStart().size() > 1 || !parser.getExtra().empty())
    return Fail("unexpected argument");

  const std::optional<bench::Family> family = bench::FamilyByName(parser.getValue("family"));
  if (!family) return Fail("unknown family '" + parser.getValue("family") + "'");
  uint64_t length = 0;
  uint64_t seed = 0;
  // Checks only the form of the number. SimulatePair checks its range, so a length of 999 passes
  // here and ends in the catch below.
  if (!ParseUnsigned(parser.getValue("length"), length))
    return Fail("--length must be a whole number, not '" + parser.getValue("length") + "'");
  if (!ParseUnsigned(parser.getValue("seed"), seed))
    return Fail("--seed must be a whole number, not '" + parser.getValue("seed") + "'");

  // Simulation and writing share one handler, as both report failure by UserError.
  try {
    const bench::SimulatedPair pair =
        bench::SimulatePair(*family, static_cast<int64_t>(length), seed);
    // Records all the inputs of the simulation, so either file tells how to make the pair again.
    // The header line reads, for example, ">first family=unique length=1000 seed=1".
    const std::string header = "family=" + std::string(bench::FamilyName(*family)) +
                               " length=" + std::to_string(length) +
                               " seed=" + std::to_string(seed);
    bench::WriteFasta(parser.getValue("first"), {"first", header, pair.first});
    bench::WriteFasta(parser.getValue("second"), {"second", header, pair.second});
    writeFileAtomically(parser.getValue("truth"),
                        [&](std::ostream& out) { out << bench::FormatCigar(pair.truth); });
    // Compares with the default given to the parser above; the two must stay the same.
    if (parser.getValue("events") != "-")
      writeFileAtomically(parser.getValue("events"), [&](std::ostream& out) {
        out << bench::FormatAnnotations(pair.annotations);
      });
    // Comes after the writes, so this line on standard output means that none of them threw.
    std::cout << bench::FamilyName(*family) << ": first " << pair.first.size() << " bases, second "
              << pair.second.size() << " bases; " << pair.summary << "\n";
  } catch (const UserError& error) {
    std::cerr << "simulate_pair: " << error.what() << "\n";
    return 2;
  }
  return 0;
}
