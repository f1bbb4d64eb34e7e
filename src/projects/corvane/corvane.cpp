#include "projects/corvane/corvane.hpp"

#include <limits>
#include <utility>

#include "tools/common/user_error.hpp"
#include "tools/sequences/seqio.hpp"

namespace corvane {

Corvane::Corvane(logging::Logger& logger, std::filesystem::path output_dir, int max_freq,
                 bool force_highfreq_search)
    : logger(logger),
      max_freq(max_freq),
      force_highfreq_search(force_highfreq_search),
      output_dir(std::move(output_dir)) {}

std::string Corvane::ReadContig(const std::filesystem::path& path) const {
  // Limits that never cut a record into pieces.
  const size_t min_read_size = (size_t{1} << 63) - 1;
  const size_t overlap = (size_t{1} << 61) - 1;
  io::SeqReader reader(io::Library{path}, min_read_size, overlap);
  std::vector<Contig> contigs = reader.readAllContigs();
  if (contigs.size() != 1) {
    throw UserError(path.string() + ": expected exactly one sequence record, found " +
                    std::to_string(contigs.size()));
  }
  const Contig& contig = contigs.front();
  logger.info() << "Length " << contig.seq.size() << ", name " << contig.id << " from " << path
                << "\n";
  return contig.str();
}

void Corvane::Find(const std::filesystem::path& first_path,
                   const std::filesystem::path& second_path) const {
  const std::string first = ReadContig(first_path);
  const std::string second = ReadContig(second_path);
  // Positions in the joined text first + "$" + second + "#" are 32-bit signed.
  const uint64_t joined_length = uint64_t{first.size()} + second.size() + 2;
  if (joined_length >= uint64_t{std::numeric_limits<int32_t>::max()}) {
    throw UserError("the two sequences are too long to align together: " +
                    std::to_string(first.size()) + " + " + std::to_string(second.size()) +
                    " characters; their sum must stay below 2147483645");
  }
}

}  // namespace corvane
