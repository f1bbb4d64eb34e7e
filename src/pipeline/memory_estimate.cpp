#include "pipeline/memory_estimate.hpp"

#include <algorithm>

namespace corvane {

namespace {

// The figures below are bytes, per character of the joined text first$second# unless named
// otherwise, measured with /usr/bin/time on the benchmark's centromere-like pairs of 100 kb
// to 100 Mb (bench/results/scaling.md).

// The program and its libraries, and the small tables a run keeps beside its sequences.
constexpr uint64_t kProgram = uint64_t{6} << 20;
// Each sequence as read, one byte per base, for the whole run.
constexpr uint64_t kPerBase = 1;
// The joined text (1) with its 32-bit suffix array (4) and LCP array (4).
constexpr uint64_t kIndex = 9;
// The finder's record of one frequency class: class and length (4 + 4) per character.
constexpr uint64_t kRecord = 8;
// The segments of one class, collected from its record once the index is released: the start
// ending at each position (4), and the surviving occurrences (8 each, at most one per four
// characters; about one per hundred characters of a centromeric array).
constexpr uint64_t kSegmentCollection = 6;
// The repeat anchors, 20 bytes each, with the growth of their array: up to one anchor per
// four characters (0.08 was the most measured, at 30 Mb).
constexpr uint64_t kRepeatAnchors = 5;
// The chaining: every repeat anchor (20) with its tables (46: weight, score, predecessor,
// ends, diagonal, window, band, block best; 22: its block ordered by diagonal) and on
// several threads its early link and state (25), at up to 0.08 anchors per character, and
// the diagonal bands (80 bytes per 32 diagonals, 2.5 per character).
constexpr uint64_t kChaining = 12;
// The rarest class's anchors, per character of sequence not repeated within itself: on
// identical pairs 0.30, on unique ones with 1% substitutions 0.27, none where every segment
// recurs. Each anchor holds its segment (an entry of 16 bytes and two starts), itself (20)
// and the chaining's tables (two orders with their ends and the words they were sorted as,
// the ranks, the tree of scores, the scores and links: 72).
constexpr double kRareAnchorsPerUnrepeated = 0.3;
constexpr uint64_t kPerRareAnchor = 24 + 20 + 72;
// The polishing's runs of the alignment and its result, per base of both sequences.
constexpr uint64_t kPolishRunsPerBase = 1;
// One polishing window's work space on each thread. The longest windows, and with them the
// largest work space (WFA2-lib's wavefronts, a banded alignment's traceback), grow with the
// pair: 24 bytes per base of the longer sequence, at least 5 MiB and at most 64 MiB. On the
// scaling series at f4230c4 the polishing raised the peak by 1 MB at 100 kb, 2 MB at 300 kb
// and 3 MB at 1 Mb on one thread, the heap the earlier stages left covering the rest, and at
// 1 Mb by about 3 MB for every further thread.
constexpr uint64_t kWindowPerBase = 24;
constexpr uint64_t kWindowMin = uint64_t{5} << 20;
constexpr uint64_t kWindowMax = uint64_t{64} << 20;
// The per-class reports are formatted in blocks of 65,536 rows of at most 24 characters, one
// block per thread: 1.5 MiB each, which the heap keeps for the rest of the run.
constexpr uint64_t kReportBlock = uint64_t{24} << 16;

// The frequency classes whose records can receive entries. The finder stops at the first
// total frequency that yields a segment, which for two sequences sharing any substring that
// occurs once in each is the class (1, 1); with force_highfreq_search every class (f, s),
// |f - s| <= 1, up to the bound may be filled.
uint64_t FilledClasses(size_t first_length, const AlignOptions& options) {
  if (options.max_count < 1 || first_length == 0) return 0;
  if (!options.force_highfreq_search) return 1;
  // Total frequencies w = 2 .. 2 * min(first_length, max_count): one class when w is even,
  // two when it is odd.
  const uint64_t max_width =
      2 * std::min<uint64_t>(first_length, static_cast<uint64_t>(options.max_count));
  return (max_width - 1) + (max_width - 1) / 2;
}

}  // namespace

MemoryEstimate EstimateMemory(size_t first_length, size_t second_length,
                              const AlignOptions& options, double unrepeated_fraction) {
  const uint64_t bases = uint64_t{first_length} + second_length;
  const uint64_t joined = bases + 2;
  const uint64_t classes = FilledClasses(first_length, options);
  const bool chained = options.chained.enabled;
  const uint64_t threads = static_cast<uint64_t>(std::max(options.threads, 1));

  MemoryEstimate estimate;
  estimate.base = kProgram + kPerBase * bases;
  if (options.keep_class_records) estimate.base += kReportBlock * threads;
  const uint64_t records = kRecord * classes * joined;
  const uint64_t anchors = chained ? kRepeatAnchors * joined : 0;
  // The records and anchors are made while the index is held; the segments are collected
  // after it is released, one class per thread.
  const uint64_t with_index = kIndex * joined + records + anchors;
  const uint64_t collecting =
      records + anchors + kSegmentCollection * std::min(threads, classes) * joined;
  estimate.index = std::max(with_index, collecting);
  if (options.keep_class_records) estimate.kept_records = records;
  if (chained) estimate.chaining = kChaining * joined;
  const double rare_anchors = kRareAnchorsPerUnrepeated *
                              std::clamp(unrepeated_fraction, 0.0, 1.0) *
                              static_cast<double>(joined);
  estimate.primary_chaining =
      estimate.kept_records + anchors + static_cast<uint64_t>(rare_anchors * kPerRareAnchor);
  // On several threads the repeat anchors are chained meanwhile.
  if (threads > 1) estimate.primary_chaining += estimate.chaining;
  if (chained && options.polish) {
    const uint64_t longer = std::max(first_length, second_length);
    const uint64_t window = std::clamp(kWindowPerBase * longer, kWindowMin, kWindowMax);
    estimate.polishing = kPolishRunsPerBase * bases + threads * window;
  }
  estimate.peak =
      estimate.base +
      std::max({estimate.index, estimate.primary_chaining,
                estimate.kept_records + std::max(estimate.chaining, estimate.polishing)});
  return estimate;
}

}  // namespace corvane
