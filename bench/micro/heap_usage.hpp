// Live and peak heap bytes of the benchmark process, counted by the replaced global
// operator new and delete, so that a benchmark can report the peak of its own region.
#pragma once

#include <cstdint>

namespace bench {

/// Bytes currently allocated through operator new.
int64_t LiveHeapBytes();
/// The largest LiveHeapBytes() since the last ResetHeapPeak().
int64_t PeakHeapBytes();
/// Starts a new peak at the current live amount.
void ResetHeapPeak();

}  // namespace bench
