// score_alignment: checks a CIGAR against its two sequences and reports identity, edit
// distance and indel runs, and with the true CIGAR the recall and precision of aligned
// position pairs. Standard output: one line of key=value; standard error: a human line.
// Exit status: 0 valid, 1 invalid CIGAR, 2 usage or input error.
#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/suite/cigar_runs.hpp"
#include "bench/suite/scorer.hpp"
#include "bench/suite/sequence_file.hpp"
#include "common/cl_parser.hpp"
#include "common/user_error.hpp"

namespace {

constexpr const char* kUsage =
    "Usage: score_alignment <first.fa> <second.fa> <alignment.cigar> [--truth <true.cigar>]\n"
    "FASTA and CIGAR files may be gzip-compressed.\n";

std::string Fraction(std::optional<double> value) {
  if (!value) return "NA";
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", *value);
  return text;
}

std::string Percent(std::optional<double> value) {
  if (!value) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f%%", *value * 100);
  return text;
}

bench::CigarRuns ReadCigarFile(const std::string& path, std::string& problem) {
  bench::ParsedCigar parsed = bench::ParseCigar(bench::ReadWholeFile(path));
  problem = parsed.problem;
  return parsed.runs;
}

}  // namespace

int main(int argc, char** argv) {
  CLParser parser({"truth=-"}, {}, {});
  parser.parseCL(argc, argv);
  // Positional words may stand before or after the option.
  std::vector<std::string> positional = parser.getStart();
  positional.insert(positional.end(), parser.getExtra().begin(), parser.getExtra().end());
  if (!parser.getErrors().empty() || positional.size() != 4) {
    std::cerr << kUsage;
    return 2;
  }
  const std::string truth_path = parser.getValue("truth");
  try {
    const bench::NamedSequence first = bench::ReadSingleSequence(positional[1]);
    const bench::NamedSequence second = bench::ReadSingleSequence(positional[2]);
    std::string problem;
    const bench::CigarRuns runs = ReadCigarFile(positional[3], problem);
    if (problem.empty()) problem = bench::AlignmentProblem(runs, first.bases, second.bases);
    if (!problem.empty()) {
      std::cout << "valid=0 first_length=" << first.bases.size()
                << " second_length=" << second.bases.size() << "\n";
      std::cerr << "INVALID " << positional[3] << ": " << problem << "\n";
      return 1;
    }

    const bench::AlignmentTally tally = bench::TallyAlignment(runs);
    std::ostringstream machine;
    machine << "valid=1 first_length=" << first.bases.size()
            << " second_length=" << second.bases.size() << " columns=" << tally.Columns()
            << " matches=" << tally.matches << " mismatches=" << tally.mismatches
            << " insertions=" << tally.insertions << " deletions=" << tally.deletions
            << " identity=" << Fraction(tally.Identity())
            << " edit_distance=" << tally.EditDistance() << " indel_runs=" << tally.indel_runs
            << " indel_bases=" << tally.IndelBases();
    std::ostringstream human;
    human << "valid; identity " << Percent(tally.Identity()) << " (" << tally.matches << " of "
          << tally.Columns() << " columns), edit distance " << tally.EditDistance() << ", "
          << tally.indel_runs << " indel runs of " << tally.IndelBases() << " bases";

    if (truth_path != "-") {
      std::string truth_problem;
      const bench::CigarRuns truth = ReadCigarFile(truth_path, truth_problem);
      if (truth_problem.empty())
        truth_problem = bench::AlignmentProblem(truth, first.bases, second.bases);
      if (!truth_problem.empty())
        throw UserError(truth_path +
                        ": the true CIGAR is not valid for these sequences: " + truth_problem);
      const bench::PairAgreement agreement = bench::ComparePairs(runs, truth);
      machine << " aligned_pairs=" << agreement.aligned_pairs
              << " true_pairs=" << agreement.true_pairs
              << " shared_pairs=" << agreement.shared_pairs
              << " recall=" << Fraction(agreement.Recall())
              << " precision=" << Fraction(agreement.Precision());
      human << "; against the truth recall " << Percent(agreement.Recall()) << ", precision "
            << Percent(agreement.Precision());
    }
    std::cout << machine.str() << "\n";
    std::cerr << human.str() << "\n";
  } catch (const UserError& error) {
    std::cerr << "score_alignment: " << error.what() << "\n";
    return 2;
  }
  return 0;
}
