#include "seqio/single_record.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/user_error.hpp"
#include "seqio/seqio.hpp"

namespace io {

SingleRecord ReadSingleRecord(const std::filesystem::path& path) {
  // The reader takes a file it cannot open for an empty one; say what really happened.
  if (!std::ifstream(path, std::ios::binary)) {
    throw UserError(path.string() + ": cannot open: " + std::strerror(errno));
  }
  // Limits that never cut a record into pieces.
  const size_t min_read_size = (size_t{1} << 63) - 1;
  const size_t overlap = (size_t{1} << 61) - 1;
  SeqReader reader(Library{path}, min_read_size, overlap);
  // The text is kept as read: the packed Sequence holds no N.
  std::vector<StringContig> records = reader.readAllRecords();
  if (records.size() != 1) {
    throw UserError(path.string() + ": expected exactly one sequence record, found " +
                    std::to_string(records.size()));
  }
  SingleRecord record;
  static_cast<StringContig&>(record) = std::move(records.front());
  record.ambiguity = NormalizeRecordText(record, path);
  return record;
}

}  // namespace io
