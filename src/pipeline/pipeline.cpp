#include "pipeline/pipeline.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "align/gap_blocks.hpp"
#include "align/sparse_aligner.hpp"
#include "anchors/anchor.hpp"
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

// Every block of every level, refined until none is left; logs one trace line per level.
Cigar RefineRecursively(RefinementLevel level, std::string_view first, std::string_view second,
                        const AlignOptions& options, logging::Logger& logger) {
  size_t depth = 0;
  while (!level.blocks.empty()) {
    logger.trace() << "Recursion level " << ++depth << ": " << level.blocks.size() << " blocks\n";
    std::vector<Cigar> results(level.blocks.size());
    for (size_t b = 0; b < level.blocks.size(); ++b) {
      const GapBlock& block = level.blocks[b];
      const std::string_view first_block = first.substr(block.st1, block.len1);
      const std::string_view second_block = second.substr(block.st2, block.len2);
      results[b] = ChainBlockSegments(
          FindBlockSegments(first_block, second_block, options, logger), first_block,
          second_block, logger);
    }
    level = Stitch(level, results);
  }
  return std::move(level.cigar);
}

}  // namespace

void CheckAlignable(size_t first_length, size_t second_length) {
  // Positions in the joined text first + "$" + second + "#" are 32-bit signed.
  const uint64_t joined_length = uint64_t{first_length} + second_length + 2;
  if (joined_length >= uint64_t{std::numeric_limits<int32_t>::max()}) {
    throw UserError("the two sequences are too long to align together: " +
                    std::to_string(first_length) + " + " + std::to_string(second_length) +
                    " characters; their sum must stay below 2147483645");
  }
}

MinIntervalCollections FindBlockSegments(
    std::string_view first, std::string_view second, const AlignOptions& options,
    logging::Logger& logger, std::vector<MinIntervalFinder::MinRarePrefix>* class_records) {
  const MinIntervalFinder finder(options.max_count, options.force_highfreq_search);
  const int first_length = static_cast<int>(first.size());
  std::vector<MinIntervalFinder::MinRarePrefix> records;
  {
    // The joined text and the suffix structures are released as soon as the records are
    // made, before the segments are collected: together they are the largest part of a run.
    std::vector<uint32_t> suffix_array;
    std::vector<uint32_t> lcp;
    {
      const std::string joined = JoinForIndex(first, second);
      logger.debug() << "Building suffix array...\n";
      suffix_array = suffix_array::BuildSuffixArray(joined);
      logger.debug() << "Building LCP array...\n";
      lcp = suffix_array::BuildLcpArray(joined, suffix_array);
    }
    logger.debug() << "Computing rare segments...\n";
    records = finder.GetMRP(suffix_array, lcp, first_length);
  }
  MinIntervalCollections segments = MinIntervalFinder::PrefixesToIntervals(records, first_length);
  if (class_records != nullptr) *class_records = std::move(records);
  return segments;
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
  const auto reached = [&](Stage stage) {
    if (on_stage) on_stage(stage, alignment);
  };

  logger.info() << "Running primary alignment...\n";
  alignment.primary_segments =
      FindBlockSegments(first, second, options, logger,
                        options.keep_class_records ? &alignment.primary_class_records : nullptr);
  reached(Stage::kPrimarySegments);
  alignment.primary = ChainBlockSegments(alignment.primary_segments, first, second, logger);
  alignment.primary.AssertValidity(first, second);

  RefinementLevel level{alignment.primary, {}};
  // A Cigar of one or two fragments is a single match run or the block unchanged.
  if (alignment.primary.Size() > 2) level.blocks = GapBlocksOf(alignment.primary, 0, 0);
  // The count includes the primary task itself, as the log has always shown it.
  logger.info() << "Number of indel-blocks " << level.blocks.size() + 1 << "\n";
  logger.info() << "Finished running primary alignment\n";
  alignment.primary.Summary(logger);

  logger.info() << "Running recursive alignments...\n";
  reached(Stage::kPrimary);
  alignment.recursive = RefineRecursively(std::move(level), first, second, options, logger);
  alignment.recursive.AssertValidity(first, second);
  logger.info() << "Finished running recursive alignment\n";
  alignment.recursive.Summary(logger);
  reached(Stage::kRecursive);

  logger.info() << "Assigning mismatches...\n";
  alignment.resolved = AssignMismatches(alignment.recursive, first, second, logger);
  logger.info() << "Finished assigning mismatches\n";
  alignment.resolved.Summary(logger);
  reached(Stage::kResolved);
  return alignment;
}

}  // namespace corvane
