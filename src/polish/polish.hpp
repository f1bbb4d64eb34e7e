// Polishing: every region of an alignment that is not a run of matches is aligned again at
// base level under the gap-affine 2-piece scoring, in a window bounded by match columns that
// it keeps; an indel in a run of repeat copies gets a window wide enough to move it by
// several copies of itself either way. A window's new alignment replaces
// the old one only when it costs less, so the alignment's cost under that scoring can only go down.
#pragma once

#include <cstdint>
#include <string_view>

#include "align/cigar.hpp"
#include "polish/scoring.hpp"

namespace corvane {

/// The alignment's cost under `scoring` (by default the benchmark's: a mismatch 4, a gap of n
/// characters min(6 + 2n, 12 + n)). Adjacent runs of one letter are one gap; a deletion next
/// to an insertion is two.
int64_t AlignmentCost(const Cigar& alignment, const Scoring& scoring = Scoring{});

struct PolishOptions {
  /// The scoring windows are aligned under. Mismatches cost twice the benchmark's 4:
  /// between copies of a repeat a few mismatches are what tells the true copy from its
  /// neighbour. At 8, two mismatches outweigh the opening of a long gap, so two copy-number
  /// changes a few copies apart are not merged into one at the price of re-pairing the copies
  /// between them. Short gaps open at 8, so that k mismatches still give way to an insertion
  /// and a deletion of one letter only from k = 3 on, as with mismatches at 6 and short gaps
  /// opening at 6 (lower costs of short gaps split more true substitutions into indels).
  Scoring scoring = Scoring{8, 8, 2, 12, 1};
  /// Match columns on each side of a region that its window takes in.
  int64_t flank = 32;
  /// An indel whose letters repeat the sequence beside it (a copy-number change of a repeat
  /// unit) may belong anywhere in that run of copies: its window reaches over the run, on
  /// each side up to the larger of repeat_reach and, for an indel at least long_indel long,
  /// indel_span times its length (so that it can move by that many copies of itself). Any
  /// other indel of long_indel or more reaches min(indel_span times its length,
  /// repeat_reach); shorter ones are placed by the sequence around them and get the flank.
  int64_t long_indel = 50;
  double indel_span = 2.0;
  int64_t repeat_reach = 4000;
  /// A wider pass over the first one's result takes another look where the first left a
  /// copy-number change of banded_indel or more near a window's edge: the indels of
  /// banded_indel or more there get windows around their new places, reaching as far as
  /// repeat_reach raised to this on the pressed side (0, or no more than repeat_reach: no
  /// wider pass). Where the chaining merged a copy-number change into a long indel beside it
  /// (a novel insertion, say), the first pass splits it off but can move it only as far as
  /// its window reaches; the wider one, each window kept only where it costs less, takes it
  /// on. A copy-number change that one wider pass moves to its window's edge again gets
  /// another, up to wider_passes in all: one that the chaining merged into a block far from
  /// its place walks there window by window.
  int64_t second_reach = 8000;
  int wider_passes = 3;
  /// The longer side of a window is at most this long; a wide window that would exceed it
  /// falls back to the flank, and a region that still exceeds it is left as it is.
  int64_t max_window = 100000;
  /// Windows up to this long are aligned exactly; longer ones with the library's adaptive
  /// wavefront reduction, whose result is kept only when it costs less.
  int64_t max_exact_window = 10000;
  /// Windows holding an indel at least this long (a copy-number change of a long repeat,
  /// where the library's work grows with the indel) are aligned exactly within bands of
  /// band_half_width diagonals either side of each diagonal the old alignment visits, with
  /// gaps of any length between the bands, in at most max_band_cells cells (two bytes each).
  /// Beyond max_exact_window, where the bands hold no path or the banded path has a stretch
  /// of stray_span columns with stray_mismatches mismatches or more (more than copies of one
  /// array differ by: the sign of a stretch paired off its true diagonal), the library's
  /// adaptive search is tried too and the cheaper result kept. No window may cancel indels of
  /// banded_indel or more against each other, whole or in part (the bases that both the
  /// deletions and the insertions lose, counted in both), unless the copies between them gain
  /// at most two mismatches plus one per 200 cancelled bases; where its cheapest alignment
  /// would, it is aligned again with long gaps only between the bands the old path joins, in
  /// its order, and in a block's window also in the order that crosses each block's
  /// deletion and insertion the other way round; the cheaper kept result wins.
  int64_t banded_indel = 500;
  /// The old path's own diagonals are in the bands; 16 either side leaves room for small
  /// indels off them (32 gave the same alignments on the benchmark's pairs at twice the work).
  int64_t band_half_width = 16;
  int64_t max_band_cells = int64_t{16} << 20;
  int64_t stray_span = 256;
  int64_t stray_mismatches = 6;
  /// A window's new alignment is kept only when its gap-compressed identity (matches over
  /// matches, mismatches and gaps), between its first and last column that is not a match,
  /// is at least this: unrelated sequence aligned under this scoring reaches about 70%, so
  /// that it is never claimed as aligned. Nor is it kept when it aligns fewer than 2 * flank
  /// columns at an end of the window where the old alignment keeps no match column, before a
  /// gap of banded_indel or more: chance letters strung along a long gap.
  double min_identity = 0.8;
  /// A deletion next to an insertion, both at least this long, is a block in which the
  /// chained pipeline found no anchor longer than a chance match; so is a lone indel that
  /// long, not at an end of the alignment, of mostly novel letters (fewer than half of its
  /// 16-mers occur in the sequence beside it), which the array on either side may have been
  /// paired some copies off up to, the copy-number changes that would put it right
  /// cancelled across it. No window of another
  /// region reaches into it, so that the parts of the alignment on either side are polished
  /// apart; the block gets a window of its own reaching wall_reach columns into them, since
  /// the chained pipeline may have left an array's last copies in it or paired them a copy
  /// off. That window is aligned within bands around the diagonals of the old alignment,
  /// of its long indels shifted by their length once more either way, and of the block's
  /// deletions (or insertions) all taken first; the block is crossed by long gaps. Fewer
  /// than 2 * flank aligned columns between two gaps of banded_indel or more (or one and an
  /// end of the alignment) join the block, and so do the letters before the last mismatch or
  /// short gap among the first 8 columns of an aligned stretch beside it. Where the array
  /// beside a block is a tandem array (most of its 16-mers recur at one distance, its
  /// period), the window is aligned once more within the bands of up to wall_copies periods
  /// either way of the diagonals the old path enters and leaves the block on and of those it
  /// drifts to by small indels beside the block (within half a period of them; of the two
  /// alone where those bands exceed max_band_cells), and the cheaper result kept: the chained
  /// pipeline may have paired the array's last copies several copies off, the copy-number change
  /// that would put them right left outside the window or merged into the block.
  int64_t unsupported_block = 1000;
  int64_t wall_reach = 12000;
  int64_t wall_copies = 4;
};

struct PolishStats {
  int64_t windows = 0;
  int64_t improved = 0;
  int64_t skipped = 0;      // regions longer than max_window
  int64_t unsupported = 0;  // unsupported blocks, and windows left for a chance identity
  int64_t cost_before = 0;
  int64_t cost_after = 0;
};

/// `alignment` of `first` against `second` with every window re-aligned as described above,
/// the windows shared among `threads` threads. The result replays against both sequences,
/// costs at most what `alignment` costs, and is the same for any number of threads.
Cigar Polish(const Cigar& alignment, std::string_view first, std::string_view second,
             const PolishOptions& options, int threads = 1, PolishStats* stats = nullptr);

}  // namespace corvane
