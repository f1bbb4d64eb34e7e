// peer_cigar: turns a peer aligner's local alignments (minimap2 PAF with CIGAR tags, or a
// MUMmer delta file) into one global CIGAR of the two sequences, padded with D and I.
#include <iostream>
#include <string>
#include <vector>

#include "bench/suite/cigar_runs.hpp"
#include "bench/suite/local_alignment.hpp"
#include "bench/suite/sequence_file.hpp"
#include "output/dir_utils.hpp"
#include "common/user_error.hpp"

int main(int argc, char** argv) {
  const std::string format = argc == 6 ? argv[1] : "";
  if (format != "paf" && format != "delta") {
    std::cerr << "Usage: peer_cigar paf|delta <alignments> <first.fa> <second.fa> <out.cigar>\n";
    return 1;
  }
  try {
    const std::vector<bench::LocalAlignment> alignments =
        format == "paf" ? bench::ReadPafAlignments(argv[2]) : bench::ReadDeltaAlignments(argv[2]);
    const bench::NamedSequence first = bench::ReadSingleSequence(argv[3]);
    const bench::NamedSequence second = bench::ReadSingleSequence(argv[4]);
    const bench::CigarRuns runs = bench::GlobalCigar(alignments, first.bases, second.bases);
    writeFileAtomically(argv[5], [&](std::ostream& out) { out << bench::FormatCigar(runs); });
    std::cerr << "peer_cigar: " << alignments.size() << " forward-strand local alignments\n";
  } catch (const UserError& error) {
    std::cerr << "peer_cigar: " << error.what() << "\n";
    return 2;
  }
  return 0;
}
