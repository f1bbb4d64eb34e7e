#include "pipeline/pipeline.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "align/gap_blocks.hpp"
#include "align/sparse_aligner.hpp"
#include "anchors/anchor.hpp"
#include "anchors/repeat_anchors.hpp"
#include "chain/gap_cost_chain.hpp"
#include "common/parallel.hpp"
#include "common/user_error.hpp"
#include "index/suffix_array.hpp"

namespace corvane {

namespace {

// first + "$" + second + "#": each separator occurs once, as the suffix structures require.
std::string JoinForIndex(std::string_view first, std::string_view second) {
  std::string joined;
  joined.reserve(first.size() + second.size() + 2);
  joined.append(first).append("$").append(second).append("#");
  return joined;
}

// The first level of refinement below the alignment `cigar` of both sequences whole.
RefinementLevel FirstLevel(const Cigar& cigar) {
  RefinementLevel level{cigar, {}};
  // A Cigar of one or two fragments is a single match run or the block unchanged.
  if (cigar.Size() > 2) level.blocks = GapBlocksOf(cigar, 0, 0);
  return level;
}

// Every block of every level, aligned by `align_block(block, first, second, logger)` (the
// block and its two substrings) and refined until none is left; logs one trace line per
// level, prefixed by `label`. With several threads each block logs into its own capture,
// replayed in block order once the level is done, so the log holds the same lines in the
// same order for any number of threads.
template <class AlignBlock>
Cigar RefineRecursively(RefinementLevel level, std::string_view first, std::string_view second,
                        const char* label, int threads, logging::Logger& logger,
                        AlignBlock align_block) {
  size_t depth = 0;
  while (!level.blocks.empty()) {
    logger.trace() << label << "Recursion level " << ++depth << ": " << level.blocks.size()
                   << " blocks\n";
    const std::vector<GapBlock>& blocks = level.blocks;
    std::vector<Cigar> results(blocks.size());
    const auto align = [&](size_t b, logging::Logger& block_logger) {
      results[b] = align_block(blocks[b], first.substr(blocks[b].st1, blocks[b].len1),
                               second.substr(blocks[b].st2, blocks[b].len2), block_logger);
    };
    if (threads <= 1) {
      for (size_t b = 0; b < blocks.size(); ++b) align(b, logger);
    } else {
      std::vector<std::unique_ptr<logging::Logger>> logs(blocks.size());
      parallel::ForEachIndex(blocks.size(), threads, [&](size_t b, int) {
        logs[b] = logging::Logger::Capturing(logger);
        align(b, *logs[b]);
      });
      for (const std::unique_ptr<logging::Logger>& log : logs) logger.Replay(*log);
    }
    level = Stitch(level, results);
  }
  return std::move(level.cigar);
}

// Anchors shorter than this are expected by chance between blocks of these lengths: about
// log4 of the number of position pairs, plus a margin.
int ChanceMatchLength(size_t first_length, size_t second_length, int margin) {
  const double pairs = static_cast<double>(std::max<size_t>(first_length, 1)) *
                       static_cast<double>(std::max<size_t>(second_length, 1));
  return static_cast<int>(std::ceil(std::log(pairs) / std::log(4.0))) + margin;
}

// The repeat-aware anchors of a block that are longer than a chance match, given its index.
std::vector<MinFreqInterval> BlockRepeatAnchors(std::string_view joined,
                                                const std::vector<uint32_t>& suffix_array,
                                                const std::vector<uint32_t>& lcp,
                                                std::string_view bwt, size_t first_length,
                                                size_t second_length, int max_count,
                                                const ChainedOptions& chained, int threads = 1) {
  RepeatAnchorOptions anchor_options;
  anchor_options.max_count = max_count;
  anchor_options.rank_window = chained.rank_window;
  anchor_options.min_length = ChanceMatchLength(first_length, second_length, chained.chance_margin);
  return RepeatAnchors(joined, suffix_array, lcp, bwt, static_cast<int>(first_length),
                       anchor_options, threads);
}

// The joined text of a block and its suffix structures, LCP values capped before every N;
// the transform only where the repeat-aware anchors are wanted.
struct BlockIndex {
  std::string joined;
  std::vector<uint32_t> suffix_array;
  std::vector<uint32_t> lcp;
  std::string bwt;
};

// Indexes the block `first` against `second`, with the transform when `with_bwt`; each
// step is logged at debug level when `logger` is given.
BlockIndex IndexBlock(std::string_view first, std::string_view second, logging::Logger* logger,
                      bool with_bwt, int threads = 1) {
  BlockIndex index;
  index.joined = JoinForIndex(first, second);
  if (logger != nullptr) logger->debug() << "Building suffix array...\n";
  index.suffix_array =
      suffix_array::BuildSuffixArray(index.joined, threads, with_bwt ? &index.bwt : nullptr);
  if (logger != nullptr) logger->debug() << "Building LCP array...\n";
  index.lcp = suffix_array::BuildLcpArray(index.joined, index.suffix_array, threads);
  suffix_array::CapLcpAtN(index.joined, index.suffix_array, index.lcp);
  return index;
}

// FindBlockSegments, with `with_index(index)` called on the block's index (its transform
// made when `with_bwt`) before the finder's records are made.
template <class WithIndex>
MinIntervalCollections SegmentsOfBlock(std::string_view first, std::string_view second,
                                       const AlignOptions& options, logging::Logger& logger,
                                       std::vector<MinIntervalFinder::MinRarePrefix>* class_records,
                                       bool with_bwt, WithIndex with_index, int finder_threads) {
  const MinIntervalFinder finder(options.max_count, options.force_highfreq_search, finder_threads);
  const int first_length = static_cast<int>(first.size());
  std::vector<MinIntervalFinder::MinRarePrefix> records;
  {
    // The joined text and the suffix structures are released as soon as the records (and
    // the chained pipeline's anchors, which come from the same structures) are made, before
    // the segments are collected: together they are the largest part of a run.
    BlockIndex index = IndexBlock(first, second, &logger, with_bwt, finder_threads);
    logger.debug() << "Computing rare segments...\n";
    // The anchors come first, so that the transform only they read is released before the
    // finder's records are made.
    with_index(index);
    std::string().swap(index.bwt);
    records = finder.GetMRP(index.suffix_array, index.lcp, first_length);
  }
  MinIntervalCollections segments =
      MinIntervalFinder::PrefixesToIntervals(records, first_length, finder_threads);
  if (class_records != nullptr) *class_records = std::move(records);
  return segments;
}

// The chained pipeline's anchors of a block, from its index; where none is admissible and
// both sides are long, the higher frequency classes are tried before the block is left as a
// deletion and an insertion.
std::vector<MinFreqInterval> ChainedBlockAnchors(const BlockIndex& index, size_t first_length,
                                                 size_t second_length,
                                                 const AlignOptions& options) {
  const ChainedOptions& chained = options.chained;
  std::vector<MinFreqInterval> anchors =
      BlockRepeatAnchors(index.joined, index.suffix_array, index.lcp, index.bwt, first_length,
                         second_length, options.max_count, chained);
  const bool long_block = std::min(first_length, second_length) >= chained.retry_block_length;
  if (anchors.empty() && long_block) {
    anchors =
        BlockRepeatAnchors(index.joined, index.suffix_array, index.lcp, index.bwt, first_length,
                           second_length, options.max_count * chained.retry_count_factor, chained);
  }
  return anchors;
}

// The chained alignment of one block through its own suffix structures.
Cigar AlignChainedBlock(std::string_view first, std::string_view second,
                        const AlignOptions& options) {
  std::vector<MinFreqInterval> anchors;
  {
    const BlockIndex index = IndexBlock(first, second, nullptr, /*with_bwt=*/true);
    anchors = ChainedBlockAnchors(index, first.size(), second.size(), options);
  }
  return ChainRepeatAnchors(anchors, first, second, options.chained);
}

// The chained path's first-level gap blocks, with the anchors of each that the rare-segment
// recursion found while it indexed the same block: a block left between the same two anchors
// by both pipelines is indexed once. Each block's entry is written by the one block of the
// recursion that has its place, and read once the recursion is done.
class SharedBlockAnchors {
 public:
  explicit SharedBlockAnchors(const std::vector<GapBlock>& blocks)
      : blocks_(blocks), anchors_(blocks.size()) {}

  /// The entry of the chained block at the place of `block`, or nullptr when there is none.
  std::optional<std::vector<MinFreqInterval>>* At(const GapBlock& block) {
    // The blocks of one level lie left to right in both sequences.
    const auto found =
        std::lower_bound(blocks_.begin(), blocks_.end(), block,
                         [](const GapBlock& a, const GapBlock& b) { return a.st1 < b.st1; });
    if (found == blocks_.end() || found->st1 != block.st1 || found->len1 != block.len1 ||
        found->st2 != block.st2 || found->len2 != block.len2) {
      return nullptr;
    }
    return &anchors_[static_cast<size_t>(found - blocks_.begin())];
  }

 private:
  std::vector<GapBlock> blocks_;
  std::vector<std::optional<std::vector<MinFreqInterval>>> anchors_;
};

}  // namespace

const Cigar& LastStage(const Alignment& alignment, const AlignOptions& options) {
  if (!options.chained.enabled) return alignment.resolved;
  return options.polish ? alignment.polished : alignment.chained;
}

void CheckAlignable(size_t first_length, size_t second_length) {
  // Positions in the joined text first + "$" + second + "#" are 32-bit signed; each length is
  // checked on its own first so that the sum cannot wrap around.
  const uint64_t limit = std::numeric_limits<int32_t>::max();
  if (first_length >= limit || second_length >= limit ||
      uint64_t{first_length} + second_length + 2 >= limit) {
    throw UserError("the two sequences are too long to align together: " +
                    std::to_string(first_length) + " + " + std::to_string(second_length) +
                    " characters; their sum must stay below 2147483645");
  }
}

Cigar ChainRepeatAnchors(const std::vector<MinFreqInterval>& anchors, std::string_view first,
                         std::string_view second, const ChainedOptions& chained, int threads) {
  const AnchorChain chain = ChainWithGapCost(anchors, chained.gap_cost, chained.bounds, threads);
  std::vector<MinFreqInterval> chosen;
  chosen.reserve(chain.indices.size());
  for (const int idx : chain.indices) chosen.push_back(anchors[idx]);
  return CigarOfChain(std::move(chosen), first, second);
}

MinIntervalCollections FindBlockSegments(
    std::string_view first, std::string_view second, const AlignOptions& options,
    logging::Logger& logger, std::vector<MinIntervalFinder::MinRarePrefix>* class_records,
    std::vector<MinFreqInterval>* repeat_anchors, int finder_threads) {
  // Each runs on all the threads: the anchors' search and pairing in ranges of the suffix
  // array, the finder's widths in chunks of it.
  return SegmentsOfBlock(
      first, second, options, logger, class_records, repeat_anchors != nullptr,
      [&](const BlockIndex& index) {
        if (repeat_anchors == nullptr) return;
        *repeat_anchors =
            BlockRepeatAnchors(index.joined, index.suffix_array, index.lcp, index.bwt, first.size(),
                               second.size(), options.max_count, options.chained, finder_threads);
      },
      finder_threads);
}

Cigar ChainBlockSegments(const MinIntervalCollections& segments, std::string_view first,
                         std::string_view second, logging::Logger& logger) {
  logger.debug() << "Aligning...\n";
  const std::vector<MinFreqInterval> anchors = AnchorsOf(segments);
  Cigar cigar = SparseAligner(logger).Align(anchors, first, second);
  logger.debug() << "Finished alignment\n";
  return cigar;
}

Alignment Align(std::string_view first, std::string_view second, const AlignOptions& options,
                logging::Logger& logger, const StageObserver& on_stage) {
  Alignment alignment;
  const auto reached = [&](Stage stage, int threads) {
    if (on_stage) on_stage(stage, alignment, threads);
  };

  logger.info() << "Running primary alignment...\n";
  std::vector<MinFreqInterval> repeat_anchors;
  alignment.primary_segments =
      FindBlockSegments(first, second, options, logger,
                        options.keep_class_records ? &alignment.primary_class_records : nullptr,
                        options.chained.enabled ? &repeat_anchors : nullptr, options.threads);
  // On several threads the repeat-aware anchors are chained while the rare-segment pipeline
  // writes the primary stage's files and goes on: the two depend only on their own anchors
  // from here on. They share the run's threads half and half (the chaining gains little from
  // more), and the observer is given only the rare-segment side's.
  int rare_segment_threads = options.threads;
  std::future<Cigar> chaining;
  if (options.chained.enabled && options.threads > 1) {
    rare_segment_threads = std::max(1, options.threads / 2);
    chaining =
        std::async(std::launch::async, [&, threads = options.threads - rare_segment_threads] {
          return ChainRepeatAnchors(repeat_anchors, first, second, options.chained, threads);
        });
  }
  reached(Stage::kPrimarySegments, rare_segment_threads);
  alignment.primary = ChainBlockSegments(alignment.primary_segments, first, second, logger);
  alignment.primary.AssertValidity(first, second);

  RefinementLevel level = FirstLevel(alignment.primary);
  // The count includes the primary task itself, as the log has always shown it.
  logger.info() << "Number of indel-blocks " << level.blocks.size() + 1 << "\n";
  logger.info() << "Finished running primary alignment\n";
  alignment.primary.Summary(logger);

  logger.info() << "Running recursive alignments...\n";
  reached(Stage::kPrimary, rare_segment_threads);
  // On one thread the chained path is made before the rare-segment recursion, so that a
  // block that both pipelines left between the same two anchors is indexed once, there. On
  // several it is being made meanwhile on the other threads, and each pipeline indexes its
  // own blocks. The alignments are the same either way.
  const size_t repeat_anchor_count = repeat_anchors.size();
  std::optional<RefinementLevel> chained_level;
  const auto take_chain = [&] {
    chained_level =
        FirstLevel(chaining.valid() ? chaining.get()
                                    : ChainRepeatAnchors(repeat_anchors, first, second,
                                                         options.chained, options.threads));
    std::vector<MinFreqInterval>().swap(repeat_anchors);
  };
  if (options.chained.enabled && !chaining.valid()) take_chain();
  SharedBlockAnchors shared(chained_level ? chained_level->blocks : std::vector<GapBlock>{});
  alignment.recursive = RefineRecursively(
      std::move(level), first, second, "", rare_segment_threads, logger,
      [&](const GapBlock& block, std::string_view first_block, std::string_view second_block,
          logging::Logger& block_logger) {
        std::optional<std::vector<MinFreqInterval>>* chained_anchors = shared.At(block);
        const MinIntervalCollections segments = SegmentsOfBlock(
            first_block, second_block, options, block_logger, nullptr, chained_anchors != nullptr,
            [&](const BlockIndex& index) {
              if (chained_anchors == nullptr) return;
              *chained_anchors =
                  ChainedBlockAnchors(index, first_block.size(), second_block.size(), options);
            },
            /*finder_threads=*/1);
        return ChainBlockSegments(segments, first_block, second_block, block_logger);
      });
  alignment.recursive.AssertValidity(first, second);
  logger.info() << "Finished running recursive alignment\n";
  alignment.recursive.Summary(logger);
  reached(Stage::kRecursive, rare_segment_threads);

  logger.info() << "Assigning mismatches...\n";
  alignment.resolved = AssignMismatches(alignment.recursive, first, second, logger);
  logger.info() << "Finished assigning mismatches\n";
  alignment.resolved.Summary(logger);
  reached(Stage::kResolved, rare_segment_threads);
  if (!options.chained.enabled) return alignment;

  logger.info() << "Running chained alignment...\n";
  logger.trace() << "Chaining " << repeat_anchor_count << " repeat-aware anchors\n";
  if (!chained_level) take_chain();
  const Cigar chained_refined = RefineRecursively(
      std::move(*chained_level), first, second, "Chained: ", options.threads, logger,
      [&](const GapBlock& block, std::string_view first_block, std::string_view second_block,
          logging::Logger&) {
        std::optional<std::vector<MinFreqInterval>>* found = shared.At(block);
        if (found == nullptr || !found->has_value()) {
          return AlignChainedBlock(first_block, second_block, options);
        }
        const std::vector<MinFreqInterval> anchors = std::move(**found);
        found->reset();
        return ChainRepeatAnchors(anchors, first_block, second_block, options.chained);
      });
  SquareBlockRule only_supported;
  only_supported.only_supported = true;
  alignment.chained = AssignMismatches(chained_refined, first, second, logger, only_supported);
  logger.info() << "Finished chained alignment\n";
  alignment.chained.Summary(logger);
  reached(Stage::kChained, options.threads);
  if (!options.polish) return alignment;

  logger.info() << "Polishing...\n";
  PolishStats stats;
  alignment.polished =
      Polish(alignment.chained, first, second, options.polishing, options.threads, &stats);
  logger.trace() << "Polished " << stats.windows << " windows, " << stats.improved << " improved, "
                 << stats.skipped << " regions longer than the window bound, " << stats.unsupported
                 << " windows left unaligned for lack of evidence; cost " << stats.cost_before
                 << " -> " << stats.cost_after << "\n";
  logger.info() << "Finished polishing\n";
  alignment.polished.Summary(logger);
  reached(Stage::kPolished, options.threads);
  return alignment;
}

}  // namespace corvane
