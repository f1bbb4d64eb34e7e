#include "output/near_copy.hpp"

#include <algorithm>
#include <memory>

#include "common/verify.hpp"

// WFA2-lib's headers are not self-contained: utils/commons.h brings in the standard headers
// the others use, so it must come first. The C headers carry no linkage block of their own.
extern "C" {
#include "utils/commons.h"
#include "wavefront/wavefront_align.h"
}

namespace corvane {

namespace {

struct AlignerDeleter {
  void operator()(wavefront_aligner_t* aligner) const { wavefront_aligner_delete(aligner); }
};
using AlignerPointer = std::unique_ptr<wavefront_aligner_t, AlignerDeleter>;

// An edit-distance aligner that computes the score only and gives up past `max_distance`,
// so that a pair which is no near copy costs about max_distance^2 steps, not length^2.
AlignerPointer EditDistanceAligner(int64_t length, int64_t max_distance) {
  wavefront_aligner_attr_t attributes = wavefront_aligner_attr_default;
  attributes.distance_metric = edit;
  attributes.alignment_scope = compute_score;
  attributes.memory_mode = wavefront_memory_high;
  if (length <= kExactNearCopyLength) {
    attributes.heuristic.strategy = wf_heuristic_none;
  } else {
    attributes.heuristic.strategy = wf_heuristic_wfadaptive;
    attributes.heuristic.min_wavefront_length = 10;
    attributes.heuristic.max_distance_threshold = 50;
    attributes.heuristic.steps_between_cutoffs = 1;
  }
  // The library gives up when its score reaches the limit, so the limit lies one above the
  // largest distance of interest.
  attributes.system.max_alignment_score = static_cast<int>(max_distance + 1);
  AlignerPointer aligner(wavefront_aligner_new(&attributes));
  VERIFY(aligner != nullptr);
  return aligner;
}

// The edit distance of `a` and `b` when it is at most `max_distance`, -1 otherwise. Past
// kExactNearCopyLength it is the distance of the alignment the heuristic finds, which may
// exceed the edit distance.
int64_t BoundedEditDistance(std::string_view a, std::string_view b, int64_t max_distance) {
  const int64_t length_difference =
      static_cast<int64_t>(std::max(a.size(), b.size()) - std::min(a.size(), b.size()));
  if (length_difference > max_distance) return -1;
  if (b.empty()) return static_cast<int64_t>(a.size());
  const AlignerPointer aligner =
      EditDistanceAligner(static_cast<int64_t>(std::max(a.size(), b.size())), max_distance);
  const int status = wavefront_align(aligner.get(), a.data(), static_cast<int>(a.size()), b.data(),
                                     static_cast<int>(b.size()));
  if (status != WF_STATUS_SUCCESSFUL) return -1;
  const int64_t distance = aligner->cigar->score;
  VERIFY(distance >= 0);
  return distance <= max_distance ? distance : -1;
}

}  // namespace

std::optional<int64_t> NearCopyDistance(std::string_view sequence, int64_t begin, int64_t length) {
  const int64_t size = static_cast<int64_t>(sequence.size());
  VERIFY(begin >= 0 && length >= 0 && begin + length <= size);
  if (length == 0) return std::nullopt;
  const std::string_view block = sequence.substr(begin, length);
  const int64_t before_begin = std::max<int64_t>(0, begin - length);
  const std::string_view before = sequence.substr(before_begin, begin - before_begin);
  const std::string_view after =
      sequence.substr(begin + length, std::min(length, size - begin - length));

  // identity >= kNearCopyIdentity exactly when 10 d <= length.
  int64_t allowed = length / 10;
  static_assert(kNearCopyIdentity == 0.9, "the bound on the distance assumes 90% identity");
  int64_t best = -1;
  for (const std::string_view neighbour : {before, after}) {
    const int64_t distance = BoundedEditDistance(block, neighbour, allowed);
    if (distance < 0) continue;
    best = distance;
    // Only a strictly closer second neighbour changes the answer.
    allowed = distance - 1;
    if (allowed < 0) break;
  }
  if (best < 0) return std::nullopt;
  return best;
}

}  // namespace corvane
