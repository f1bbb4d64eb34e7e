#include "seqio/orientation.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "common/parallel.hpp"
#include "common/verify.hpp"

namespace io {

namespace {

constexpr uint8_t kNotBase = 4;

constexpr std::array<uint8_t, 256> BaseCodes() {
  std::array<uint8_t, 256> codes{};
  for (uint8_t& code : codes) code = kNotBase;
  codes['A'] = 0;
  codes['C'] = 1;
  codes['G'] = 2;
  codes['T'] = 3;
  return codes;
}

constexpr std::array<uint8_t, 256> kBaseCodes = BaseCodes();

constexpr std::array<char, 256> Complements() {
  std::array<char, 256> table{};
  const char pairs[][2] = {{'A', 'T'}, {'C', 'G'}, {'R', 'Y'}, {'K', 'M'}, {'B', 'V'},
                           {'D', 'H'}, {'S', 'S'}, {'W', 'W'}, {'N', 'N'}};
  for (const auto& pair : pairs) {
    table[static_cast<unsigned char>(pair[0])] = pair[1];
    table[static_cast<unsigned char>(pair[1])] = pair[0];
  }
  return table;
}

constexpr std::array<char, 256> kComplements = Complements();

// The sampled k-mers in an open-addressing table of 64-bit words: the k-mer in the low 60
// bits, a mark per strand in the top two. A few ten thousand words, so the table stays in
// cache while the other sequence streams past.
class KmerTable {
 public:
  explicit KmerTable(int64_t keys) {
    while ((int64_t{1} << bits_) < 2 * keys) ++bits_;
    words_.assign(size_t{1} << bits_, kEmpty);
    occurrences_.assign(words_.size(), 0);
  }

  /// Keeps `kmer` unless the table is half full (a sample a little above the expected
  /// size then stops growing rather than slowing every lookup), and counts it.
  void Insert(uint64_t kmer) {
    const size_t at = Find(kmer);
    if (words_[at] == kEmpty) {
      if (2 * (keys_ + 1) > words_.size()) return;
      words_[at] = kmer;
      ++keys_;
    }
    ++occurrences_[at];
  }

  void Clear() {
    std::fill(words_.begin(), words_.end(), kEmpty);
    std::fill(occurrences_.begin(), occurrences_.end(), 0);
    keys_ = 0;
  }

  int64_t Keys() const { return static_cast<int64_t>(keys_); }

  void Mark(uint64_t kmer, uint64_t mark) {
    uint64_t& word = words_[Find(kmer)];
    if (word != kEmpty) word |= mark;
  }

  SharedKmers Counts() const {
    SharedKmers counts;
    for (size_t at = 0; at < words_.size(); ++at) {
      const uint64_t word = words_[at];
      if (word == kEmpty) continue;
      ++counts.sampled;
      counts.forward += (word & kForward) != 0;
      counts.reverse += (word & kReverse) != 0;
      counts.sampled_positions += occurrences_[at];
      if (occurrences_[at] == 1) ++counts.unrepeated_positions;
    }
    return counts;
  }

  static constexpr uint64_t kForward = uint64_t{1} << 63;
  static constexpr uint64_t kReverse = uint64_t{1} << 62;

 private:
  // A k-mer of at most 30 bases leaves bits 60 and 61 clear, with or without marks.
  static constexpr uint64_t kEmpty = ~uint64_t{0};
  static constexpr uint64_t kKmerBits = kReverse - 1;

  // The word holding `kmer`, or the empty word where it would go (linear probing).
  size_t Find(uint64_t kmer) const {
    const size_t mask = words_.size() - 1;
    size_t at = static_cast<size_t>((kmer * 0x9E3779B97F4A7C15ull) >> (64 - bits_));
    while (words_[at] != kEmpty && (words_[at] & kKmerBits) != kmer) at = (at + 1) & mask;
    return at;
  }

  int bits_ = 4;
  size_t keys_ = 0;
  std::vector<uint64_t> words_;
  std::vector<uint32_t> occurrences_;  // of each word's k-mer in the sampled sequence
};

// A well-mixed hash of a k-mer, so that keeping those below a threshold samples k-mers
// uniformly whatever their sequence.
uint64_t Mix(uint64_t kmer) {
  kmer ^= kmer >> 31;
  kmer *= 0x7FB5D329728EA185ull;
  kmer ^= kmer >> 27;
  kmer *= 0x81DADEF4BC2DD44Dull;
  return kmer ^ (kmer >> 33);
}

// Calls `visit(forward, reverse)` for every k-mer of `text` of A, C, G, T only, with the
// k-mer and its reverse complement in two bits per base.
template <class Visit>
void ForEachKmer(std::string_view text, int k, Visit visit) {
  const uint64_t mask = (uint64_t{1} << (2 * k)) - 1;
  const int top = 2 * (k - 1);
  uint64_t forward = 0;
  uint64_t reverse = 0;
  int run = 0;
  for (const char c : text) {
    const uint8_t code = kBaseCodes[static_cast<unsigned char>(c)];
    if (code == kNotBase) {
      run = 0;
      continue;
    }
    forward = ((forward << 2) | code) & mask;
    reverse = (reverse >> 2) | (uint64_t{3u - code} << top);
    if (++run >= k) visit(forward, reverse);
  }
}

// Calls gather(slot, forward, reverse) for every k-mer of `text` as ForEachKmer does, the text
// cut into chunks of `chunk` k-mer ends and the chunks taken in rounds of `threads`, one
// chunk per thread (slot: its place in the round); after each round, consume(slot) for the
// round's chunks in text order, on the calling thread. What a round gathers is bounded by
// its chunks, whatever the length of the text.
template <class Gather, class Consume>
void ForEachKmerInRounds(std::string_view text, int k, size_t chunk, int threads, Gather gather,
                         Consume consume) {
  const size_t chunks = (text.size() + chunk - 1) / chunk;
  const auto per_round = static_cast<size_t>(std::max(threads, 1));
  for (size_t first_chunk = 0; first_chunk < chunks; first_chunk += per_round) {
    const size_t count = std::min(per_round, chunks - first_chunk);
    parallel::ForEachIndex(count, threads, [&](size_t slot, int) {
      // The k - 1 letters before the chunk complete the k-mers that end at its first letters.
      const size_t begin = (first_chunk + slot) * chunk;
      const size_t end = std::min(text.size(), begin + chunk);
      const size_t from = begin - std::min(begin, static_cast<size_t>(k - 1));
      ForEachKmer(text.substr(from, end - from), k,
                  [&](uint64_t forward, uint64_t reverse) { gather(slot, forward, reverse); });
    });
    for (size_t slot = 0; slot < count; ++slot) consume(slot);
  }
}

}  // namespace

std::string ReverseComplement(std::string_view bases) {
  std::string result(bases.size(), '\0');
  for (size_t i = 0; i < bases.size(); ++i) {
    const char complement = kComplements[static_cast<unsigned char>(bases[bases.size() - 1 - i])];
    VERIFY(complement != '\0');
    result[i] = complement;
  }
  return result;
}

SharedKmers CountSharedKmers(std::string_view first, std::string_view second,
                             const OrientationOptions& options, int threads) {
  const int k = options.k;
  const size_t chunk = options.chunk;
  VERIFY(k >= 1 && k <= 30 && options.samples >= 1 && chunk >= 1);
  // Whether B matches A or its reverse complement is the same question as the other way
  // round; sampling the shorter one keeps a short sequence inside a long one detectable.
  const std::string_view sampled = first.size() <= second.size() ? first : second;
  const std::string_view scanned = first.size() <= second.size() ? second : first;
  if (sampled.size() < static_cast<size_t>(k)) return {};

  // The k-mers whose hash is below the threshold, about `samples` of them. The same rule
  // picks which k-mers of the scanned sequence to look up, so the pass over it costs a
  // hash per position and a lookup per sampled k-mer. A repeat array holds far fewer
  // distinct k-mers than positions, so a first sample that falls short is taken again at
  // the rate its size suggests.
  const double positions = static_cast<double>(sampled.size() - k + 1);
  double fraction = std::min(1.0, static_cast<double>(options.samples) / positions);
  KmerTable table(options.samples + 64);
  // The sampled k-mers (or, scanning, the lookups) of each chunk of a round.
  std::vector<std::vector<uint64_t>> found(static_cast<size_t>(std::max(threads, 1)));
  uint64_t threshold = 0;
  for (int pass = 0; pass < 3; ++pass) {
    threshold =
        fraction >= 1.0 ? ~uint64_t{0} : static_cast<uint64_t>(fraction * 18446744073709551616.0);
    table.Clear();
    // The chunks find their sampled k-mers on the threads; the table takes them in text
    // order, as one pass would.
    ForEachKmerInRounds(
        sampled, k, chunk, threads,
        [&](size_t slot, uint64_t forward, uint64_t) {
          if (Mix(forward) <= threshold) found[slot].push_back(forward);
        },
        [&](size_t slot) {
          for (const uint64_t kmer : found[slot]) table.Insert(kmer);
          found[slot].clear();
        });
    const int64_t keys = table.Keys();
    if (fraction >= 1.0 || 2 * keys >= options.samples) break;
    fraction = std::min(1.0, fraction * static_cast<double>(options.samples) /
                                 static_cast<double>(std::max<int64_t>(keys, 1)));
  }
  // Which k-mers to look up is decided on the threads; marking them is the same in any order.
  ForEachKmerInRounds(
      scanned, k, chunk, threads,
      [&](size_t slot, uint64_t forward, uint64_t reverse) {
        if (Mix(forward) <= threshold) found[slot].push_back(forward);
        if (Mix(reverse) <= threshold) found[slot].push_back(reverse | KmerTable::kReverse);
      },
      [&](size_t slot) {
        for (const uint64_t hit : found[slot]) {
          if (hit & KmerTable::kReverse) {
            table.Mark(hit & ~KmerTable::kReverse, KmerTable::kReverse);
          } else {
            table.Mark(hit, KmerTable::kForward);
          }
        }
        found[slot].clear();
      });
  return table.Counts();
}

double SharedKmers::UnrepeatedFraction() const {
  if (sampled_positions == 0) return 1.0;
  return static_cast<double>(unrepeated_positions) / static_cast<double>(sampled_positions);
}

bool LooksReverseComplemented(const SharedKmers& counts, const OrientationOptions& options) {
  if (counts.sampled == 0) return false;
  const double reverse = static_cast<double>(counts.reverse);
  return counts.reverse >= options.min_shared &&
         reverse >= options.min_fraction * static_cast<double>(counts.sampled) &&
         reverse >= options.min_ratio * static_cast<double>(counts.forward);
}

}  // namespace io
