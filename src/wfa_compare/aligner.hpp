// The alignment side of wfa_compare: the WFA2-lib attribute set its programs align with, one
// end-to-end alignment of two sequences, and the CIGAR written as "%d%c" runs, 'D' consuming
// the first sequence and 'I' the second. Every outcome is reported as an exit status.
#pragma once

#include <cstdio>
#include <string>

// WFA2-lib's headers are not self-contained: utils/commons.h brings in the standard headers
// the others use, so it must come first. The C headers carry no linkage block of their own.
extern "C" {
#include "utils/commons.h"
#include "wavefront/wavefront_align.h"
}

namespace wfa_compare {

/// The attribute set the programs align with: the library's defaults, changed to the
/// gap-affine 2-piece metric with a second gap piece of 12 + n, the medium-memory mode, and
/// single-piece penalties 0, 4, 6, `affine_gap_extension` (unused by the 2-piece metric).
wavefront_aligner_attr_t aligner_attributes(int affine_gap_extension);

/// Writes the CIGAR the aligner holds after `wavefront_align` returned `status` to `output`
/// and reports the outcome. Returns the exit status: 0 when the CIGAR was written or both
/// sequences were empty, 1 when the alignment failed (nothing written) or writing failed.
int write_alignment(wavefront_aligner_t* aligner, int status, std::FILE* output,
                    const char* output_path);

/// Aligns `first` against `second` end to end with aligner_attributes(affine_gap_extension),
/// announcing start and end on standard output, then writes the result as write_alignment
/// does and returns its exit status; 1 when the aligner cannot be created.
int align_and_write(const std::string& first, const std::string& second, int affine_gap_extension,
                    std::FILE* output, const char* output_path);

}  // namespace wfa_compare
