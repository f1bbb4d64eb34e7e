// score_alignment: checks a CIGAR against its two sequences and reports identities, aligned
// fraction, gap-affine cost, edit distance and indel runs; with the true CIGAR the recall
// and precision of aligned position pairs, also over the identifiable ones; with the
// simulation's annotations the columns claimed in unrelated sequence. Standard output: one
// line of key=value; standard error: a human line. Exit status: 0 valid, 1 invalid CIGAR,
// 2 usage or input error.
#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/suite/annotations.hpp"
#include "bench/suite/cigar_runs.hpp"
#include "bench/suite/scorer.hpp"
#include "bench/suite/sequence_file.hpp"
#include "common/cl_parser.hpp"
#include "common/user_error.hpp"

namespace {

constexpr const char* kUsage =
    "Usage: score_alignment <first.fa> <second.fa> <alignment.cigar> [--truth <true.cigar>]\n"
    "                       [--events <annotations.bed>]\n"
    "FASTA, CIGAR and BED files may be gzip-compressed. --events: the BED file simulate_pair\n"
    "writes; its duplicated copies are left out of the identifiable pairs, and the columns\n"
    "claimed in its unrelated and novel ranges are counted.\n";

// For the key=value line: six decimals, or NA when the ratio has no value, so the key is still
// printed.
std::string Fraction(std::optional<double> value) {
  if (!value) return "NA";
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", *value);
  return text;
}

// For the human line: 0.98765 becomes 98.765%.
std::string Percent(std::optional<double> value) {
  if (!value) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f%%", *value * 100);
  return text;
}

// Hands the parse problem back instead of throwing, because the two callers treat it differently:
// in the scored alignment it leads to status 1, in the truth to status 2.
bench::CigarRuns ReadCigarFile(const std::string& path, std::string& problem) {
  bench::ParsedCigar parsed = bench::ParseCigar(bench::ReadWholeFile(path));
  problem = parsed.problem;
  return parsed.runs;
}

// The annotations of `path`, checked against the lengths of the two sequences.
bench::Annotations ReadAnnotationFile(const std::string& path, int64_t first_length,
                                      int64_t second_length) {
  bench::ParsedAnnotations parsed = bench::ParseAnnotations(bench::ReadWholeFile(path));
  if (!parsed.problem.empty()) throw UserError(path + ": " + parsed.problem);
  for (const bench::Annotation& a : parsed.annotations) {
    const int64_t length = a.side == bench::Side::kFirst ? first_length : second_length;
    // The end is exclusive, so one equal to the length still fits: 90..100 is accepted for a
    // sequence of 100 bases.
    if (a.end > length)
      throw UserError(path + ": " + std::string(bench::SideName(a.side)) + " range " +
                      std::to_string(a.start) + ".." + std::to_string(a.end) +
                      " runs past the end of the sequence (" + std::to_string(length) + " bases)");
  }
  return parsed.annotations;
}

}  // namespace

int main(int argc, char** argv) {
  // A lone "-" stands for an option that was not given; the tests of truth_path and events_path
  // below depend on it.
  CLParser parser({"truth=-", "events=-"}, {}, {});
  parser.parseCL(argc, argv);
  // Positional words may stand before or after the option.
  std::vector<std::string> positional = parser.getStart();
  positional.insert(positional.end(), parser.getExtra().begin(), parser.getExtra().end());
  // The file names are taken from indexes 1 to 3, so the count of 4 includes one entry ahead of
  // them.
  if (!parser.getErrors().empty() || positional.size() != 4) {
    std::cerr << kUsage;
    return 2;
  }
  const std::string truth_path = parser.getValue("truth");
  const std::string events_path = parser.getValue("events");
  try {
    // The sequences are read first because the annotation check needs their lengths.
    const bench::NamedSequence first = bench::ReadSingleSequence(positional[1]);
    const bench::NamedSequence second = bench::ReadSingleSequence(positional[2]);
    const int64_t first_length = static_cast<int64_t>(first.bases.size());
    const int64_t second_length = static_cast<int64_t>(second.bases.size());
    // Without --events the list stays empty, so no duplicated ranges are left out of the
    // identifiable pairs. A bad annotation file ends the run with status 2 before the CIGAR is
    // opened.
    const bench::Annotations annotations =
        events_path == "-" ? bench::Annotations{}
                           : ReadAnnotationFile(events_path, first_length, second_length);
    std::string problem;
    const bench::CigarRuns runs = ReadCigarFile(positional[3], problem);
    // The runs are compared with the sequences once the text has parsed; otherwise the parse
    // problem stands and is the one reported.
    if (problem.empty()) problem = bench::AlignmentProblem(runs, first.bases, second.bases);
    if (!problem.empty()) {
      // An invalid alignment still gets its key=value line, cut down to the two lengths, so a
      // script reading standard output finds valid=0 and not silence.
      std::cout << "valid=0 first_length=" << first.bases.size()
                << " second_length=" << second.bases.size() << "\n";
      std::cerr << "INVALID " << positional[3] << ": " << problem << "\n";
      return 1;
    }

    // Reached by a CIGAR that passed both checks, so the figures below describe a valid alignment
    // of these two sequences.
    const bench::AlignmentTally tally = bench::TallyAlignment(runs);
    // Both reports are collected in memory and printed at the very end. If the truth file then
    // turns out to be unusable, the exception leaves standard output empty instead of holding half
    // a line.
    std::ostringstream machine;
    // identity and blast_identity carry the same figure under two keys.
    machine << "valid=1 first_length=" << first.bases.size()
            << " second_length=" << second.bases.size() << " columns=" << tally.Columns()
            << " matches=" << tally.matches << " mismatches=" << tally.mismatches
            << " insertions=" << tally.insertions << " deletions=" << tally.deletions
            << " identity=" << Fraction(tally.Identity())
            << " edit_distance=" << tally.EditDistance() << " indel_runs=" << tally.indel_runs
            << " indel_bases=" << tally.IndelBases()
            << " blast_identity=" << Fraction(tally.Identity())
            << " gap_compressed_identity=" << Fraction(tally.GapCompressedIdentity())
            << " aligned_fraction=" << Fraction(tally.AlignedFraction()) << " cost=" << tally.cost
            << " long_indel_runs=" << tally.long_indel_runs
            << " short_indel_runs=" << tally.short_indel_runs;
    std::ostringstream human;
    human << "valid; identity " << Percent(tally.Identity()) << " (" << tally.matches << " of "
          << tally.Columns() << " columns), gap-compressed "
          << Percent(tally.GapCompressedIdentity()) << ", aligned fraction "
          << Percent(tally.AlignedFraction()) << ", cost " << tally.cost << ", edit distance "
          << tally.EditDistance() << ", " << tally.indel_runs << " indel runs of "
          << tally.IndelBases() << " bases (" << tally.long_indel_runs << " of "
          << bench::kLongIndel << " or more)";

    if (truth_path != "-") {
      std::string truth_problem;
      const bench::CigarRuns truth = ReadCigarFile(truth_path, truth_problem);
      if (truth_problem.empty())
        truth_problem = bench::AlignmentProblem(truth, first.bases, second.bases);
      // A truth that does not fit the sequences says nothing about the scored alignment, so it is
      // thrown as an input error and ends in status 2, while the same fault in the alignment
      // itself returned 1 above.
      if (!truth_problem.empty())
        throw UserError(truth_path +
                        ": the true CIGAR is not valid for these sequences: " + truth_problem);
      // Compares the two CIGARs as written, so a gap placed elsewhere in a repeat costs pairs
      // here: for AAA against AA, 1D2M pairs (1,0) and (2,1), 2M1D pairs (0,0) and (1,1), and they
      // share none. The identifiable figures are taken after shifting the gaps of both.
      const bench::PairAgreement agreement = bench::ComparePairs(runs, truth);
      // The truth is tallied for its long and short indel runs, printed beside those of the
      // alignment so that the two can be compared.
      const bench::AlignmentTally true_tally = bench::TallyAlignment(truth);
      // Pairs only a left-shifted gap or the other copy of a duplication tells apart are
      // not counted against either alignment.
      const bench::PairAgreement identifiable = bench::ComparePairs(
          bench::LeftShiftGaps(runs, first.bases, second.bases),
          bench::LeftShiftGaps(truth, first.bases, second.bases),
          bench::RangesOfKinds(annotations, {bench::AnnotationKind::kTandemDuplication}));
      // These keys are present when --truth was given; a reader of the line has to allow for their
      // absence.
      machine << " aligned_pairs=" << agreement.aligned_pairs
              << " true_pairs=" << agreement.true_pairs
              << " shared_pairs=" << agreement.shared_pairs
              << " recall=" << Fraction(agreement.Recall())
              << " precision=" << Fraction(agreement.Precision())
              << " true_long_indel_runs=" << true_tally.long_indel_runs
              << " true_short_indel_runs=" << true_tally.short_indel_runs
              << " identifiable_aligned_pairs=" << identifiable.aligned_pairs
              << " identifiable_true_pairs=" << identifiable.true_pairs
              << " identifiable_shared_pairs=" << identifiable.shared_pairs
              << " identifiable_recall=" << Fraction(identifiable.Recall())
              << " identifiable_precision=" << Fraction(identifiable.Precision());
      human << "; against the truth recall " << Percent(agreement.Recall()) << ", precision "
            << Percent(agreement.Precision()) << ", identifiable recall "
            << Percent(identifiable.Recall()) << ", precision "
            << Percent(identifiable.Precision());
    }
    if (events_path != "-") {
      // Needs the annotations but not the truth, so --events is useful without --truth. The runs
      // are used as written here, without shifted gaps.
      const int64_t claimed = bench::PairsInRanges(
          runs, bench::RangesOfKinds(annotations, {bench::AnnotationKind::kUnrelated,
                                                   bench::AnnotationKind::kNovelInsertion}));
      machine << " claimed_in_unrelated=" << claimed;
      human << "; " << claimed << " columns claimed in unrelated sequence";
    }
    // Reached once the requested comparisons have all succeeded, so a line starting with valid=1
    // is complete.
    std::cout << machine.str() << "\n";
    std::cerr << human.str() << "\n";
  } catch (const UserError& error) {
    // Unusable input reported as a UserError ends here with status 2, which keeps status 1 for an
    // alignment that was read and found invalid.
    std::cerr << "score_alignment: " << error.what() << "\n";
    return 2;
  }
  return 0;
}
