// What the output files say about each input sequence besides its bases: the record it
// came from, the region of that record that was aligned, and its orientation.
#pragma once

#include <cstdint>
#include <string>

namespace corvane {

struct SequenceInfo {
  /// The record's name: its header line up to the first blank.
  std::string name;
  /// Length of the whole record.
  int64_t record_length = 0;
  /// 0-based start of the aligned region in the record (0 without a region).
  int64_t region_start = 0;
  /// Length of the aligned region (the record length without a region).
  int64_t region_length = 0;
  /// The aligned sequence is the reverse complement of the region.
  bool reverse = false;
};

/// The name of a record from its header line: everything before the first blank or tab.
inline std::string RecordName(const std::string& header) {
  return header.substr(0, header.find_first_of(" \t"));
}

}  // namespace corvane
