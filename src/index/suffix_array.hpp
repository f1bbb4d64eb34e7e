// Suffix array and LCP array of a text whose last character occurs nowhere else, such as
// the join first + "$" + second + "#" of an alignment task, as plain 32-bit arrays. The
// suffixes are sorted by induced sorting in linear time, the LCP array follows in linear
// time; prefix doubling stays available as an independent reference construction.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "index/induced_sort.hpp"

namespace suffix_array {

/// Start positions of the suffixes of `text` in ascending order, by induced sorting on
/// `threads` threads; the result does not depend on it. With `bwt`, also sets (*bwt)[r] to
/// the character before the suffix of rank r (its Burrows-Wheeler transform: text[sa[r] - 1],
/// '\0' for the suffix at 0), which the sort reads anyway. Preconditions: the last character
/// is unique. std::length_error when `text` is 2^31 - 1 characters or longer.
std::vector<uint32_t> BuildSuffixArray(std::string_view text, int threads = 1,
                                       std::string* bwt = nullptr);

/// The same array by prefix doubling over cyclic shifts (character codes 0..127); sets
/// `passes` to the number of doubling passes that ran (0 when all characters differ).
std::vector<uint32_t> BuildSuffixArrayByPrefixDoubling(std::string_view text, int& passes);

/// Length of the common prefix of the suffixes of `text` at `a` and `b`, known to be at
/// least `known`; compares eight characters at a time.
int64_t CommonPrefixLength(std::string_view text, int64_t a, int64_t b, int64_t known);

/// lcp[r] is the common prefix length of the suffixes at ranks r and r + 1 of
/// `suffix_array`, the suffix array of `text`; n - 1 entries (none for an empty text). Built on
/// `threads` threads; the result does not depend on it.
std::vector<uint32_t> BuildLcpArray(std::string_view text,
                                    const std::vector<uint32_t>& suffix_array, int threads = 1);

/// Lowers every lcp[r] to the common prefix of the two suffixes that holds no 'N', so that
/// no shared segment read from the arrays contains an unknown base: the LCP array of `text`
/// as if each N were a character of its own. Leaves `lcp` untouched, in one scan of `text`,
/// when `text` holds no N. Requires the arrays of BuildSuffixArray and BuildLcpArray.
void CapLcpAtN(std::string_view text, const std::vector<uint32_t>& suffix_array,
               std::vector<uint32_t>& lcp);

}  // namespace suffix_array
