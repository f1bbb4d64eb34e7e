/*
 * Splits a text at its last ':' and lets the characters after it decide between a range and a
 * plain name. ParseRegion converts both ends through PositionOf, checks their order, and only then
 * sets the name and clears whole. RegionText turns a Region back into text.
 */
#include "seqio/region.hpp"

#include <limits>

#include "common/user_error.hpp"

namespace io {

namespace {

bool IsRangeCharacter(char c) {
  return (c >= '0' && c <= '9') || c == ',' || c == '-';
}

// The number written in `digits` (commas ignored), or -1 when it holds no digit.
int64_t PositionOf(std::string_view digits, std::string_view text) {
  int64_t value = -1;
  for (const char c : digits) {
    if (c == ',') continue;
    const int digit = c - '0';
    // Tested before multiplying, so the next step cannot overflow: 9223372036854775807 passes,
    // 9223372036854775808 throws.
    if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) {
      throw UserError("'" + std::string(text) + "': position '" + std::string(digits) +
                      "' is too large");
    }
    // The first digit replaces the -1, so "1,000" runs 1, 10, 100, 1000.
    value = (value < 0 ? 0 : value * 10) + digit;
  }
  return value;
}

}  // namespace

Region ParseRegion(std::string_view text) {
  if (text.empty()) throw UserError("empty region");
  // The last colon, since names may hold colons: "a:b:5-9" is record "a:b".
  const size_t colon = text.rfind(':');
  Region region;
  if (colon == std::string_view::npos) {
    region.name = std::string(text);
    return region;
  }
  const std::string_view range = text.substr(colon + 1);
  const size_t dash = range.find('-');
  // Without a dash, "chr1:100" stays a whole name.
  bool range_like = !range.empty() && dash != std::string_view::npos;
  for (const char c : range) range_like = range_like && IsRangeCharacter(c);
  if (!range_like) {
    region.name = std::string(text);
    return region;
  }

  const std::string quoted = "'" + std::string(text) + "'";
  if (colon == 0) throw UserError(quoted + ": no record name before ':'");
  const std::string_view start_text = range.substr(0, dash);
  const std::string_view end_text = range.substr(dash + 1);
  if (end_text.find('-') != std::string_view::npos) {
    throw UserError(quoted + ": a range is START-END, with one '-'");
  }
  region.start = PositionOf(start_text, text);
  region.end = PositionOf(end_text, text);
  // An end without digits came back as -1, as in "chr1:5-" or "chr1:,-9".
  if (region.start < 0 || region.end < 0) {
    throw UserError(quoted + ": a range is START-END, with both positions given");
  }
  if (region.start == 0) throw UserError(quoted + ": positions start at 1");
  if (region.end < region.start) throw UserError(quoted + ": the end is before the start");
  region.name = std::string(text.substr(0, colon));
  region.whole = false;
  return region;
}

std::string RegionText(const Region& region) {
  if (region.whole) return region.name;
  return region.name + ":" + std::to_string(region.start) + "-" + std::to_string(region.end);
}

}  // namespace io
