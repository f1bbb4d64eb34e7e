// The peak resident memory of one run of Align, estimated from the two lengths and the
// options before any index is built, so that a run too large for the machine stops at once
// instead of after its longest stage.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pipeline/pipeline.hpp"

namespace corvane {

/// A run's estimated peak resident memory in bytes, by the stages that compete for it.
struct MemoryEstimate {
  /// Held for the whole run: the program and its libraries, both sequences, and the per-class
  /// reports' formatting blocks when they are written.
  uint64_t base = 0;
  /// The primary task: joined text, suffix and LCP arrays, the finder's per-class records
  /// and the repeat anchors taken from the same arrays, then the records' segments.
  uint64_t index = 0;
  /// The rare-segment pipeline's chaining of its primary task once the index is released:
  /// the kept records, the segments, their anchors with the chaining's tables, and the
  /// repeat anchors waiting for the chained alignment (on several threads, its chaining too).
  uint64_t primary_chaining = 0;
  /// The per-class records kept for the reports, held through every later stage.
  uint64_t kept_records = 0;
  /// The chained alignment: the repeat anchors with the chaining's scores.
  uint64_t chaining = 0;
  /// The polishing: the alignment's runs and one window's work space per thread.
  uint64_t polishing = 0;
  /// base + max(index, primary_chaining, kept_records + max(chaining, polishing)): the
  /// estimate.
  uint64_t peak = 0;
};

/// The estimated peak resident memory of Align(first, second, options) for sequences of
/// `first_length` and `second_length` characters of which `unrepeated_fraction` is not
/// repeated within its sequence (SharedKmers::UnrepeatedFraction; 1, the default, assumes
/// the most anchors of the rarest class). For the benchmark's centromere-like pairs it lies
/// between 1 and 1.5 times the measured peak from 100 kb to 100 Mb, with or without the
/// per-class records (one thread); with more threads, or with force_highfreq_search (every
/// class the occurrence bound allows is counted), it is a looser upper bound. Not counted:
/// the recursion's blocks, indexed one per thread, whose indices together stay below the
/// primary task's in any alignment that has anchors.
MemoryEstimate EstimateMemory(size_t first_length, size_t second_length,
                              const AlignOptions& options, double unrepeated_fraction = 1.0);

}  // namespace corvane
