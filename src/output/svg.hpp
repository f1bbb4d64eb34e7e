// The alignment as a figure: a dot plot of the alignment path (first sequence across,
// second up) coloured by the identity of each window, its long indels marked, and the
// identity along the first sequence below it. The path is drawn through a bounded number
// of points, so the file stays small for sequences of any length.
#pragma once

#include <cstdint>
#include <string>

#include "output/alignment_stats.hpp"
#include "output/sequence_info.hpp"

namespace corvane {

/// Windows the figure shows at most and at least (when the sequence is long enough).
constexpr int64_t kMaxFigureWindows = 600;
constexpr int64_t kMinFigureWindows = 50;

/// The window length of the figure for a first sequence of `first_length` bases: the
/// report window when it gives between kMinFigureWindows and kMaxFigureWindows windows;
/// otherwise the smallest round length (1, 2 or 5 times a power of ten) that gives at most
/// that many, but never longer than the report window.
int64_t FigureWindow(int64_t first_length, int64_t report_window);

/// The SVG document of the aligned part of `stats`, the sequences named and measured by
/// `first` and `second` (axes in record coordinates; a reversed second runs downwards).
/// Requires a first sequence that is not reversed.
std::string AlignmentSvg(const AlignmentStats& stats, const SequenceInfo& first,
                         const SequenceInfo& second);

}  // namespace corvane
