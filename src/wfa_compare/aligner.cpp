#include "wfa_compare/aligner.hpp"

namespace wfa_compare {

namespace {

void report_failed_alignment(int status) {
  std::fputs("CIGAR is NULL, alignment may have failed.\n", stderr);
  if (status == WF_STATUS_SUCCESSFUL) return;
  // The library only has texts for its own failure codes.
  if (status >= WF_STATUS_OOM && status < WF_STATUS_SUCCESSFUL)
    std::fprintf(stderr, "WFA2-lib status %d: %s\n", status, wavefront_align_strerror(status));
  else
    std::fprintf(stderr, "WFA2-lib status %d\n", status);
}

}  // namespace

wavefront_aligner_attr_t aligner_attributes(int affine_gap_extension) {
  wavefront_aligner_attr_t attributes = wavefront_aligner_attr_default;
  attributes.distance_metric = gap_affine_2p;
  attributes.affine2p_penalties.gap_opening2 = 12;
  attributes.affine2p_penalties.gap_extension2 = 1;
  attributes.memory_mode = wavefront_memory_med;
  attributes.affine_penalties.match = 0;
  attributes.affine_penalties.mismatch = 4;
  attributes.affine_penalties.gap_opening = 6;
  attributes.affine_penalties.gap_extension = affine_gap_extension;
  return attributes;
}

int write_alignment(wavefront_aligner_t* aligner, int status, std::FILE* output,
                    const char* output_path) {
  cigar_t* cigar = aligner->cigar;
  // A failed alignment leaves an empty CIGAR behind, which must not pass for the empty
  // alignment of two empty sequences.
  if (status != WF_STATUS_SUCCESSFUL || cigar == nullptr) {
    report_failed_alignment(status);
    return 1;
  }
  if (cigar->end_offset == 0) {
    std::fputs("CIGAR is empty.\n", stderr);
    return 0;
  }
  cigar_print(output, cigar, true);
  if (std::fflush(output) != 0 || std::ferror(output)) {
    std::fprintf(stderr, "Could not write output file: %s\n", output_path);
    return 1;
  }
  std::printf("CIGAR written to file: %s\n", output_path);
  return 0;
}

int align_and_write(const std::string& first, const std::string& second, int affine_gap_extension,
                    std::FILE* output, const char* output_path) {
  wavefront_aligner_attr_t attributes = aligner_attributes(affine_gap_extension);
  wavefront_aligner_t* aligner = wavefront_aligner_new(&attributes);
  if (aligner == nullptr) {
    std::fputs("Failed to initialize Wavefront Aligner.\n", stderr);
    return 1;
  }
  std::puts("Starting alignment...");
  // The first sequence is the library's pattern, so its unpartnered characters come out as
  // 'D' and those of the second as 'I'.
  const int status = wavefront_align(aligner, first.c_str(), static_cast<int>(first.size()),
                                     second.c_str(), static_cast<int>(second.size()));
  std::puts("Alignment completed.");
  const int exit_status = write_alignment(aligner, status, output, output_path);
  wavefront_aligner_delete(aligner);
  return exit_status;
}

}  // namespace wfa_compare
