// The alignment pipeline as one pure function: the rare-segment pipeline (the primary task
// over both sequences whole, the recursive refinement of every gap block level by level,
// square blocks resolved), then the chained pipeline over the same index and its polishing.
// It returns every stage's alignment and the primary task's segments as values and touches
// no file; progress goes to the logger.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "align/cigar.hpp"
#include "anchors/anchor.hpp"
#include "anchors/min_interval.hpp"
#include "chain/gap_cost_chain.hpp"
#include "common/logging.hpp"
#include "polish/polish.hpp"

namespace corvane {

/// The chained pipeline: repeat-aware anchors of every class up to the occurrence bound,
/// chained with a cost for leaving the diagonal, refined block by block the same way.
struct ChainedOptions {
  bool enabled = true;
  GapCost gap_cost;
  /// Predecessors considered per anchor (see ChainWithGapCost).
  ChainBounds bounds;
  /// Copy ranks paired around the expected one (see RepeatAnchorOptions).
  int rank_window = 2;
  /// Anchors must be longer than log4(len1 * len2) + chance_margin (a chance match).
  int chance_margin = 2;
  /// A block without admissible anchors whose shorter side is at least this long is
  /// searched again with the occurrence bound multiplied by retry_count_factor.
  size_t retry_block_length = 1000;
  int retry_count_factor = 4;
};

struct AlignOptions {
  /// Threads for the stages that split into independent pieces (the gap blocks of one
  /// recursion level, the polishing windows, the primary finder's classes when forced);
  /// every result is the same for any number.
  int threads = 1;
  /// Occurrence bound of the anchor segments (the program's --max_count).
  int max_count = 50;
  /// Use every frequency class up to the bound, not only the rarest that yields segments.
  bool force_highfreq_search = false;
  /// Keep the primary task's per-class records in the result (for the per-class reports).
  bool keep_class_records = true;
  ChainedOptions chained;
  /// Polish the chained alignment (needs the chained pipeline).
  bool polish = true;
  PolishOptions polishing;
};

/// Everything one run computes; the stages fill it in this order.
struct Alignment {
  /// The rare segments of the primary task, one collection per class tried.
  MinIntervalCollections primary_segments;
  /// The primary task's per-class records (empty unless AlignOptions::keep_class_records).
  std::vector<MinIntervalFinder::MinRarePrefix> primary_class_records;
  /// After the primary task over both sequences whole.
  Cigar primary;
  /// After every gap block was refined recursively.
  Cigar recursive;
  /// After square gap blocks were resolved into matches and mismatches.
  Cigar resolved;
  /// The chained pipeline's alignment, square blocks resolved (empty when it is off).
  Cigar chained;
  /// The chained alignment polished at base level (empty when polishing is off).
  Cigar polished;
};

/// The points at which a stage of Align has filled its part of the result.
enum class Stage { kPrimarySegments, kPrimary, kRecursive, kResolved, kChained, kPolished };

/// Called by Align once per stage that runs, in the order of Stage, with the result so far and
/// the number of threads the observer may keep busy then (the others may be working on a
/// later stage).
using StageObserver = std::function<void(Stage, const Alignment&, int threads)>;

/// The alignment of the last stage that `options` ran: polished, chained or resolved.
const Cigar& LastStage(const Alignment& alignment, const AlignOptions& options);

/// Throws UserError when sequences of these lengths cannot be aligned together (their joined
/// text must stay within 32-bit positions).
void CheckAlignable(size_t first_length, size_t second_length);

/// Aligns `second` (query) against `first` (target) end to end. Requires sequences that pass
/// CheckAlignable and hold neither '$' nor '#'. `on_stage`, when set, is called as each stage
/// completes, at the point of the log where the program writes that stage's files.
Alignment Align(std::string_view first, std::string_view second, const AlignOptions& options,
                logging::Logger& logger, const StageObserver& on_stage = nullptr);

/// The rare segments of the block `first` against `second`, found through the block's own
/// suffix structures; `class_records`, when set, receives the finder's per-class records,
/// and `repeat_anchors` the chained pipeline's anchors from the same structures. The finder
/// runs on `finder_threads` threads (the recursion's blocks are themselves shared out).
MinIntervalCollections FindBlockSegments(
    std::string_view first, std::string_view second, const AlignOptions& options,
    logging::Logger& logger, std::vector<MinIntervalFinder::MinRarePrefix>* class_records = nullptr,
    std::vector<MinFreqInterval>* repeat_anchors = nullptr, int finder_threads = 1);

/// The chained pipeline's alignment of `first` against `second` through `anchors` (sorted),
/// chained on `threads` threads.
Cigar ChainRepeatAnchors(const std::vector<MinFreqInterval>& anchors, std::string_view first,
                         std::string_view second, const ChainedOptions& chained, int threads = 1);

/// The alignment of the block `first` against `second` through the anchors of `segments`.
Cigar ChainBlockSegments(const MinIntervalCollections& segments, std::string_view first,
                         std::string_view second, logging::Logger& logger);

}  // namespace corvane
