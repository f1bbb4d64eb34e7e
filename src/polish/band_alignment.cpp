#include "polish/band_alignment.hpp"

#include <algorithm>
#include <limits>

#include "common/verify.hpp"

// The row passes below run in vector lanes, on processors with AVX2 in twice as many: GCC
// builds both instances and the loader picks one, the same integer results either way.
#if defined(__GNUC__) && !defined(__clang__)
#define CORVANE_AVX2_CLONE [[gnu::target_clones("avx2", "default")]]
#else
#define CORVANE_AVX2_CLONE
#endif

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

// The scores of one row of one band that the next row reads, indexed by diagonal - band.lo
// (the insertion states are read only along the row itself).
struct BandRow {
  std::vector<Score> best, deletion1, deletion2;
  explicit BandRow(size_t width)
      : best(width, kUnreachable), deletion1(width, kUnreachable), deletion2(width, kUnreachable) {}
  // Makes every cell but those of [begin, end) unreachable.
  void ResetOutside(int64_t begin, int64_t end) {
    for (std::vector<Score>* v : {&best, &deletion1, &deletion2}) {
      std::fill(v->begin(), v->begin() + begin, kUnreachable);
      std::fill(v->begin() + end, v->end(), kUnreachable);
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

// Each cell's best of its diagonal move, insertions and deletions (`from_above` holding the
// least of the diagonal move and the deletions), and its trace: `bits` and the move taken, the
// first of the diagonal move, the insertions and the deletions on a tie. Without branches, so
// that the loop runs in vector lanes; it stands apart because, inlined among the row's other
// passes, it is not vectorised.
[[gnu::noinline]] CORVANE_AVX2_CLONE void RecordBest(
    int64_t k_begin, int64_t k_end, const Score* __restrict diagonal,
    const Score* __restrict insertion1, const Score* __restrict insertion2,
    const Score* __restrict deletion1, const Score* __restrict from_above,
    const uint16_t* __restrict bits, Score* __restrict best_of, uint16_t* __restrict cells) {
  for (int64_t k = k_begin; k < k_end; ++k) {
    const Score ins1 = insertion1[k];
    const Score ins2 = insertion2[k];
    const Score best = std::min(std::min(ins1, ins2), from_above[k]);
    const Score origin = static_cast<Score>(diagonal[k] != best) *
                         (1 + static_cast<Score>(ins1 != best) *
                                  (1 + static_cast<Score>(ins2 != best) *
                                           (1 + static_cast<Score>(deletion1[k] != best))));
    static_assert(kFromDiagonal == 0 && kFromInsertion1 == 1 && kFromInsertion2 == 2 &&
                  kFromDeletion1 == 3 && kFromDeletion2 == 4);
    best_of[k] = best;
    cells[k] = static_cast<uint16_t>(bits[k] | origin);
  }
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

namespace {

// AlignInBands, with the long deletions into a band read from one column minimum over every
// band (kOneMinimum) or from each band above in turn (see below): two instances, so that
// neither carries the other's tests in its inner loops.
template <bool kOneMinimum>
CORVANE_AVX2_CLONE Cigar AlignInBandsWith(std::string_view first, std::string_view second,
                                          const std::vector<DiagonalBand>& bands,
                                          const Scoring& scoring, int64_t max_cells,
                                          const std::vector<std::vector<bool>>* jumps) {
  const auto mismatch = static_cast<Score>(scoring.mismatch);
  const auto open1_cost = static_cast<Score>(scoring.gap_open1);
  const auto extend1_cost = static_cast<Score>(scoring.gap_extend1);
  const auto open2_cost = static_cast<Score>(scoring.gap_open2);
  const auto extend2_cost = static_cast<Score>(scoring.gap_extend2);
  VERIFY(mismatch >= 0 && open1_cost > 0 && extend1_cost > 0 && open2_cost > 0 && extend2_cost > 0);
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
  // Per column j, the least of those minima over every band. A column's cells in the bands
  // above band b lie in rows before b's, and those in the bands below in rows after: when
  // row i of band b reads it, it holds the bands above and b's own rows before i. A long
  // deletion from b's own rows is no cheaper than the band's own deletions, so where it is
  // taken, it comes from a band above: without `jumps` this one minimum serves every band.
  std::vector<Score> column_best_any(kOneMinimum ? static_cast<size_t>(m + 1) : 0, kUnreachable);

  std::vector<BandRow> previous, current;
  for (const DiagonalBand& band : bands) {
    previous.emplace_back(static_cast<size_t>(band.hi - band.lo + 1));
    current.emplace_back(static_cast<size_t>(band.hi - band.lo + 1));
  }

  // Per band, the least H(i, j) - gap_extend2 * j over its cells of the current row, and the
  // column holding it: the sources of long insertions into the bands above.
  std::vector<Score> row_best(band_count);
  std::vector<int64_t> row_best_column(band_count);
  // One row of one band in three passes: what comes from the row above (the diagonal move
  // and the deletions) for every cell at once, then the insertions along the row, which
  // depend on the cell to the left, then the column minima for the long deletions below.
  size_t widest = 0;
  for (const DiagonalBand& band : bands)
    widest = std::max(widest, static_cast<size_t>(band.hi - band.lo + 1));
  std::vector<Score> diagonal_move(widest);
  std::vector<uint16_t> deletion_bits(widest);
  std::vector<Score> least_from_above(widest);  // min of the diagonal move and the deletions
  std::vector<Score> insertion1_row(widest), insertion2_row(widest);
  std::vector<Score> open1_row(widest), open2_row(widest);
  for (int64_t i = 0; i <= n; ++i) {
    std::fill(row_best.begin(), row_best.end(), kUnreachable);
    std::fill(row_best_column.begin(), row_best_column.end(), -1);
    for (size_t b = 0; b < band_count; ++b) {
      BandRow& row = current[b];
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
      // The cells outside the matrix stay unreachable; those inside are all written below.
      const int64_t inside_begin = std::min(k_begin, width);
      row.ResetOutside(inside_begin, std::clamp(k_end, inside_begin, width));
      if (k_begin >= k_end) continue;
      Score* __restrict const best_of = row.best.data();
      Score* __restrict const deletion1 = row.deletion1.data();
      Score* __restrict const deletion2 = row.deletion2.data();
      const Score* __restrict const best_above = above.best.data();
      const Score* __restrict const deletion1_above = above.deletion1.data();
      const Score* __restrict const deletion2_above = above.deletion2.data();
      Score* __restrict const diagonal = diagonal_move.data();
      uint16_t* __restrict const bits_of = deletion_bits.data();
      Score* __restrict const from_above = least_from_above.data();
      const int64_t j_of_k = i + lo;  // j = j_of_k + k

      // Pass 1: the diagonal move and the deletions, from the row above. Unreachable stays
      // exactly kUnreachable in `diagonal`, as in the scores a row keeps.
      if (i == 0) {
        std::fill(diagonal + k_begin, diagonal + k_end, kUnreachable);
        std::fill(bits_of + k_begin, bits_of + k_end, uint16_t{0});
        if (k_begin == -lo) diagonal[k_begin] = 0;  // the origin, j == 0
        std::fill(deletion1 + k_begin, deletion1 + k_end, kUnreachable);
        std::fill(deletion2 + k_begin, deletion2 + k_end, kUnreachable);
      } else {
        const char letter = first[i - 1];
        const int64_t k_diagonal = std::max<int64_t>(k_begin, 1 - j_of_k);  // cells with j > 0
        std::fill(diagonal + k_begin, diagonal + k_diagonal, kUnreachable);
        for (int64_t k = k_diagonal; k < k_end; ++k) {
          const Score cost = letter == second[static_cast<size_t>(j_of_k + k - 1)] ? 0 : mismatch;
          diagonal[k] = std::min(best_above[k] + cost, kUnreachable);
        }
        const int64_t k_inner_end = std::min(k_end, width - 1);  // cells with one above
        for (int64_t k = k_begin; k < k_inner_end; ++k) {
          const Score up = best_above[k + 1];
          const Score open1 = up + open1_cost + extend1_cost;
          const Score extend1 = deletion1_above[k + 1] + extend1_cost;
          const Score open2 = up + open2_cost + extend2_cost;
          const Score extend2 = deletion2_above[k + 1] + extend2_cost;
          deletion1[k] = std::min(open1, extend1);
          deletion2[k] = std::min(open2, extend2);
          bits_of[k] = static_cast<uint16_t>((extend1 < open1 ? kDeletion1Extends : 0) |
                                             (extend2 < open2 ? kDeletion2Extends : 0));
        }
        for (int64_t k = k_inner_end; k < k_end; ++k) {
          deletion1[k] = kUnreachable;
          deletion2[k] = kUnreachable;
          bits_of[k] = 0;
        }
        // Long deletions from the column minima `sources` of bands above.
        const Score rise = open2_cost + extend2_cost * static_cast<Score>(i);
        const auto jump_from = [&](const Score* __restrict sources) {
          for (int64_t k = k_begin; k < k_end; ++k) {
            const Score source = sources[j_of_k + k];
            const Score jumped = source + rise;
            const bool takes = (source != kUnreachable) & (jumped < deletion2[k]);
            deletion2[k] = takes ? jumped : deletion2[k];
            bits_of[k] =
                takes ? static_cast<uint16_t>((bits_of[k] & ~kDeletion2Extends) | kDeletion2Jumps)
                      : bits_of[k];
          }
        };
        if constexpr (kOneMinimum) {
          if (b + 1 < band_count) jump_from(column_best_any.data());
        } else {
          for (size_t s = b + 1; s < band_count; ++s) {
            if (may_jump(s, b)) jump_from(column_best.data() + s * static_cast<size_t>(m + 1));
          }
        }
      }
      for (int64_t k = k_begin; k < k_end; ++k) {
        from_above[k] = std::min({diagonal[k], deletion1[k], deletion2[k]});
      }

      // Pass 2: the insertions, from the cell to the left, then each cell's best. An
      // insertion opens from the left cell's diagonal move or deletions, never from its own
      // insertions: with both openings above zero, opening one piece right after the other
      // costs more than one gap of either piece over both, so the best scores, and every
      // move of the traceback, are those of opening from the left cell's best. That takes
      // the cells' best out of the chain along the row.
      Score* __restrict const insertion1 = insertion1_row.data();
      Score* __restrict const insertion2 = insertion2_row.data();
      {
        // The first cell has no cell to the left: its insertions start from kUnreachable and
        // stay above it, like every unreachable score, unless a long one jumps in from a
        // band below. Into the later cells a jump is never cheaper than extending this one:
        // both grow by gap_extend2 a column.
        const Score ins1 = kUnreachable + extend1_cost;
        Score ins2 = kUnreachable + extend2_cost;
        auto bits =
            static_cast<uint16_t>(bits_of[k_begin] | kInsertion1Extends | kInsertion2Extends);
        const int64_t j = j_of_k + k_begin;
        if (jump_in != kUnreachable && jump_in + extend2_cost * static_cast<Score>(j) < ins2) {
          ins2 = jump_in + extend2_cost * static_cast<Score>(j);
          bits = static_cast<uint16_t>((bits & ~kInsertion2Extends) | kInsertion2Jumps);
        }
        insertion1[k_begin] = ins1;
        insertion2[k_begin] = ins2;
        bits_of[k_begin] = bits;
      }
      // The later cells as running minima: with R(k) = insertion(k) - extend * k,
      // R(k) = min(R(k - 1), from_above(k - 1) + open - extend * (k - 1)), so that the chain
      // along the row is one minimum a cell and the sums and the trace bits around it run in
      // vector lanes. The insertion rows hold R until the last loop adds the extensions
      // back; an insertion extends where R(k - 1) is below that opening.
      Score* __restrict const open1_at = open1_row.data();
      Score* __restrict const open2_at = open2_row.data();
      for (int64_t k = k_begin; k + 1 < k_end; ++k) {
        open1_at[k] = from_above[k] + open1_cost - extend1_cost * static_cast<Score>(k);
        open2_at[k] = from_above[k] + open2_cost - extend2_cost * static_cast<Score>(k);
      }
      {
        Score run1 = insertion1[k_begin] - extend1_cost * static_cast<Score>(k_begin);
        Score run2 = insertion2[k_begin] - extend2_cost * static_cast<Score>(k_begin);
        for (int64_t k = k_begin + 1; k < k_end; ++k) {
          run1 = std::min(run1, open1_at[k - 1]);
          run2 = std::min(run2, open2_at[k - 1]);
          insertion1[k] = run1;
          insertion2[k] = run2;
        }
      }
      for (int64_t k = k_begin + 1; k < k_end; ++k) {
        const bool extends1 = insertion1[k - 1] < open1_at[k - 1];
        const bool extends2 = insertion2[k - 1] < open2_at[k - 1];
        bits_of[k] = static_cast<uint16_t>(bits_of[k] | (extends1 ? kInsertion1Extends : 0) |
                                           (extends2 ? kInsertion2Extends : 0));
      }
      for (int64_t k = k_begin + 1; k < k_end; ++k) {
        insertion1[k] += extend1_cost * static_cast<Score>(k);
        insertion2[k] += extend2_cost * static_cast<Score>(k);
      }
      uint16_t* __restrict const cells = trace.data() + i * total_width + offset[b];
      RecordBest(k_begin, k_end, diagonal, insertion1, insertion2, deletion1, from_above, bits_of,
                 best_of, cells);
      // The row minimum, the source of long insertions into the bands above: the highest
      // band has none above.
      if (b + 1 < band_count) {
        Score least_in_row = kUnreachable;
        int64_t least_column = -1;
        for (int64_t k = k_begin; k < k_end; ++k) {
          const Score best = best_of[k];
          const int64_t j = j_of_k + k;
          if (best != kUnreachable && best - extend2_cost * static_cast<Score>(j) < least_in_row) {
            least_in_row = best - extend2_cost * static_cast<Score>(j);
            least_column = j;
          }
        }
        row_best[b] = least_in_row;
        row_best_column[b] = least_column;
      }

      // Pass 3: the column minima, the sources of long deletions into the bands below. The
      // lowest band has none below; with one minimum for every band its own would serve only
      // long deletions into itself, which its own deletions match (a jump is taken only where
      // it is strictly cheaper).
      if (b == 0) continue;
      Score* __restrict const columns_here = column_best.data() + b * static_cast<size_t>(m + 1);
      int32_t* __restrict const column_rows = column_row.data() + b * static_cast<size_t>(m + 1);
      const Score fall = extend2_cost * static_cast<Score>(i);
      for (int64_t k = k_begin; k < k_end; ++k) {
        const Score best = best_of[k];
        const int64_t j = j_of_k + k;
        const bool lower = (best != kUnreachable) & (best - fall < columns_here[j]);
        columns_here[j] = lower ? best - fall : columns_here[j];
        column_rows[j] = lower ? static_cast<int32_t>(i) : column_rows[j];
      }
      if constexpr (kOneMinimum) {
        Score* __restrict const columns_any = column_best_any.data();
        for (int64_t j = j_of_k + k_begin; j < j_of_k + k_end; ++j) {
          columns_any[j] = std::min(columns_any[j], columns_here[j]);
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

}  // namespace

Cigar AlignInBands(std::string_view first, std::string_view second,
                   const std::vector<DiagonalBand>& bands, const Scoring& scoring,
                   int64_t max_cells, const std::vector<std::vector<bool>>* jumps) {
  // Keeping the one minimum costs a pass over every cell; reading the bands above one by
  // one costs, per band, a pass for each band above it: the one minimum pays from four
  // bands on. It serves only where any band may jump to any other.
  if (jumps == nullptr && bands.size() >= 4) {
    return AlignInBandsWith<true>(first, second, bands, scoring, max_cells, jumps);
  }
  return AlignInBandsWith<false>(first, second, bands, scoring, max_cells, jumps);
}

}  // namespace corvane
