// wfa_compare_<n>: aligns the first records of two FASTA/FASTQ files (plain or gzip) end to
// end with WFA2-lib under gap-affine 2-piece penalties and writes the CIGAR to the output
// file. Exit status 0 once a CIGAR (or the empty alignment of two empty sequences) is
// written, 1 on any failure. The build names the single-piece gap extension n.

#include <cstdio>
#include <optional>
#include <string>

#include "wfa_compare/aligner.hpp"
#include "wfa_compare/record_reader.hpp"

#ifndef WFA_COMPARE_GAP_EXTENSION
#error "WFA_COMPARE_GAP_EXTENSION (the build's single-piece gap extension) must be defined"
#endif

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "Usage: %s <first_fasta> <second_fasta> <output_cigar_file>\n",
                 argc > 0 ? argv[0] : "wfa_compare");
    return 1;
  }
  const char* output_path = argv[3];
  const std::optional<std::string> first = wfa_compare::load_first_sequence(argv[1]);
  if (!first) {
    std::fputs("Failed to read the first sequence.\n", stderr);
    return 1;
  }
  const std::optional<std::string> second = wfa_compare::load_first_sequence(argv[2]);
  if (!second) {
    std::fputs("Failed to read the second sequence.\n", stderr);
    return 1;
  }
  std::FILE* output = std::fopen(output_path, "w");
  if (output == nullptr) {
    std::fprintf(stderr, "Could not open output file: %s\n", output_path);
    return 1;
  }
  const int exit_status =
      wfa_compare::align_and_write(*first, *second, WFA_COMPARE_GAP_EXTENSION, output, output_path);
  std::fclose(output);
  return exit_status;
}
