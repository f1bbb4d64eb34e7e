// Whether a block of a sequence is a near copy of the sequence right next to it, as a
// copy-number change of a tandem repeat unit leaves it: the block is compared by edit
// distance with the same number of bases just before it and just after it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane {

/// The identity from which a block counts as a near copy of a neighbour.
constexpr double kNearCopyIdentity = 0.9;

/// Blocks up to this length are compared exactly; longer ones through WFA2-lib's adaptive
/// wavefront reduction, which bounds the work but may overstate the distance.
constexpr int64_t kExactNearCopyLength = 100000;

/// The edit distance d of the block [begin, begin + length) of `sequence` to the closer of
/// its two neighbours, [begin - length, begin) and [begin + length, begin + 2 length), each
/// cut at the ends of `sequence`, when the block is a near copy of it: when its identity
/// 1 - d / length is at least kNearCopyIdentity. nullopt otherwise and for an empty block.
/// Exact for blocks up to kExactNearCopyLength; for longer ones a returned distance is
/// always met by an alignment, but a near copy may be missed. Requires the block inside
/// `sequence`.
std::optional<int64_t> NearCopyDistance(std::string_view sequence, int64_t begin, int64_t length);

}  // namespace corvane
