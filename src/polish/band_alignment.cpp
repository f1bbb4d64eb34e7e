#include "polish/band_alignment.hpp"

#include <algorithm>
#include <limits>

#include "common/verify.hpp"

namespace corvane {

namespace {

using Score = int32_t;
constexpr Score kUnreachable = std::numeric_limits<Score>::max() / 4;

// What a cell's traceback records: where the best score H came from, and for each gap state
// whether it extended a gap or opened one (from H), or, for the long-gap states, jumped in
// from another band.
enum : uint16_t {
  kFromDiagonal = 0,
  kFromInsertion1 = 1,
  kFromInsertion2 = 2,
  kFromDeletion1 = 3,
  kFromDeletion2 = 4,
  kOriginMask = 7,
  kInsertion1Extends = 1 << 3,
  kInsertion2Extends = 1 << 4,
  kInsertion2Jumps = 1 << 5,
  kDeletion1Extends = 1 << 6,
  kDeletion2Extends = 1 << 7,
  kDeletion2Jumps = 1 << 8,
};

// The scores of one row of one band, indexed by diagonal - band.lo.
struct BandRow {
  std::vector<Score> best, insertion1, insertion2, deletion1, deletion2;
  explicit BandRow(size_t width)
      : best(width, kUnreachable),
        insertion1(width, kUnreachable),
        insertion2(width, kUnreachable),
        deletion1(width, kUnreachable),
        deletion2(width, kUnreachable) {}
  void Reset() {
    for (std::vector<Score>* v : {&best, &insertion1, &insertion2, &deletion1, &deletion2}) {
      std::fill(v->begin(), v->end(), kUnreachable);
    }
  }
};

// The index of the band of `bands` (disjoint, in increasing order) holding diagonal d, or
// -1 when none does.
int64_t BandHolding(const std::vector<DiagonalBand>& bands, int64_t d) {
  const auto after = std::upper_bound(bands.begin(), bands.end(), d,
                                      [](int64_t v, const DiagonalBand& b) { return v < b.lo; });
  if (after == bands.begin() || d > (after - 1)->hi) return -1;
  return static_cast<int64_t>(after - bands.begin()) - 1;
}

}  // namespace

std::vector<DiagonalBand> BandsAround(std::vector<int64_t> visited, int64_t half_width) {
  std::sort(visited.begin(), visited.end());
  std::vector<DiagonalBand> bands;
  for (const int64_t d : visited) {
    if (!bands.empty() && d - half_width <= bands.back().hi + 1) {
      bands.back().hi = std::max(bands.back().hi, d + half_width);
    } else {
      bands.push_back({d - half_width, d + half_width});
    }
  }
  return bands;
}

std::vector<std::vector<bool>> JumpsAlong(const std::vector<DiagonalBand>& bands,
                                          const std::vector<int64_t>& path) {
  std::vector<std::vector<bool>> jumps(bands.size(), std::vector<bool>(bands.size(), false));
  for (size_t k = 1; k < path.size(); ++k) {
    const int64_t from = BandHolding(bands, path[k - 1]);
    const int64_t to = BandHolding(bands, path[k]);
    VERIFY(from >= 0 && to >= 0);
    if (from != to) jumps[from][to] = true;
  }
  return jumps;
}

Cigar AlignInBands(std::string_view first, std::string_view second,
                   const std::vector<DiagonalBand>& bands, const Scoring& scoring,
                   int64_t max_cells, const std::vector<std::vector<bool>>* jumps) {
  const auto mismatch = static_cast<Score>(scoring.mismatch);
  const auto open1_cost = static_cast<Score>(scoring.gap_open1);
  const auto extend1_cost = static_cast<Score>(scoring.gap_extend1);
  const auto open2_cost = static_cast<Score>(scoring.gap_open2);
  const auto extend2_cost = static_cast<Score>(scoring.gap_extend2);
  VERIFY(mismatch >= 0 && open1_cost >= 0 && extend1_cost > 0 && open2_cost >= 0 &&
         extend2_cost > 0);
  const auto n = static_cast<int64_t>(first.size());
  const auto m = static_cast<int64_t>(second.size());
  const size_t band_count = bands.size();
  int64_t total_width = 0;
  std::vector<int64_t> offset(band_count);  // each band's first cell within a row
  for (size_t b = 0; b < band_count; ++b) {
    VERIFY(bands[b].lo <= bands[b].hi);
    VERIFY(b == 0 || bands[b].lo > bands[b - 1].hi + 1);
    offset[b] = total_width;
    total_width += bands[b].hi - bands[b].lo + 1;
  }
  const auto band_of = [&](int64_t d) { return BandHolding(bands, d); };
  VERIFY(band_of(0) >= 0 && band_of(m - n) >= 0);
  if ((n + 1) * total_width > max_cells) return {};
  VERIFY(jumps == nullptr || jumps->size() == band_count);
  const auto may_jump = [&](size_t from, size_t to) {
    return jumps == nullptr || (*jumps)[from][to];
  };

  std::vector<uint16_t> trace(static_cast<size_t>((n + 1) * total_width), 0);
  // Where each row's long insertion into a band jumped from (a column j), per band.
  std::vector<int64_t> insertion_source(static_cast<size_t>((n + 1) * band_count), -1);
  // Per band and column j: the least H(i, j) - gap_extend2 * i over the band's cells of that
  // column, and the row i holding it; the source of long deletions into the bands below.
  std::vector<Score> column_best(band_count * static_cast<size_t>(m + 1), kUnreachable);
  std::vector<int32_t> column_row(band_count * static_cast<size_t>(m + 1), -1);

  std::vector<BandRow> previous, current;
  for (const DiagonalBand& band : bands) {
    previous.emplace_back(static_cast<size_t>(band.hi - band.lo + 1));
    current.emplace_back(static_cast<size_t>(band.hi - band.lo + 1));
  }

  // Per band, the least H(i, j) - gap_extend2 * j over its cells of the current row, and the
  // column holding it: the sources of long insertions into the bands above.
  std::vector<Score> row_best(band_count);
  std::vector<int64_t> row_best_column(band_count);
  for (int64_t i = 0; i <= n; ++i) {
    std::fill(row_best.begin(), row_best.end(), kUnreachable);
    std::fill(row_best_column.begin(), row_best_column.end(), -1);
    for (size_t b = 0; b < band_count; ++b) {
      BandRow& row = current[b];
      row.Reset();
      const BandRow& above = previous[b];
      const int64_t lo = bands[b].lo;
      const auto width = static_cast<int64_t>(row.best.size());
      // Long insertions jumping in from a band below, at this row (the first of the least).
      Score jump_source = kUnreachable;
      for (size_t s = 0; s < b; ++s) {
        if (row_best[s] < jump_source && may_jump(s, b)) {
          jump_source = row_best[s];
          insertion_source[static_cast<size_t>(i) * band_count + b] = row_best_column[s];
        }
      }
      const Score jump_in = jump_source == kUnreachable ? kUnreachable : jump_source + open2_cost;
      // The band's cells of this row that lie in the matrix: 0 <= j = i + lo + k <= m.
      const int64_t k_begin = std::max<int64_t>(0, -(i + lo));
      const int64_t k_end = std::min(width, m - (i + lo) + 1);
      Score* const best_of = row.best.data();
      Score* const insertion1 = row.insertion1.data();
      Score* const insertion2 = row.insertion2.data();
      Score* const deletion1 = row.deletion1.data();
      Score* const deletion2 = row.deletion2.data();
      const Score* const best_above = above.best.data();
      const Score* const deletion1_above = above.deletion1.data();
      const Score* const deletion2_above = above.deletion2.data();
      uint16_t* const cells = trace.data() + i * total_width + offset[b];
      Score* const columns_here = column_best.data() + b * static_cast<size_t>(m + 1);
      int32_t* const column_rows = column_row.data() + b * static_cast<size_t>(m + 1);
      const char letter = i > 0 ? first[i - 1] : 0;
      for (int64_t k = k_begin; k < k_end; ++k) {
        const int64_t j = i + lo + k;
        uint16_t bits = 0;
        // The origin costs nothing; every other cell is reached through a move.
        Score best = i == 0 && j == 0 ? 0 : kUnreachable;
        uint16_t origin = kFromDiagonal;
        if (i > 0 && j > 0 && best_above[k] != kUnreachable) {
          best = best_above[k] + (letter == second[j - 1] ? 0 : mismatch);
        }
        // Insertions: from the cell to the left (j - 1) in this row.
        Score ins1 = kUnreachable;
        Score ins2 = kUnreachable;
        if (k > k_begin) {
          const Score left = best_of[k - 1];
          const Score open1 = left + open1_cost + extend1_cost;
          const Score extend1 = insertion1[k - 1] + extend1_cost;
          ins1 = std::min(open1, extend1);
          if (extend1 < open1) bits |= kInsertion1Extends;
          const Score open2 = left + open2_cost + extend2_cost;
          const Score extend2 = insertion2[k - 1] + extend2_cost;
          ins2 = std::min(open2, extend2);
          if (extend2 < open2) bits |= kInsertion2Extends;
        }
        if (jump_in != kUnreachable && jump_in + extend2_cost * static_cast<Score>(j) < ins2) {
          ins2 = jump_in + extend2_cost * static_cast<Score>(j);
          bits = static_cast<uint16_t>((bits & ~kInsertion2Extends) | kInsertion2Jumps);
        }
        // Deletions: from the cell above (i - 1, j), which is diagonal d + 1.
        Score del1 = kUnreachable;
        Score del2 = kUnreachable;
        if (i > 0 && k + 1 < width) {
          const Score up = best_above[k + 1];
          const Score open1 = up + open1_cost + extend1_cost;
          const Score extend1 = deletion1_above[k + 1] + extend1_cost;
          del1 = std::min(open1, extend1);
          if (extend1 < open1) bits |= kDeletion1Extends;
          const Score open2 = up + open2_cost + extend2_cost;
          const Score extend2 = deletion2_above[k + 1] + extend2_cost;
          del2 = std::min(open2, extend2);
          if (extend2 < open2) bits |= kDeletion2Extends;
        }
        for (size_t s = b + 1; s < band_count; ++s) {
          const Score source = column_best[s * static_cast<size_t>(m + 1) + j];
          if (source == kUnreachable || !may_jump(s, b)) continue;
          const Score jumped = source + open2_cost + extend2_cost * static_cast<Score>(i);
          if (jumped < del2) {
            del2 = jumped;
            bits = static_cast<uint16_t>((bits & ~kDeletion2Extends) | kDeletion2Jumps);
          }
        }
        insertion1[k] = ins1;
        insertion2[k] = ins2;
        deletion1[k] = del1;
        deletion2[k] = del2;
        if (ins1 < best) {
          best = ins1;
          origin = kFromInsertion1;
        }
        if (ins2 < best) {
          best = ins2;
          origin = kFromInsertion2;
        }
        if (del1 < best) {
          best = del1;
          origin = kFromDeletion1;
        }
        if (del2 < best) {
          best = del2;
          origin = kFromDeletion2;
        }
        best_of[k] = best;
        cells[k] = static_cast<uint16_t>(bits | origin);
        if (best == kUnreachable) continue;
        if (best - extend2_cost * static_cast<Score>(j) < row_best[b]) {
          row_best[b] = best - extend2_cost * static_cast<Score>(j);
          row_best_column[b] = j;
        }
        if (best - extend2_cost * static_cast<Score>(i) < columns_here[j]) {
          columns_here[j] = best - extend2_cost * static_cast<Score>(i);
          column_rows[j] = static_cast<int32_t>(i);
        }
      }
    }
    std::swap(previous, current);
  }

  // Traceback from (n, m), in H.
  const int64_t end_band = band_of(m - n);
  if (previous[end_band].best[m - n - bands[end_band].lo] == kUnreachable) return {};
  std::vector<CigarMode> columns;
  columns.reserve(static_cast<size_t>(std::max(n, m)));
  enum class State { kBest, kInsertion1, kInsertion2, kDeletion1, kDeletion2 };
  State state = State::kBest;
  int64_t i = n;
  int64_t j = m;
  while (i > 0 || j > 0) {
    const int64_t b = band_of(j - i);
    VERIFY(b >= 0);
    const uint16_t cell =
        trace[static_cast<size_t>(i * total_width + offset[b] + (j - i) - bands[b].lo)];
    switch (state) {
      case State::kBest:
        switch (cell & kOriginMask) {
          case kFromDiagonal:
            VERIFY(i > 0 && j > 0);
            columns.push_back(first[i - 1] == second[j - 1] ? CigarMode::M : CigarMode::X);
            --i;
            --j;
            break;
          case kFromInsertion1:
            state = State::kInsertion1;
            break;
          case kFromInsertion2:
            state = State::kInsertion2;
            break;
          case kFromDeletion1:
            state = State::kDeletion1;
            break;
          default:
            state = State::kDeletion2;
        }
        break;
      case State::kInsertion1:
        columns.push_back(CigarMode::I);
        state = (cell & kInsertion1Extends) != 0 ? State::kInsertion1 : State::kBest;
        --j;
        break;
      case State::kInsertion2:
        if ((cell & kInsertion2Jumps) != 0) {
          const int64_t source = insertion_source[static_cast<size_t>(i) * band_count + b];
          VERIFY(source >= 0 && source < j);
          columns.insert(columns.end(), static_cast<size_t>(j - source), CigarMode::I);
          j = source;
          state = State::kBest;
        } else {
          columns.push_back(CigarMode::I);
          state = (cell & kInsertion2Extends) != 0 ? State::kInsertion2 : State::kBest;
          --j;
        }
        break;
      case State::kDeletion1:
        columns.push_back(CigarMode::D);
        state = (cell & kDeletion1Extends) != 0 ? State::kDeletion1 : State::kBest;
        --i;
        break;
      case State::kDeletion2:
        if ((cell & kDeletion2Jumps) != 0) {
          // The band above whose column minimum the forward pass took (the first of the least).
          Score least = kUnreachable;
          int64_t source = -1;
          for (size_t s = static_cast<size_t>(b) + 1; s < band_count; ++s) {
            const size_t at = s * static_cast<size_t>(m + 1) + static_cast<size_t>(j);
            if (column_best[at] < least && may_jump(s, static_cast<size_t>(b))) {
              least = column_best[at];
              source = column_row[at];
            }
          }
          VERIFY(source >= 0 && source < i);
          columns.insert(columns.end(), static_cast<size_t>(i - source), CigarMode::D);
          i = source;
          state = State::kBest;
        } else {
          columns.push_back(CigarMode::D);
          state = (cell & kDeletion2Extends) != 0 ? State::kDeletion2 : State::kBest;
          --i;
        }
        break;
    }
  }
  Cigar alignment;
  for (auto column = columns.rbegin(); column != columns.rend(); ++column) {
    alignment.extend(1, *column);
  }
  return alignment;
}

}  // namespace corvane
