// What the bounded chaining (ChainWithGapCost with the pipeline's bounds) loses against the
// exact quadratic pass of the same objective: the best chain's score, the share of the exact
// chain's anchors it keeps, and the time of both, on random anchor sets and on the anchors
// of the real pairs of centromeric arrays.
//
//   chain_loss [DATA_DIR]
//
// DATA_DIR holds the real pairs (the two chrY DYZ3 arrays and the two chr21 D21Z1 arrays);
// without it only the random sets are measured. Per set: the anchors, the best score of the
// exact and the bounded pass, rel_loss = (exact - bounded) / exact, both chains' sizes, the
// share of the exact chain's anchors in the bounded one, both times, the loss with
// max_distance and with max_predecessors lifted in turn, and the exact chain's links outside
// the window (count, longest in the first sequence; the first five spelled out below).
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "anchors/anchor.hpp"
#include "anchors/repeat_anchors.hpp"
#include "chain/gap_cost_chain.hpp"
#include "common/user_error.hpp"
#include "index/suffix_array.hpp"
#include "pipeline/pipeline.hpp"
#include "seqio/single_record.hpp"

namespace {

using corvane::AnchorChain;
using corvane::MinFreqInterval;

struct AnchorSet {
  std::string name;
  std::vector<MinFreqInterval> anchors;
};

// `count` anchors uniform over a square of side 20 * count: no diagonal stands out.
AnchorSet UniformAnchors(int count, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<int> position(0, 20 * count);
  std::uniform_int_distribution<int> length(12, 60);
  std::uniform_int_distribution<int> frequency(1, 4);
  AnchorSet set{"uniform/" + std::to_string(count), {}};
  for (int k = 0; k < count; ++k) {
    set.anchors.emplace_back(length(random), frequency(random), frequency(random), position(random),
                             position(random));
  }
  std::sort(set.anchors.begin(), set.anchors.end());
  return set;
}

// About `count` anchors of two related tandem arrays: segments along a main diagonal that
// drifts by small indels, each either unique or repeated, a repeated one paired also one and
// two copies (of `copy_length`) away in either direction, plus a share of isolated anchors
// anywhere.
AnchorSet ClusteredAnchors(int count, int copy_length, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<int> length(12, 60);
  std::uniform_int_distribution<int> gap(0, 30);
  std::uniform_int_distribution<int> drift(-3, 3);
  std::uniform_int_distribution<int> copies(2, 5);
  std::bernoulli_distribution repeated(0.4);
  std::bernoulli_distribution isolated(0.05);
  AnchorSet set{"clustered/" + std::to_string(count), {}};
  int fst = 0;
  int diagonal = 0;
  while (static_cast<int>(set.anchors.size()) < count) {
    const int len = length(random);
    if (isolated(random)) {
      set.anchors.emplace_back(len, 1, 1, fst,
                               std::uniform_int_distribution<int>(0, fst + 1)(random));
    } else if (!repeated(random)) {
      set.anchors.emplace_back(len, 1, 1, fst, std::max(0, fst + diagonal));
    } else {
      const int fst_freq = copies(random);
      const int snd_freq = copies(random);
      for (int shift = -2; shift <= 2; ++shift) {
        const int snd = fst + diagonal + shift * copy_length;
        if (snd >= 0) set.anchors.emplace_back(len, fst_freq, snd_freq, fst, snd);
      }
    }
    fst += len + gap(random);
    diagonal += drift(random);
  }
  set.anchors.erase(set.anchors.begin() + count, set.anchors.end());
  std::sort(set.anchors.begin(), set.anchors.end());
  return set;
}

// The pipeline's settings: its anchors, objective and bounds.
const corvane::AlignOptions kDefaults;

// The anchors of a real pair as the chained pipeline makes them for the whole sequences: the
// default occurrence bound and rank window, and nothing shorter than a chance match.
AnchorSet RealAnchors(const std::string& name, const std::filesystem::path& first_path,
                      const std::filesystem::path& second_path) {
  const std::string first = io::ReadSingleRecord(first_path).seq;
  const std::string second = io::ReadSingleRecord(second_path).seq;
  const std::string joined = first + "$" + second + "#";
  std::string bwt;
  const std::vector<uint32_t> suffix_array = suffix_array::BuildSuffixArray(joined, 1, &bwt);
  const std::vector<uint32_t> lcp = suffix_array::BuildLcpArray(joined, suffix_array);
  corvane::RepeatAnchorOptions options;
  options.max_count = kDefaults.max_count;
  options.rank_window = kDefaults.chained.rank_window;
  const double pairs = static_cast<double>(first.size()) * static_cast<double>(second.size());
  options.min_length = static_cast<int>(std::ceil(std::log(pairs) / std::log(4.0))) +
                       kDefaults.chained.chance_margin;
  std::printf("# %s: %zu x %zu bases, max_count %d, rank_window %d, min_length %d\n", name.c_str(),
              first.size(), second.size(), options.max_count, options.rank_window,
              options.min_length);
  return {name, corvane::RepeatAnchors(joined, suffix_array, lcp, bwt,
                                       static_cast<int>(first.size()), options)};
}

template <class Function>
double SecondsOf(Function function) {
  const auto start = std::chrono::steady_clock::now();
  function();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Anchors of `chain` also in `reference`, both ascending index lists.
size_t InCommon(const std::vector<int>& chain, const std::vector<int>& reference) {
  std::vector<int> common;
  std::set_intersection(chain.begin(), chain.end(), reference.begin(), reference.end(),
                        std::back_inserter(common));
  return common.size();
}

// Relative loss of the bounded chain's score against the exact one.
double RelativeLoss(const AnchorChain& exact, const AnchorChain& bounded) {
  return exact.max_score > 0 ? (exact.max_score - bounded.max_score) / exact.max_score : 0.0;
}

// Links of `chain` whose predecessor lies outside the window of `bounds` (too far back in the
// first sequence, or more than max_predecessors anchors back): only the diagonal bands can
// find them. Returns their count and the longest such link in the first sequence.
std::pair<size_t, int64_t> LinksOutsideTheWindow(const std::vector<MinFreqInterval>& anchors,
                                                 const AnchorChain& chain,
                                                 const corvane::ChainBounds& bounds) {
  size_t count = 0;
  int64_t longest = 0;
  for (size_t k = 1; k < chain.indices.size(); ++k) {
    const int j = chain.indices[k - 1];
    const int i = chain.indices[k];
    const int64_t distance = int64_t{anchors[i].fst_coord} - anchors[j].fst_coord;
    if (distance > bounds.max_distance || i - j > bounds.max_predecessors) {
      ++count;
      longest = std::max(longest, distance);
    }
  }
  return {count, longest};
}

constexpr int64_t kNoDistanceBound = std::numeric_limits<int64_t>::max();
constexpr int kNoCountBound = std::numeric_limits<int>::max();

void PrintHeader() {
  std::printf("%-34s %7s %13s %13s %10s %7s %7s %7s %8s %9s %10s %10s %7s %8s\n", "set", "anchors",
              "exact", "bounded", "rel_loss", "chain_e", "chain_b", "common", "exact_s",
              "bounded_s", "loss_nodist", "loss_nocnt", "outside", "longest");
}

void Measure(const AnchorSet& set) {
  const corvane::GapCost& cost = kDefaults.chained.gap_cost;
  const corvane::ChainBounds& bounds = kDefaults.chained.bounds;
  AnchorChain exact;
  AnchorChain bounded;
  const double exact_seconds =
      SecondsOf([&] { exact = corvane::ChainWithGapCostQuadratic(set.anchors, cost); });
  const double bounded_seconds =
      SecondsOf([&] { bounded = corvane::ChainWithGapCost(set.anchors, cost, bounds); });
  const double common = exact.indices.empty()
                            ? 1.0
                            : static_cast<double>(InCommon(bounded.indices, exact.indices)) /
                                  static_cast<double>(exact.indices.size());
  // Which bound costs what: the loss with each of them lifted in turn.
  const AnchorChain no_distance_bound = corvane::ChainWithGapCost(
      set.anchors, cost, corvane::ChainBounds{kNoDistanceBound, bounds.max_predecessors});
  const AnchorChain no_count_bound = corvane::ChainWithGapCost(
      set.anchors, cost, corvane::ChainBounds{bounds.max_distance, kNoCountBound});
  const auto [outside, longest] = LinksOutsideTheWindow(set.anchors, exact, bounds);
  std::printf(
      "%-34s %7zu %13.3f %13.3f %10.3e %7zu %7zu %7.4f %8.3f %9.4f %10.3e %10.3e %7zu %8" PRId64
      "\n",
      set.name.c_str(), set.anchors.size(), exact.max_score, bounded.max_score,
      RelativeLoss(exact, bounded), exact.indices.size(), bounded.indices.size(), common,
      exact_seconds, bounded_seconds, RelativeLoss(exact, no_distance_bound),
      RelativeLoss(exact, no_count_bound), outside, longest);
  // The exact chain's links outside the window, spelled out (the first few).
  size_t shown = 0;
  for (size_t k = 1; k < exact.indices.size() && shown < 5; ++k) {
    const int j = exact.indices[k - 1];
    const int i = exact.indices[k];
    const MinFreqInterval& from = set.anchors[j];
    const MinFreqInterval& to = set.anchors[i];
    const int64_t dx = int64_t{to.fst_coord} - from.fst_coord - from.len;
    const int64_t dy = int64_t{to.snd_coord} - from.snd_coord - from.len;
    if (int64_t{to.fst_coord} - from.fst_coord <= bounds.max_distance &&
        i - j <= bounds.max_predecessors) {
      continue;
    }
    ++shown;
    std::printf("#   outside: anchor %d (%d, %d, len %d) -> %d (%d, %d, len %d): dx %" PRId64
                ", dy %" PRId64 ", shift %" PRId64 ", %d anchors apart\n",
                j, from.fst_coord, from.snd_coord, from.len, i, to.fst_coord, to.snd_coord, to.len,
                dx, dy, dx > dy ? dx - dy : dy - dx, i - j);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: chain_loss [DATA_DIR]\n");
    return 2;
  }
  // The real pairs are read first, so that a missing file ends the run before any output.
  std::vector<AnchorSet> real_sets;
  if (argc == 2) {
    const std::filesystem::path data = argv[1];
    try {
      real_sets.push_back(RealAnchors("real/chrY_DYZ3_HG002_HG01358",
                                      data / "human_HG002_cenY_DYZ3_array_plus50kb.fa.gz",
                                      data / "human_HG01358_cenY_DYZ3_array_plus50kb.fa.gz"));
      real_sets.push_back(RealAnchors("real/chr21_D21Z1_CHM13_HG008N",
                                      data / "human_CHM13_chr21_D21Z1_11699867-12031015.fa.gz",
                                      data / "human_HG008N_chr21_hap2_D21Z1_array_plus50kb.fa.gz"));
    } catch (const UserError& error) {
      std::fprintf(stderr, "chain_loss: %s\n", error.what());
      return 2;
    }
  }
  const corvane::ChainBounds& bounds = kDefaults.chained.bounds;
  const corvane::GapCost& cost = kDefaults.chained.gap_cost;
  std::printf("# bounds: max_distance %" PRId64
              ", max_predecessors %d; cost: frequency_exponent %g, per_link %g, per_shift %g, "
              "log_weight %g, per_base_along %g; one run of each pass, wall-clock seconds\n",
              bounds.max_distance, bounds.max_predecessors, cost.frequency_exponent, cost.per_link,
              cost.per_shift, cost.log_weight, cost.per_base_along);
  PrintHeader();
  for (const int count : {2000, 5000, 10000, 20000}) Measure(UniformAnchors(count, count));
  for (const int count : {2000, 5000, 10000, 20000}) {
    Measure(ClusteredAnchors(count, 1868, 7 * count));
  }
  for (const AnchorSet& set : real_sets) Measure(set);
  return 0;
}
