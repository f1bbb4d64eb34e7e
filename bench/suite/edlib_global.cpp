// edlib_global: aligns the two sequences end to end with the edlib library (global edit
// distance) and writes the CIGAR in the project's convention; the edlib peer of the
// benchmark. Built only when the library is installed.
#include <edlib.h>

#include <climits>
#include <iostream>
#include <string>

#include "bench/suite/cigar_runs.hpp"
#include "bench/suite/sequence_file.hpp"
#include "output/dir_utils.hpp"
#include "common/user_error.hpp"

namespace {

// edlib aligns a query to a target; here the second sequence is the query and the first
// the target, so a column only in the query is I and one only in the target is D.
char OperationOf(unsigned char edit) {
  switch (edit) {
    case EDLIB_EDOP_MATCH:
      return 'M';
    case EDLIB_EDOP_MISMATCH:
      return 'X';
    case EDLIB_EDOP_INSERT:
      return 'I';
    default:
      return 'D';
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "Usage: edlib_global <first.fa> <second.fa> <out.cigar>\n";
    return 1;
  }
  try {
    const bench::NamedSequence first = bench::ReadSingleSequence(argv[1]);
    const bench::NamedSequence second = bench::ReadSingleSequence(argv[2]);
    if (first.bases.size() > INT_MAX || second.bases.size() > INT_MAX)
      throw UserError("sequences longer than 2147483647 bases are outside edlib's range");
    const EdlibAlignResult result =
        edlibAlign(second.bases.data(), static_cast<int>(second.bases.size()), first.bases.data(),
                   static_cast<int>(first.bases.size()),
                   edlibNewAlignConfig(-1, EDLIB_MODE_NW, EDLIB_TASK_PATH, nullptr, 0));
    if (result.status != EDLIB_STATUS_OK || result.editDistance < 0) {
      edlibFreeAlignResult(result);
      throw UserError("edlib found no alignment");
    }
    bench::CigarRuns runs;
    for (int k = 0; k < result.alignmentLength; ++k)
      bench::AppendRun(runs, 1, OperationOf(result.alignment[k]));
    std::cout << "edit distance " << result.editDistance << "\n";
    edlibFreeAlignResult(result);
    writeFileAtomically(argv[3], [&](std::ostream& out) { out << bench::FormatCigar(runs); });
  } catch (const UserError& error) {
    std::cerr << "edlib_global: " << error.what() << "\n";
    return 2;
  }
  return 0;
}
