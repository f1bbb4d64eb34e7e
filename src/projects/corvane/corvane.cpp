/*
 * Aligns two sequences, each read from its own file, by refining one run-length alignment in
 * place. A first task spans both sequences; neighbouring deletions and insertions of at least two
 * characters each are queued and aligned again as smaller tasks, whose results replace them and
 * may queue more. Tasks carry list positions in the shared Cigar and absolute offsets, so results
 * are spliced in without a rescan. Once the queue is empty, pairs of equal length become matches
 * and mismatches. The alignment is written out after each of these three stages.
 */
#include "projects/corvane/corvane.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "projects/corvane/min_interval.hpp"
#include "projects/corvane/sparse_aligner.hpp"
#include "tools/common/dir_utils.hpp"
#include "tools/common/user_error.hpp"
#include "tools/sequences/seqio.hpp"
#include "tools/sequences/verify.hpp"
#include "tools/suffix_array/suffix_array.hpp"

namespace corvane {

namespace {

// RemoveEarlierResults deletes exactly these names, so a result file added to Find or RunTask must
// be listed here too, or an old copy could outlive a failed run.
constexpr const char* kResultFiles[] = {"cigar_primary.txt", "cigar_recursive.txt", "cigar.txt",
                                        "shortest_matches.tsv"};

bool IsIndel(CigarMode mode) {
  return mode == CigarMode::I || mode == CigarMode::D;
}

// Moves the positions `i` (first sequence) and `j` (second) past `fragment`.
void Advance(const CigarFragment& fragment, int64_t& i, int64_t& j) {
  if (fragment.mode != CigarMode::I) i += fragment.length;
  if (fragment.mode != CigarMode::D) j += fragment.length;
}

}  // namespace

// Walks `cigar` and its copy inside the main alignment in step, so `main_cigar_it` must start at
// the copy of the first fragment. With st1 = 100, st2 = 200 and 5M3D4I2M, the queued task starts
// at 105 and 205 with lengths 3 and 4, and points at the 3D.
void QueueGapBlocks(std::queue<MinSeqTask>& queue, const Cigar& cigar,
                    Cigar::iterator main_cigar_it, int64_t st1, int64_t st2) {
  if (cigar.empty()) return;
  int64_t i = st1;
  int64_t j = st2;
  for (auto it1 = cigar.begin(), it2 = std::next(it1); it2 != cigar.end();
       ++it1, ++it2, ++main_cigar_it) {
    if (IsIndel(it1->mode) && IsIndel(it2->mode) && std::min(it1->length, it2->length) >= 2) {
      VERIFY(it1->mode != it2->mode);
      // The pair may come in either order; the task needs the deletion as its span of the first
      // sequence and the insertion as that of the second.
      const CigarFragment& deletion = it1->mode == CigarMode::D ? *it1 : *it2;
      const CigarFragment& insertion = it1->mode == CigarMode::I ? *it1 : *it2;
      queue.push({main_cigar_it, i, deletion.length, j, insertion.length});
    }
    Advance(*it1, i, j);
  }
}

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
  // A path written to a stream is quoted, with '"' and '\' escaped.
  logger.info() << "Length " << contig.seq.size() << ", name " << contig.id << " from " << path
                << "\n";
  return contig.str();
}

// The two distinct end marks keep a common prefix of a suffix from each part from running past
// either part's end, provided neither sequence contains them.
std::string Corvane::ConcatContigs(const std::string& first, const std::string& second) const {
  std::string concat;
  concat.reserve(first.size() + second.size() + 2);
  concat.append(first).append("$").append(second).append("#");
  return concat;
}

void Corvane::RemoveEarlierResults() const {
  // A run that fails midway must not leave an earlier run's results beside its own.
  for (const char* name : kResultFiles) {
    std::error_code ignored;
    std::filesystem::remove(output_dir / name, ignored);
  }
}

void Corvane::ExportCigar(const Cigar& cigar, const std::string& file_name, const char* what,
                          const char* line_end) const {
  std::string name = output_dir.string();
  if (name.empty() || name.back() != '/') name += '/';
  name += file_name;
  writeFileAtomically(name, [&](std::ostream& os) { os << cigar; });
  logger.info() << what << name << line_end;
}

void Corvane::Find(const std::filesystem::path& first_path,
                   const std::filesystem::path& second_path) const {
  const std::string first = ReadContig(first_path);
  const std::string second = ReadContig(second_path);
  // Positions in the joined text first + "$" + second + "#" are 32-bit signed.
  const uint64_t joined_length = uint64_t{first.size()} + second.size() + 2;
  // The largest accepted sum is 2147483644, which with the two marks gives 2147483646.
  if (joined_length >= uint64_t{std::numeric_limits<int32_t>::max()}) {
    throw UserError("the two sequences are too long to align together: " +
                    std::to_string(first.size()) + " + " + std::to_string(second.size()) +
                    " characters; their sum must stay below 2147483645");
  }
  // Done only after both inputs have been read and accepted, so a rejected input leaves the
  // earlier results in place.
  RemoveEarlierResults();

  Cigar cigar;
  std::queue<MinSeqTask> queue;
  // In an empty Cigar begin() equals end(), so AssignInterval removes nothing for this task and
  // just inserts the primary alignment.
  queue.push({cigar.begin(), 0, static_cast<int64_t>(first.size()), 0,
              static_cast<int64_t>(second.size())});

  logger.info() << "Running primary alignment...\n";
  RunTask(queue, cigar, first, second, true, true);
  logger.info() << "Number of indel-blocks " << queue.size() << "\n";
  queue.pop();
  logger.info() << "Finished running primary alignment\n";
  cigar.Summary(logger);

  logger.info() << "Running recursive alignments...\n";
  ExportCigar(cigar, "cigar_primary.txt", "Primary cigar exported to ", "\n\n");

  // The queue holds one level of blocks after another: children go behind all waiting tasks.
  size_t level = 0;
  size_t left_in_level = 0;
  // This ends because a block queues children only when its alignment has at least three
  // fragments, and a child spans just two of them, so it is smaller than its parent.
  while (!queue.empty()) {
    if (left_in_level == 0) {
      left_in_level = queue.size();
      logger.trace() << "Recursion level " << ++level << ": " << left_in_level << " blocks\n";
    }
    RunTask(queue, cigar, first, second, false, false);
    queue.pop();
    --left_in_level;
  }
  cigar.AssertValidity(first, second);
  logger.info() << "Finished running recursive alignment\n";
  cigar.Summary(logger);
  ExportCigar(cigar, "cigar_recursive.txt", "Cigar after recursion exported to ", "\n\n");

  logger.info() << "Assigning mismatches...\n";
  AssignMismatches(cigar, first, second);
  logger.info() << "Finished assigning mismatches\n";
  cigar.Summary(logger);
  ExportCigar(cigar, "cigar.txt", "Cigar w/ mismatches exported to ", "\n");
}

// Aligns the task at the front of the queue and appends its children, but leaves it there: the
// caller must pop it afterwards.
void Corvane::RunTask(std::queue<MinSeqTask>& queue, Cigar& main_cigar, const std::string& first,
                      const std::string& second, bool exprt, bool assert_validity) const {
  const MinSeqTask task = queue.front();
  const std::string first_substr = first.substr(task.st1, task.len1);
  const std::string second_substr = second.substr(task.st2, task.len2);
  const std::string concat = ConcatContigs(first_substr, second_substr);

  logger.debug() << "Building suffix array...\n";
  const suffix_array::SuffixArray<std::string, long> suf_arr(concat);
  logger.debug() << "Building LCP array...\n";
  const suffix_array::LCP<std::string> lcp(suf_arr);

  const MinIntervalFinder segment_finder(logger, max_freq, force_highfreq_search, exprt,
                                         output_dir / "min_interval_finder");
  logger.debug() << "Computing rare segments...\n";
  const MinIntervalCollections int_col =
      segment_finder.Find(lcp, static_cast<int>(first_substr.size()));
  // Only the primary run passes `exprt`, so the blocks aligned later do not overwrite the table
  // for the whole sequences.
  if (exprt) {
    writeFileAtomically(output_dir / "shortest_matches.tsv",
                        [&](std::ostream& os) { os << int_col; });
  }

  logger.debug() << "Aligning...\n";
  const Cigar cigar = SparseAligner(logger).Align(int_col, first_substr, second_substr);
  // The block's own two fragments are erased here, so `task.cigar_it` is dead afterwards and the
  // returned position takes its place. Positions held by tasks for other fragments stay valid, as
  // the fragments are in a std::list.
  Cigar::iterator main_cigar_it = main_cigar.AssignInterval(cigar, task.cigar_it);
  logger.debug() << "Finished alignment\n";

  // A Cigar of one or two fragments is a single match run or the block unchanged.
  if (cigar.Size() > 2) QueueGapBlocks(queue, cigar, main_cigar_it, task.st1, task.st2);
  // The replay is against the whole sequences, so it fits only a task that spans both; Find checks
  // the refined alignment itself after the loop.
  if (assert_validity) cigar.AssertValidity(first, second);
}

void Corvane::AssignMismatches(Cigar& cigar, const std::string& first,
                               const std::string& second) const {
  if (cigar.Size() <= 1) return;
  int64_t i = 0;
  int64_t j = 0;
  std::unordered_map<int32_t, int64_t> counter;
  auto it1 = cigar.begin();
  while (it1 != cigar.end() && std::next(it1) != cigar.end()) {
    auto it2 = std::next(it1);
    if (!(IsIndel(it1->mode) && IsIndel(it2->mode) && it1->length == it2->length)) {
      // Only the first fragment is passed, so the second can still pair with the one after it.
      Advance(*it1, i, j);
      it1 = it2;
      continue;
    }
    const int64_t length = it1->length;
    ++counter[static_cast<int32_t>(length)];
    // Erasing the second fragment first leaves both iterators on the fragment after the pair. The
    // new runs go in before it, so the loop does not visit them again.
    it2 = cigar.Erase(it2);
    it1 = cigar.Erase(it1);
    VERIFY(it1 == it2);
    // Maximal runs of equal and of unequal characters, alternating M and X.
    int64_t run_start = 0;
    // `k == length` closes the last run and is tested first, so no column beyond the block is
    // read. For ACG against ATG, k = 1 inserts 1M, k = 2 inserts 1X and k = 3 inserts 1M. These
    // runs are not merged with a neighbouring M.
    for (int64_t k = 1; k <= length; ++k) {
      const bool run_equal = first[i + run_start] == second[j + run_start];
      if (k == length || (first[i + k] == second[j + k]) != run_equal) {
        cigar.Insert(it1, {k - run_start, run_equal ? CigarMode::M : CigarMode::X});
        run_start = k;
      }
    }
    i += length;
    j += length;
  }
  for (const auto& [length, count] : counter) {
    logger.trace() << "Square Indel-block of length " << length << " appears " << count
                   << " times\n";
  }
  cigar.AssertValidity(first, second);
}

}  // namespace corvane
