#include "bench/suite/simulator.hpp"

#include <algorithm>
#include <array>
#include <sstream>

#include "common/user_error.hpp"
#include "common/verify.hpp"

namespace bench {

namespace {

constexpr std::array<char, 4> kBases = {'A', 'C', 'G', 'T'};

// xoshiro256** seeded through splitmix64: specified bit for bit, unlike the standard
// library's distributions, so a seed names the same pair everywhere.
class Random {
 public:
  explicit Random(uint64_t seed) {
    for (uint64_t& word : state_) word = SplitMix(seed);
  }

  uint64_t Next() {
    const uint64_t result = Rotate(state_[1] * 5, 7) * 9;
    const uint64_t shifted = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= shifted;
    state_[3] = Rotate(state_[3], 45);
    return result;
  }

  /// Uniform in [0, bound), bound > 0; rejection keeps it free of modulo bias.
  uint64_t Below(uint64_t bound) {
    const uint64_t threshold = (0 - bound) % bound;
    uint64_t value = Next();
    while (value < threshold) value = Next();
    return value % bound;
  }

  /// Uniform in [low, high].
  int64_t Between(int64_t low, int64_t high) {
    return low + static_cast<int64_t>(Below(static_cast<uint64_t>(high - low) + 1));
  }

  /// Uniform in [0, 1).
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  bool Chance(double probability) { return Unit() < probability; }

  char Base() { return kBases[Next() >> 62]; }
  char OtherBase(char base) {
    const auto at = std::find(kBases.begin(), kBases.end(), base) - kBases.begin();
    return kBases[(at + 1 + static_cast<int64_t>(Below(3))) % 4];
  }

 private:
  static uint64_t Rotate(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  static uint64_t SplitMix(uint64_t& x) {
    uint64_t z = (x += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
  }

  std::array<uint64_t, 4> state_{};
};

std::string RandomBases(int64_t length, Random& random) {
  std::string bases(static_cast<size_t>(length), 'A');
  for (char& base : bases) base = random.Base();
  return bases;
}

// Small indels are 1 to 10 bases, each longer length half as likely as the one before.
int64_t SmallIndelLength(Random& random) {
  int64_t length = 1;
  while (length < 10 && random.Chance(0.5)) ++length;
  return length;
}

// Per-base probabilities of the point edits of one copying step.
struct PointRates {
  double substitution = 0;
  double insertion = 0;  // of a small insertion before the base
  double deletion = 0;   // of a small deletion starting at the base
};

// Divergence d spread over substitutions and small indels as real copies show it.
PointRates Diverged(double divergence) {
  return {divergence * 0.9, divergence * 0.05, divergence * 0.05};
}

std::string Percent(double fraction) {
  std::ostringstream text;
  text.precision(3);
  text << fraction * 100 << '%';
  return text.str();
}

// Appends to `out` a copy of `source` with point edits. With `truth` given, also appends
// the runs that align `source` (target) to the appended text (query).
void AppendMutated(std::string_view source, const PointRates& rates, Random& random,
                   std::string& out, CigarRuns* truth) {
  int64_t pending_matches = 0;  // equal bases are collected and appended as one run
  auto emit = [&](int64_t length, char op) {
    if (truth == nullptr) return;
    AppendRun(*truth, pending_matches, 'M');
    pending_matches = 0;
    AppendRun(*truth, length, op);
  };
  const double deletion_below = rates.deletion;
  const double insertion_below = deletion_below + rates.insertion;
  const double substitution_below = insertion_below + rates.substitution;
  size_t p = 0;
  while (p < source.size()) {
    const double u = random.Unit();
    if (u < deletion_below) {
      const int64_t length =
          std::min<int64_t>(SmallIndelLength(random), static_cast<int64_t>(source.size() - p));
      emit(length, 'D');
      p += static_cast<size_t>(length);
      continue;
    }
    if (u < insertion_below) {
      const int64_t length = SmallIndelLength(random);
      for (int64_t k = 0; k < length; ++k) out += random.Base();
      emit(length, 'I');
      out += source[p];
      ++pending_matches;
    } else if (u < substitution_below) {
      out += random.OtherBase(source[p]);
      emit(1, 'X');
    } else {
      out += source[p];
      ++pending_matches;
    }
    ++p;
  }
  if (truth != nullptr) AppendRun(*truth, pending_matches, 'M');
}

// Appends a mutated copy of `source` that the truth counts as inserted as a whole.
void AppendInsertedCopy(std::string_view source, const PointRates& rates, Random& random,
                        std::string& out, CigarRuns& truth) {
  const size_t before = out.size();
  AppendMutated(source, rates, random, out, nullptr);
  AppendRun(truth, static_cast<int64_t>(out.size() - before), 'I');
}

// ---- centromere-like arrays ----------------------------------------------------------

constexpr int64_t kMonomerLength = 171;

// A higher-order repeat: 8 to 12 monomers, each 5 to 10% away from one ancestral
// monomer, so that two monomers are about 10 to 20% apart.
std::string MakeHigherOrderRepeat(Random& random, int64_t& monomers) {
  const std::string ancestor = RandomBases(kMonomerLength, random);
  monomers = random.Between(8, 12);
  std::string repeat;
  for (int64_t m = 0; m < monomers; ++m)
    AppendMutated(ancestor, Diverged(0.05 + 0.05 * random.Unit()), random, repeat, nullptr);
  return repeat;
}

struct RepeatArray {
  std::string bases;
  std::vector<int64_t> copy_starts;  // start of every copy, then the end of the array
  int64_t FullCopies(int64_t length) const {
    int64_t full = 0;
    while (full + 1 < static_cast<int64_t>(copy_starts.size()) && copy_starts[full + 1] <= length)
      ++full;
    return full;
  }
};

// Copies of the repeat, each 0.25 to 1% away from it (so 0.5 to 2% between two copies),
// until `length` bases; the last copy is cut there.
RepeatArray MakeArray(const std::string& repeat, int64_t length, Random& random) {
  RepeatArray array;
  while (static_cast<int64_t>(array.bases.size()) < length) {
    array.copy_starts.push_back(static_cast<int64_t>(array.bases.size()));
    AppendMutated(repeat, Diverged(0.0025 + 0.0075 * random.Unit()), random, array.bases, nullptr);
  }
  array.bases.resize(static_cast<size_t>(length));
  array.copy_starts.push_back(length);
  return array;
}

struct CopyNumberChange {
  int64_t first_copy = 0;
  int64_t copies = 0;
  bool duplication = false;
};

// About one change per 30 whole copies, at least two, each in a slot of its own with at
// least one untouched copy before it; 1 to 4 copies in a row.
std::vector<CopyNumberChange> PlanCopyNumberChanges(int64_t full_copies, Random& random) {
  const int64_t count = std::min(std::max<int64_t>(2, full_copies / 30), full_copies / 3);
  std::vector<CopyNumberChange> changes;
  if (count == 0) return changes;
  const int64_t slot = full_copies / count;
  for (int64_t e = 0; e < count; ++e) {
    const double u = random.Unit();
    int64_t copies = u < 0.5 ? 1 : u < 0.75 ? 2 : u < 0.9 ? 3 : 4;
    copies = std::min(copies, slot - 1);
    const int64_t first_copy = e * slot + 1 + static_cast<int64_t>(random.Below(slot - copies));
    changes.push_back({first_copy, copies, random.Chance(0.5)});
  }
  return changes;
}

struct ArrayEdits {
  int64_t deleted = 0;     // copies
  int64_t duplicated = 0;  // copies
};

// Appends to pair.second the copy of `array`, whose bases pair.first holds from
// `first_offset` on, with point edits at `rates` and the copy-number `changes`; appends
// its truth to pair.truth and the changes to pair.annotations. A non-empty `novel` block
// is inserted before the first copy from `novel_before` on that is not deleted or
// duplicated within a change (or at the end).
ArrayEdits AppendEditedArray(const RepeatArray& array, int64_t first_offset,
                             const std::vector<CopyNumberChange>& changes, const PointRates& rates,
                             std::string_view novel, int64_t novel_before, Random& random,
                             SimulatedPair& pair) {
  auto copy_start = [&](int64_t c) { return first_offset + array.copy_starts[c]; };
  auto copy_text = [&](int64_t c) {
    return std::string_view(pair.first)
        .substr(static_cast<size_t>(copy_start(c)),
                static_cast<size_t>(copy_start(c + 1) - copy_start(c)));
  };
  bool novel_placed = novel.empty();
  auto place_novel = [&] {
    const int64_t start = static_cast<int64_t>(pair.second.size());
    pair.second += novel;
    AppendRun(pair.truth, static_cast<int64_t>(novel.size()), 'I');
    pair.annotations.push_back({Side::kSecond, start, static_cast<int64_t>(pair.second.size()),
                                AnnotationKind::kNovelInsertion});
    novel_placed = true;
  };
  const int64_t copies = static_cast<int64_t>(array.copy_starts.size()) - 1;
  auto change = changes.begin();
  ArrayEdits edits;
  for (int64_t c = 0; c < copies;) {
    if (!novel_placed && c >= novel_before) place_novel();
    const bool at_change = change != changes.end() && change->first_copy == c;
    if (at_change && !change->duplication) {
      const int64_t end = c + change->copies;
      AppendRun(pair.truth, copy_start(end) - copy_start(c), 'D');
      pair.annotations.push_back(
          {Side::kFirst, copy_start(c), copy_start(end), AnnotationKind::kCopyDeletion});
      edits.deleted += change->copies;
      c = end;
      ++change;
      continue;
    }
    if (at_change) {
      // The originals stay aligned; the copies that follow them are the insertion. Both
      // are equally near the first's copies, so either is a true partner of them.
      const int64_t end = c + change->copies;
      const int64_t second_start = static_cast<int64_t>(pair.second.size());
      for (int64_t k = c; k < end; ++k)
        AppendMutated(copy_text(k), rates, random, pair.second, &pair.truth);
      for (int64_t k = c; k < end; ++k)
        AppendInsertedCopy(copy_text(k), rates, random, pair.second, pair.truth);
      pair.annotations.push_back(
          {Side::kFirst, copy_start(c), copy_start(end), AnnotationKind::kTandemDuplication});
      pair.annotations.push_back({Side::kSecond, second_start,
                                  static_cast<int64_t>(pair.second.size()),
                                  AnnotationKind::kTandemDuplication});
      edits.duplicated += change->copies;
      c = end;
      ++change;
      continue;
    }
    AppendMutated(copy_text(c), rates, random, pair.second, &pair.truth);
    ++c;
  }
  if (!novel_placed) place_novel();
  return edits;
}

// The point edits of the second's array in both centromere-like families.
constexpr PointRates kArrayRates{0.003, 0.0003, 0.0003};

SimulatedPair SimulateCentromere(int64_t length, Random& random) {
  int64_t monomers = 0;
  const std::string repeat = MakeHigherOrderRepeat(random, monomers);
  const RepeatArray array = MakeArray(repeat, length, random);
  const std::vector<CopyNumberChange> changes =
      PlanCopyNumberChanges(array.FullCopies(length), random);

  SimulatedPair pair;
  pair.first = array.bases;
  const ArrayEdits edits = AppendEditedArray(array, 0, changes, kArrayRates, "", 0, random, pair);

  std::ostringstream summary;
  summary << "centromere-like array: higher-order repeat of " << monomers << " monomers ("
          << repeat.size() << " bp), " << array.copy_starts.size() - 1
          << " copies; second: " << Percent(kArrayRates.substitution) << " substitutions, "
          << Percent(kArrayRates.insertion + kArrayRates.deletion) << " small indels, "
          << changes.size() << " copy-number changes (" << edits.deleted << " copies deleted, "
          << edits.duplicated << " duplicated)";
  pair.summary = summary.str();
  return pair;
}

// ---- a shared array between unrelated flanks, with a novel block ----------------------

// Each flank of the first is a tenth of it; the second's flanks are unrelated random
// sequence of 80 to 120% of that length, and a random block of at least 20 kb (a tenth of
// the length beyond 200 kb) is inserted into the second's array near its middle.
SimulatedPair SimulatePartial(int64_t length, Random& random) {
  const int64_t flank = length / 10;
  const int64_t array_length = length - 2 * flank;
  int64_t monomers = 0;
  const std::string repeat = MakeHigherOrderRepeat(random, monomers);
  const RepeatArray array = MakeArray(repeat, array_length, random);
  const std::vector<CopyNumberChange> changes =
      PlanCopyNumberChanges(array.FullCopies(array_length), random);
  const std::string novel = RandomBases(std::max<int64_t>(20000, length / 10), random);

  SimulatedPair pair;
  auto unrelated_flanks = [&] {
    const int64_t first_start = static_cast<int64_t>(pair.first.size());
    const int64_t second_start = static_cast<int64_t>(pair.second.size());
    const int64_t second_flank = random.Between(flank * 4 / 5, flank * 6 / 5);
    pair.first += RandomBases(flank, random);
    pair.second += RandomBases(second_flank, random);
    AppendRun(pair.truth, flank, 'D');
    AppendRun(pair.truth, second_flank, 'I');
    pair.annotations.push_back(
        {Side::kFirst, first_start, first_start + flank, AnnotationKind::kUnrelated});
    pair.annotations.push_back(
        {Side::kSecond, second_start, second_start + second_flank, AnnotationKind::kUnrelated});
  };
  unrelated_flanks();
  const int64_t array_start = static_cast<int64_t>(pair.first.size());
  pair.first += array.bases;
  const int64_t copies = static_cast<int64_t>(array.copy_starts.size()) - 1;
  const ArrayEdits edits =
      AppendEditedArray(array, array_start, changes, kArrayRates, novel, copies / 2, random, pair);
  unrelated_flanks();
  VERIFY(static_cast<int64_t>(pair.first.size()) == length);

  std::ostringstream summary;
  summary << "partly related: unrelated flanks of " << flank
          << " bp around a centromere-like array (higher-order repeat of " << monomers
          << " monomers, " << repeat.size() << " bp, " << copies
          << " copies); second: " << novel.size() << " bp novel block in the array, "
          << Percent(kArrayRates.substitution) << " substitutions, "
          << Percent(kArrayRates.insertion + kArrayRates.deletion) << " small indels, "
          << changes.size() << " copy-number changes (" << edits.deleted << " copies deleted, "
          << edits.duplicated << " duplicated)";
  pair.summary = summary.str();
  return pair;
}

// ---- short tandem arrays between unique flanks -----------------------------------------

struct TandemArray {
  std::string unit;
  std::vector<std::string> copies;
  int64_t Length() const {
    int64_t total = 0;
    for (const std::string& copy : copies) total += static_cast<int64_t>(copy.size());
    return total;
  }
};

// One array per 10 kb: a 20 to 60 bp unit in 20 to 60 copies 1% away from it, fewer
// copies where the sequence is too short to hold them.
std::vector<TandemArray> MakeTandemArrays(int64_t length, Random& random) {
  const int64_t count = std::max<int64_t>(1, length / 10000);
  std::vector<TandemArray> arrays(static_cast<size_t>(count));
  for (TandemArray& array : arrays) {
    array.unit = RandomBases(random.Between(20, 60), random);
    const int64_t unit = static_cast<int64_t>(array.unit.size());
    const int64_t room = std::max<int64_t>(2, length / (2 * count) / unit);
    const int64_t copies = std::min(random.Between(20, 60), room);
    for (int64_t k = 0; k < copies; ++k) {
      array.copies.emplace_back();
      AppendMutated(array.unit, {0.01, 0, 0}, random, array.copies.back(), nullptr);
    }
  }
  return arrays;
}

SimulatedPair SimulateTandem(int64_t length, Random& random) {
  const std::vector<TandemArray> arrays = MakeTandemArrays(length, random);
  int64_t array_bases = 0;
  for (const TandemArray& array : arrays) array_bases += array.Length();
  const int64_t flanks = static_cast<int64_t>(arrays.size()) + 1;
  const int64_t flank_bases = std::max<int64_t>(0, length - array_bases);
  const PointRates rates{0.001, 0.0001, 0.0001};

  SimulatedPair pair;
  int64_t extra_copies = 0;
  for (int64_t f = 0; f < flanks; ++f) {
    const int64_t flank_length =
        flank_bases / flanks + (f == flanks - 1 ? flank_bases % flanks : 0);
    const std::string flank = RandomBases(flank_length, random);
    pair.first += flank;
    AppendMutated(flank, rates, random, pair.second, &pair.truth);
    if (f == flanks - 1) break;
    const TandemArray& array = arrays[static_cast<size_t>(f)];
    // 1 to 5 extra copies, each a duplicate of the copy it follows.
    std::vector<int64_t> extra_after(array.copies.size(), 0);
    const int64_t extra = random.Between(1, 5);
    for (int64_t k = 0; k < extra; ++k) ++extra_after[random.Below(array.copies.size())];
    extra_copies += extra;
    for (size_t c = 0; c < array.copies.size(); ++c) {
      const int64_t first_start = static_cast<int64_t>(pair.first.size());
      const int64_t second_start = static_cast<int64_t>(pair.second.size());
      pair.first += array.copies[c];
      AppendMutated(array.copies[c], rates, random, pair.second, &pair.truth);
      for (int64_t k = 0; k < extra_after[c]; ++k)
        AppendInsertedCopy(array.copies[c], rates, random, pair.second, pair.truth);
      if (extra_after[c] == 0) continue;
      pair.annotations.push_back({Side::kFirst, first_start,
                                  static_cast<int64_t>(pair.first.size()),
                                  AnnotationKind::kTandemDuplication});
      pair.annotations.push_back({Side::kSecond, second_start,
                                  static_cast<int64_t>(pair.second.size()),
                                  AnnotationKind::kTandemDuplication});
    }
  }
  // Each array takes at most half of its share of the length, so the flanks fill the rest.
  VERIFY(static_cast<int64_t>(pair.first.size()) == length);

  std::ostringstream summary;
  summary << "tandem arrays: " << arrays.size() << " array(s) of units";
  constexpr size_t kArraysShown = 3;
  for (size_t a = 0; a < std::min(arrays.size(), kArraysShown); ++a)
    summary << ' ' << arrays[a].unit.size() << " bp x " << arrays[a].copies.size();
  if (arrays.size() > kArraysShown) summary << " ...";
  summary << " between unique flanks; second: " << extra_copies << " extra copies, "
          << Percent(rates.substitution) << " substitutions, "
          << Percent(rates.insertion + rates.deletion) << " small indels";
  pair.summary = summary.str();
  return pair;
}

// ---- non-repetitive, identical and unrelated pairs -------------------------------------

SimulatedPair SimulateUnique(int64_t length, Random& random) {
  const PointRates rates{0.01, 0.0005, 0.0005};
  SimulatedPair pair;
  pair.first = RandomBases(length, random);
  AppendMutated(pair.first, rates, random, pair.second, &pair.truth);
  pair.summary = "non-repetitive random sequence; second: " + Percent(rates.substitution) +
                 " substitutions, " + Percent(rates.insertion + rates.deletion) + " small indels";
  return pair;
}

SimulatedPair SimulateIdentical(int64_t length, Random& random) {
  SimulatedPair pair;
  pair.first = RandomBases(length, random);
  pair.second = pair.first;
  AppendRun(pair.truth, length, 'M');
  pair.summary = "identical random sequences";
  return pair;
}

SimulatedPair SimulateUnrelated(int64_t length, Random& random) {
  SimulatedPair pair;
  pair.first = RandomBases(length, random);
  pair.second = RandomBases(length, random);
  // Nothing in two independent sequences is truly aligned.
  AppendRun(pair.truth, length, 'D');
  AppendRun(pair.truth, length, 'I');
  pair.annotations.push_back({Side::kFirst, 0, length, AnnotationKind::kUnrelated});
  pair.annotations.push_back({Side::kSecond, 0, length, AnnotationKind::kUnrelated});
  pair.summary = "two independent random sequences; no base is truly aligned";
  return pair;
}

struct FamilyEntry {
  Family family;
  std::string_view name;
  SimulatedPair (*simulate)(int64_t, Random&);
};

constexpr std::array<FamilyEntry, 6> kFamilies = {{
    {Family::kCentromere, "centromere", SimulateCentromere},
    {Family::kPartial, "partial", SimulatePartial},
    {Family::kTandem, "tandem", SimulateTandem},
    {Family::kUnique, "unique", SimulateUnique},
    {Family::kIdentical, "identical", SimulateIdentical},
    {Family::kUnrelated, "unrelated", SimulateUnrelated},
}};

const FamilyEntry& EntryOf(Family family) {
  return *std::find_if(kFamilies.begin(), kFamilies.end(),
                       [&](const FamilyEntry& entry) { return entry.family == family; });
}

}  // namespace

const std::vector<Family>& AllFamilies() {
  static const std::vector<Family> families = [] {
    std::vector<Family> all;
    for (const FamilyEntry& entry : kFamilies) all.push_back(entry.family);
    return all;
  }();
  return families;
}

std::string_view FamilyName(Family family) {
  return EntryOf(family).name;
}

std::optional<Family> FamilyByName(std::string_view name) {
  for (const FamilyEntry& entry : kFamilies) {
    if (entry.name == name) return entry.family;
  }
  return std::nullopt;
}

SimulatedPair SimulatePair(Family family, int64_t length, uint64_t seed) {
  if (length < kShortestSimulated || length > kLongestSimulated)
    throw UserError("length " + std::to_string(length) + " is outside " +
                    std::to_string(kShortestSimulated) + ".." + std::to_string(kLongestSimulated));
  // The family takes part in the seed, so that one seed gives unrelated pairs across families.
  Random random(seed * 0x100000001b3 + static_cast<uint64_t>(family));
  SimulatedPair pair = EntryOf(family).simulate(length, random);
  std::stable_sort(pair.annotations.begin(), pair.annotations.end(),
                   [](const Annotation& a, const Annotation& b) {
                     return a.side != b.side ? a.side == Side::kFirst : a.start < b.start;
                   });
  return pair;
}

}  // namespace bench
