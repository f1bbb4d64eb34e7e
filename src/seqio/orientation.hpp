// The strand of the second sequence: its reverse complement, and a cheap check of whether
// the pair shares far more k-mers with one sequence reverse-complemented than as given,
// the sign of an input on the other strand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace io {

/// The reverse complement of upper-case DNA letters (IUPAC codes and N included).
std::string ReverseComplement(std::string_view bases);

/// The sampling and the thresholds of the strand check; the defaults separate, with wide
/// margins, simulated and real pairs given on the wrong strand from the same pairs on the
/// right one and from unrelated pairs (alpha-satellite arrays of other chromosomes too).
struct OrientationOptions {
  /// Length of the sampled k-mers (at most 30).
  int k = 25;
  /// About this many k-mers of the shorter sequence are sampled (all of them when it has
  /// fewer), chosen by a hash of the k-mer so that both sequences sample the same ones.
  int64_t samples = 10000;
  /// The reverse complement must share at least this many times the sampled k-mers that
  /// the sequence as given shares ...
  double min_ratio = 10.0;
  /// ... and at least this fraction of them, so that a pair that shares almost nothing on
  /// either strand never counts as reversed.
  double min_fraction = 0.10;
  /// ... and at least this many, so that a sample of a few k-mers decides nothing.
  int64_t min_shared = 20;
  /// Each pass over a sequence is cut into chunks of this many k-mer ends, a round of one
  /// chunk per thread at a time.
  size_t chunk = size_t{1} << 18;
};

/// Distinct k-mers sampled from the shorter sequence (those of A, C, G, T only), and how
/// many of them occur in the other sequence as given and in its reverse complement.
struct SharedKmers {
  int64_t sampled = 0;
  int64_t forward = 0;
  int64_t reverse = 0;
  /// Positions of the sampled sequence holding a sampled k-mer, and those among them whose
  /// k-mer occurs nowhere else in it: their ratio estimates how much of the sequence is not
  /// repeated.
  int64_t sampled_positions = 0;
  int64_t unrepeated_positions = 0;

  /// unrepeated_positions / sampled_positions, or 1 (nothing known: none repeated) when
  /// nothing was sampled.
  double UnrepeatedFraction() const;
};

/// Counts the sampled k-mers of `first` and `second` shared on each strand, and the
/// occurrences of each in the shorter sequence; linear in the longer length, memory in the
/// number of samples. The passes over the sequences run on `threads` threads; the counts do
/// not depend on them.
SharedKmers CountSharedKmers(std::string_view first, std::string_view second,
                             const OrientationOptions& options = {}, int threads = 1);

/// Whether `counts` say that one sequence is the reverse complement of what the other
/// matches: the reverse strand shares at least min_ratio times as many sampled k-mers as
/// the forward one, at least min_fraction of them and at least min_shared.
bool LooksReverseComplemented(const SharedKmers& counts, const OrientationOptions& options = {});

}  // namespace io
