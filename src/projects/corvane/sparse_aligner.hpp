// Turns the rare shared segments of one alignment task into a complete alignment: every
// pairing of occurrences becomes an anchor, the best co-linear chain of non-overlapping
// anchors is widened by exact matches and written as match runs separated by D-then-I gaps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "projects/corvane/cigar.hpp"
#include "projects/corvane/min_interval.hpp"
#include "tools/common/logging.hpp"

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

/// The chain chosen among a list of anchors: indices into that list, ascending, and its score.
struct AnchorChain {
  std::vector<int> indices;
  double max_score = 0;
};

/// Best-scoring chain over `anchors` sorted by operator<, where a link requires the earlier
/// anchor to end at or before the later one's start in both sequences. Quadratic time; the
/// reference that ChainAnchors is tested against.
/// Ties: among equal predecessors the last in order wins; among equal maximal chains the one
/// ending first. No anchors give an empty chain with score 0.
AnchorChain ChainAnchorsQuadratic(const std::vector<MinFreqInterval>& anchors);

/// The result of ChainAnchorsQuadratic, bit for bit (chain, ties and max_score, rounding of
/// the score sums included), in O(N log N) time and linear memory. Requires sorted anchors of
/// length at least 1. Each earlier chain whose score differs from the best but rounds to the
/// same sum costs an extra O(log N).
AnchorChain ChainAnchors(const std::vector<MinFreqInterval>& anchors);

class SparseAligner {
 public:
  explicit SparseAligner(logging::Logger& logger) : logger(logger) {}

  /// Aligns target `fst` with query `snd` through the anchors of `cols` (coordinates relative
  /// to the two texts, each an exact shared segment). The result, of M, I and D runs only,
  /// has been checked against both texts.
  Cigar Align(const MinIntervalCollections& cols, const std::string& fst, const std::string& snd);

 private:
  static std::vector<MinFreqInterval> Cols2Vec(const MinIntervalCollections& cols);
  std::vector<MinFreqInterval> GetAlignmentVec(const std::vector<MinFreqInterval>& vec);
  Cigar AlignmentVec2Cigar(std::vector<MinFreqInterval> vec, const std::string& fst,
                           const std::string& snd);

  logging::Logger& logger;
};

}  // namespace corvane
