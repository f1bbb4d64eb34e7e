#include "projects/corvane/sparse_aligner.hpp"

#include <algorithm>
#include <utility>

namespace corvane {

namespace {

// `earlier` ends at or before the start of `later` in both sequences: touching is allowed,
// overlap is not.
bool CanPrecede(const MinFreqInterval& earlier, const MinFreqInterval& later) {
  return later.fst_coord >= earlier.fst_coord + earlier.len &&
         later.snd_coord >= earlier.snd_coord + earlier.len;
}

// Follows the back links from `last` to a chain start; returns the chain in ascending order.
std::vector<int> TraceBack(const std::vector<int>& backtracks, int last) {
  std::vector<int> chain;
  for (int idx = last; idx != -1; idx = backtracks[idx]) chain.push_back(idx);
  std::reverse(chain.begin(), chain.end());
  return chain;
}

// Start of the exact match that ends in the anchor on its diagonal, reaching back no further
// than the borders (the end of the previous match run). The conditions are tested in this
// order so that nothing before a border is read.
std::pair<int, int> WidenLeft(const MinFreqInterval& anchor, int left_border_fst,
                              int left_border_snd, const std::string& fst, const std::string& snd) {
  int left_fst = anchor.fst_coord;
  int left_snd = anchor.snd_coord;
  while (left_fst >= left_border_fst && left_snd >= left_border_snd &&
         fst[left_fst] == snd[left_snd]) {
    --left_fst;
    --left_snd;
  }
  return {left_fst + 1, left_snd + 1};
}

// End (exclusive) of the exact match along the anchor's diagonal, stopping at the borders.
std::pair<int, int> WidenRight(const MinFreqInterval& anchor, int right_border_fst,
                               int right_border_snd, const std::string& fst,
                               const std::string& snd) {
  int right_fst = anchor.fst_coord + anchor.len;
  int right_snd = anchor.snd_coord + anchor.len;
  while (right_fst < right_border_fst && right_snd < right_border_snd &&
         fst[right_fst] == snd[right_snd]) {
    ++right_fst;
    ++right_snd;
  }
  return {right_fst, right_snd};
}

}  // namespace

bool operator<(const MinFreqInterval& lhs, const MinFreqInterval& rhs) {
  if (lhs.fst_coord != rhs.fst_coord) return lhs.fst_coord < rhs.fst_coord;
  return lhs.snd_coord < rhs.snd_coord;
}

AnchorChain ChainAnchorsQuadratic(const std::vector<MinFreqInterval>& anchors) {
  if (anchors.empty()) return {};
  const int size = static_cast<int>(anchors.size());
  // scores[i]: best chain ending at anchor i; backtracks[i]: its predecessor, or -1.
  std::vector<double> scores(size);
  std::vector<int> backtracks(size, -1);
  scores[0] = anchors[0].Score();
  double max_score = scores[0];
  int argmax_score = 0;
  for (int i = 1; i < size; ++i) {
    const double own_score = anchors[i].Score();
    double score = own_score;
    int backtrack = -1;
    // Scanning downwards with a strict comparison keeps the last of equal predecessors.
    for (int j = i - 1; j >= 0; --j) {
      if (!CanPrecede(anchors[j], anchors[i])) continue;
      const double new_score = own_score + scores[j];
      if (new_score > score) {
        score = new_score;
        backtrack = j;
      }
    }
    scores[i] = score;
    backtracks[i] = backtrack;
    if (score > max_score) {
      max_score = score;
      argmax_score = i;
    }
  }
  return {TraceBack(backtracks, argmax_score), max_score};
}

Cigar SparseAligner::Align(const MinIntervalCollections& cols, const std::string& fst,
                           const std::string& snd) {
  const std::vector<MinFreqInterval> vec = Cols2Vec(cols);
  logger.trace() << "Running quadratic on " << vec.size() << "...\n";
  const std::vector<MinFreqInterval> alignment_vec = GetAlignmentVec(vec);
  logger.trace() << "Chained " << alignment_vec.size() << " anchors, widening...\n";
  return AlignmentVec2Cigar(alignment_vec, fst, snd);
}

std::vector<MinFreqInterval> SparseAligner::Cols2Vec(const MinIntervalCollections& cols) {
  std::vector<MinFreqInterval> vec;
  for (const MinIntervalCollection& col : cols) {
    for (auto entry = col.cbegin(); entry != col.cend(); ++entry) {
      const MinInterval& interval = entry->second;
      for (const int fst_coord : interval.GetFstCoords()) {
        for (const int snd_coord : interval.GetSndCoords()) {
          vec.emplace_back(interval.GetLen(), col.GetFstFreq(), col.GetSndFreq(), fst_coord,
                           snd_coord);
        }
      }
    }
  }
  std::sort(vec.begin(), vec.end());
  return vec;
}

std::vector<MinFreqInterval> SparseAligner::GetAlignmentVec(
    const std::vector<MinFreqInterval>& vec) {
  if (vec.empty()) return {};
  const AnchorChain chain = ChainAnchorsQuadratic(vec);
  std::vector<MinFreqInterval> alignment_vec;
  alignment_vec.reserve(chain.indices.size());
  for (const int idx : chain.indices) alignment_vec.push_back(vec[idx]);
  logger.debug() << "Max score " << chain.max_score << "; Alignment vector " << alignment_vec.size()
                 << "\n";
  return alignment_vec;
}

Cigar SparseAligner::AlignmentVec2Cigar(std::vector<MinFreqInterval> vec, const std::string& fst,
                                        const std::string& snd) {
  const int fst_size = static_cast<int>(fst.size());
  const int snd_size = static_cast<int>(snd.size());
  const size_t n = vec.size();
  vec.emplace_back(0, 0, 0, fst_size, snd_size);  // end marker: the right border of the last
  Cigar cigar;
  int left_border_fst = 0;
  int left_border_snd = 0;
  for (size_t i = 0; i < n; ++i) {
    const MinFreqInterval& cur = vec[i];
    const MinFreqInterval& next = vec[i + 1];
    const auto [left_fst, left_snd] = WidenLeft(cur, left_border_fst, left_border_snd, fst, snd);
    const auto [right_fst, right_snd] = WidenRight(cur, next.fst_coord, next.snd_coord, fst, snd);
    cigar.extend(left_fst - left_border_fst, CigarMode::D);
    cigar.extend(left_snd - left_border_snd, CigarMode::I);
    cigar.extend(right_fst - left_fst, CigarMode::M);
    left_border_fst = right_fst;
    left_border_snd = right_snd;
  }
  cigar.extend(fst_size - left_border_fst, CigarMode::D);
  cigar.extend(snd_size - left_border_snd, CigarMode::I);
  cigar.AssertValidity(fst, snd);
  return cigar;
}

}  // namespace corvane
