// Anchors of the repeated classes: exact matches between the two sequences whose sequence
// occurs at most `max_count` times in each, found from the LCP intervals of the joined text
// that hold a change of the preceding character (the others extend to the left). A segment in
// many copies contributes only the pairings of nearby copy ranks, so a tandem array gives a
// bounded number of anchors per occurrence.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "anchors/anchor.hpp"

namespace corvane {

struct RepeatAnchorOptions {
  /// Most occurrences a segment may have in either sequence.
  int max_count = 50;
  /// An occurrence of rank a among f in the first sequence is paired with the occurrences of
  /// rank b among s in the second for b in [a - window, a + (s - f) + window] when s >= f (and
  /// symmetrically when f > s): copies of an array keep their order, and a copy-number
  /// change shifts the ranks by at most the difference of the counts.
  int rank_window = 2;
  /// Matches shorter than this are left out.
  int min_length = 1;
  /// Ranks of the suffix array per range searched by one thread on several threads.
  int ranks_per_range = 1 << 18;
};

/// The anchors of the text `joined` = first + "$" + second + "#" (the first `fst_len` long),
/// given its suffix array, LCP array and Burrows-Wheeler transform (as BuildSuffixArray gives
/// them): for every topmost LCP interval whose segment occurs 1 to max_count times in each
/// sequence, the pairings of its occurrences allowed by the rank window that cannot be
/// extended to the left, each as long as the exact match from there and at least min_length
/// long. Coordinates relative to each sequence; sorted as
/// AnchorsOf sorts. The search and the pairing run on `threads` threads, in ranges of the
/// suffix array; the result depends neither on them nor on the ranges.
std::vector<MinFreqInterval> RepeatAnchors(std::string_view joined,
                                           const std::vector<uint32_t>& suffix_array,
                                           const std::vector<uint32_t>& lcp, std::string_view bwt,
                                           int fst_len, const RepeatAnchorOptions& options,
                                           int threads = 1);

}  // namespace corvane
