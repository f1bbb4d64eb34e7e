/*
 * Flattens the segment collections into one list of position pairs, each carrying its segment's
 * length and its collection's frequencies, then sorts it.
 */
#include "anchors/anchor.hpp"

#include <algorithm>
#include <tuple>

namespace corvane {

bool operator<(const MinFreqInterval& lhs, const MinFreqInterval& rhs) {
  if (lhs.fst_coord != rhs.fst_coord) return lhs.fst_coord < rhs.fst_coord;
  return lhs.snd_coord < rhs.snd_coord;
}

std::vector<MinFreqInterval> AnchorsOf(const MinIntervalCollections& cols) {
  std::vector<MinFreqInterval> anchors;
  for (const MinIntervalCollection& col : cols) {
    for (const MinIntervalRef interval : col) {
      for (const int fst_coord : interval.GetFstCoords()) {
        // A segment with 2 and 3 starts gives 6 anchors; one without starts in either sequence
        // gives none.
        for (const int snd_coord : interval.GetSndCoords()) {
          anchors.emplace_back(interval.GetLen(), col.GetFstFreq(), col.GetSndFreq(), fst_coord,
                               snd_coord);
        }
      }
    }
  }
  const auto key = [](const MinFreqInterval& a) {
    return std::tie(a.fst_coord, a.snd_coord, a.len, a.fst_freq, a.snd_freq);
  };
  // operator< would leave anchors at equal positions tied, and std::sort may put ties in any
  // order, so all five fields are compared.
  std::sort(anchors.begin(), anchors.end(),
            [&key](const MinFreqInterval& a, const MinFreqInterval& b) { return key(a) < key(b); });
  return anchors;
}

}  // namespace corvane
