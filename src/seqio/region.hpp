// Regions of records as the command line names them: a record name, or NAME:START-END in
// 1-based inclusive positions with optional thousands commas, as samtools writes them.
// Parsing is pure; the reader checks the name and the range against the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace io {

struct Region {
  /// The record's name (its header line up to the first blank).
  std::string name;
  /// The whole record; otherwise the bases start..end, 1-based and inclusive.
  bool whole = true;
  int64_t start = 0;
  int64_t end = 0;
};

/// The region `text` names. A text whose part after the last ':' holds only digits, commas
/// and '-', with at least one '-', is a range and must read NAME:START-END with a non-empty
/// NAME and 1 <= START <= END; any other text is a whole record's name. Throws UserError
/// saying what is wrong (the caller adds which option gave the text).
Region ParseRegion(std::string_view text);

/// The region as samtools writes it: "NAME" or "NAME:START-END" without commas.
std::string RegionText(const Region& region);

}  // namespace io
