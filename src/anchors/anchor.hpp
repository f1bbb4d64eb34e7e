// Anchors, the contract between the rare-segment finder and the chainer: one occurrence in
// each sequence of a shared segment, with how often the segment occurs in each. The list
// made from the finder's segments is sorted and free of the finder's containers.
#pragma once

#include <cstdint>
#include <vector>

#include "anchors/min_interval.hpp"

namespace corvane {

/// One anchor: an occurrence in each sequence of a shared segment of `len` characters that
/// occurs `fst_freq` times in the first sequence and `snd_freq` times in the second.
struct MinFreqInterval {
  MinFreqInterval(int len, int fst_freq, int snd_freq, int fst_coord, int snd_coord)
      : len(len),
        fst_freq(fst_freq),
        snd_freq(snd_freq),
        fst_coord(fst_coord),
        snd_coord(snd_coord) {}

  /// len / (fst_freq * snd_freq): long segments rare in both sequences weigh most.
  double Score() const {
    return static_cast<double>(len) / static_cast<double>(fst_freq * snd_freq);
  }

  int32_t len;
  int32_t fst_freq;
  int32_t snd_freq;
  int32_t fst_coord;
  int32_t snd_coord;
};

/// Ascending fst_coord, then ascending snd_coord; length and frequencies take no part.
bool operator<(const MinFreqInterval& lhs, const MinFreqInterval& rhs);

/// Every pairing of a start in the first sequence with a start in the second of every
/// segment of `cols`, sorted by operator< and, among equal positions, by length and then
/// frequencies, so that the order never depends on the order of the segments.
std::vector<MinFreqInterval> AnchorsOf(const MinIntervalCollections& cols);

}  // namespace corvane
