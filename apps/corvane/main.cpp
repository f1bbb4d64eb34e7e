// Entry of the corvane program: options, output directory, run log, version record,
// then one alignment run. Every problem a user can cause ends here with one line on
// standard error and a documented exit status (0 done, 1 bad command line, 2 any other).
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iomanip>
#include <iostream>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <unistd.h>

#include "common/cl_parser.hpp"
#include "common/logging.hpp"
#include "common/user_error.hpp"
#include "output/alignment_stats.hpp"
#include "output/bam.hpp"
#include "output/dir_utils.hpp"
#include "output/run_directory.hpp"
#include "output/run_lock.hpp"
#include "output/run_log.hpp"
#include "output/sequence_info.hpp"
#include "pipeline/memory_estimate.hpp"
#include "pipeline/pipeline.hpp"
#include "seqio/faidx_reader.hpp"
#include "seqio/orientation.hpp"
#include "seqio/region.hpp"
#include "seqio/single_record.hpp"

namespace {

constexpr int kExitCommandLine = 1;
constexpr int kExitFailure = 2;
// More threads than any machine has cores for would only cost memory.
constexpr int64_t kMaxThreads = 1024;
// The value of --first-region and --second-region when not given: a text no record name
// can be, since a name ends at the first blank.
constexpr char kWholeFile[] = "(whole file)";
// The value of --max-memory when not given: the machine's physical memory is the limit.
constexpr char kPhysicalMemory[] = "(physical memory)";

const char kUsage[] =
    "Usage: corvane --first <file> --second <file> --output-dir <dir> [options]\n"
    "\n"
    "Aligns the second sequence (query) against the first (target) end to end, anchored on\n"
    "rare shared substrings; built for long, repetitive sequences such as centromeric arrays.\n"
    "Each input is a FASTA or FASTQ file (FASTQ when the name ends in .fastq or .fq, either\n"
    "optionally followed by .gz) holding exactly one sequence of A, C, G, T (either case;\n"
    "N and IUPAC ambiguity codes are read as N, aligned but never matched), or, with a\n"
    "region option, a plain or bgzip-compressed FASTA file of many records.\n"
    "\n"
    "Options:\n"
    "  --first <file>             target sequence (required; no one-letter form)\n"
    "  -s, --second <file>        query sequence (required)\n"
    "  -o, --output-dir <dir>     output directory, created with its parents (required)\n"
    "  -f, --max_count <n>        occurrence bound for anchor segments (default 50)\n"
    "  --force_highfreq_search    use every frequency class up to the bound, not only the\n"
    "                             rarest one that yields anchors (default off)\n"
    "  --first-region <region>    align only this region of the first file: a record name\n"
    "                             or NAME:START-END (1-based, inclusive, commas allowed),\n"
    "                             read through the file's faidx index (<file>.fai, built\n"
    "                             beside the file when missing)\n"
    "  --second-region <region>   the same for the second file\n"
    "  --second-strand <strand>   forward (default) or reverse: align the reverse\n"
    "                             complement of the second sequence\n"
    "  -t, --threads <n>          threads for the gap blocks of each recursion level, the\n"
    "                             chaining, the polishing windows and the forced finder's\n"
    "                             classes (default 1); every output is the same for any\n"
    "                             number\n"
    "  --max-memory <size>        stop before aligning when the run's estimated peak memory\n"
    "                             (logged) exceeds this: bytes, or K, M, G, T after the\n"
    "                             number (16G, 500M); default the physical memory\n"
    "  --no-class-reports         leave out min_interval_finder/ (one row per position of\n"
    "                             both sequences for each class tried)\n"
    "  --no-polish                end after the chained alignment (cigar_chained.txt); the\n"
    "                             reports then describe it instead of cigar_polished.txt\n"
    "  --bam                      also write alignment.bam and its index\n"
    "  --min-indel <n>            shortest indel listed in large_indels.bed and counted in\n"
    "                             summary.tsv (default 50)\n"
    "  --window <n>               window along the first sequence for identity.bed and the\n"
    "                             identity track of alignment.svg (default 5000)\n"
    "  --debug                    also write debug-level lines to the log file\n"
    "  -h, --help                 show this text and exit\n"
    "  --version                  show the version and exit\n"
    "\n"
    "Output directory:\n"
    "  cigar_primary.txt, cigar_recursive.txt, cigar.txt   the rare-segment pipeline's stages\n"
    "  cigar_chained.txt, cigar_polished.txt                the chained path, polished (final)\n"
    "  shortest_matches.tsv                                 the anchor segments used\n"
    "  min_interval_finder/min_rare_prefixes/               per-class anchor detail\n"
    "  alignment.paf, summary.tsv                           the final alignment, its counts\n"
    "  large_indels.bed, identity.bed, alignment.svg        long indels, identity, dot plot\n"
    "  corvane.log (earlier logs in old_logs/), version.txt\n"
    "  alignment.bam, alignment.bam.bai                     with --bam\n";

bool HasWord(int argc, char** argv, std::initializer_list<const char*> words) {
  for (int i = 1; i < argc; ++i) {
    for (const char* word : words) {
      if (std::strcmp(argv[i], word) == 0) return true;
    }
  }
  return false;
}

// The start-time line: local time as the classic locale writes it, with the zone.
std::string StartTime() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << std::put_time(&local, "%c %Z");
  return text.str();
}

// The input file named by `option`, made absolute and canonical; it must be a readable
// regular file.
std::filesystem::path InputPath(const CLParser& parser, const std::string& option) {
  const std::string& value = parser.getValue(option);
  std::error_code error;
  const std::filesystem::path path = std::filesystem::canonical(value, error);
  if (error) throw UserError("--" + option + ": cannot open '" + value + "': " + error.message());
  if (std::filesystem::is_directory(path)) {
    throw UserError("--" + option + ": '" + value + "' is a directory, not a sequence file");
  }
  std::ifstream probe(path, std::ios::binary);
  if (!probe) {
    throw UserError("--" + option + ": cannot read '" + value + "': " + std::strerror(errno));
  }
  return path;
}

// The value of --max_count read like the standard string-to-int conversion: leading
// white space, an optional sign, then digits; anything after the digits is ignored.
int MaxCount(const std::string& value) {
  const char* begin = value.c_str();
  char* end = nullptr;
  errno = 0;
  const long long number = std::strtoll(begin, &end, 10);
  if (end == begin) throw UserError("--max_count: '" + value + "' is not a number");
  if (errno == ERANGE || number < INT_MIN || number > INT_MAX) {
    throw UserError("--max_count: '" + value + "' is outside the range of a 32-bit integer");
  }
  return static_cast<int>(number);
}

// The value of a length option: a positive whole number, digits only.
int64_t PositiveInteger(const CLParser& parser, const std::string& option) {
  const std::string& value = parser.getValue(option);
  bool digits = !value.empty() && value.size() <= 12;
  for (const char c : value) digits = digits && c >= '0' && c <= '9';
  const int64_t number = digits ? std::stoll(value) : 0;
  if (number <= 0) {
    throw UserError("--" + option + ": '" + value +
                    "' is not a positive whole number (at most 12 digits)");
  }
  return number;
}

// The value of --max-memory in bytes: a positive whole number, optionally followed by K, M,
// G or T (either case) for KiB, MiB, GiB or TiB.
uint64_t MemorySize(const std::string& value) {
  uint64_t number = 0;
  const char* const end = value.data() + value.size();
  const auto [digits_end, status] = std::from_chars(value.data(), end, number);
  const std::string_view suffix(digits_end, static_cast<size_t>(end - digits_end));
  const size_t unit = suffix.size() == 1 ? std::string_view("KMGT").find(static_cast<char>(
                                               std::toupper(static_cast<unsigned char>(suffix[0]))))
                                         : std::string_view::npos;
  const bool well_formed =
      digits_end != value.data() && (suffix.empty() || unit != std::string_view::npos);
  const int shift = suffix.empty() ? 0 : 10 * (static_cast<int>(unit) + 1);
  if (well_formed && (status == std::errc::result_out_of_range ||
                      number > (std::numeric_limits<uint64_t>::max() >> shift))) {
    throw UserError("--max-memory: '" + value + "' is too large");
  }
  if (!well_formed || number == 0) {
    throw UserError("--max-memory: '" + value +
                    "' is not a size: a positive whole number of bytes, optionally followed by "
                    "K, M, G or T (as in 16G or 500M)");
  }
  return number << shift;
}

// The machine's physical memory in bytes; 0 when the system does not tell.
uint64_t PhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

// Bytes in whole MiB, or KiB or bytes below one MiB, rounded up or down.
std::string SizeText(uint64_t bytes, bool round_up) {
  for (const auto& [shift, unit] : {std::pair<int, const char*>{20, " MiB"}, {10, " KiB"}}) {
    const uint64_t size = uint64_t{1} << shift;
    if (bytes >= size) {
      return std::to_string(bytes / size + (round_up && bytes % size != 0 ? 1 : 0)) + unit;
    }
  }
  return std::to_string(bytes) + " bytes";
}

// The run's memory limit: --max-memory when given, else the physical memory (0: none known).
struct MemoryLimit {
  uint64_t bytes = 0;
  bool from_option = false;
};

MemoryLimit MemoryLimitOf(const CLParser& parser) {
  const std::string& value = parser.getValue("max-memory");
  if (value == kPhysicalMemory) return {PhysicalMemory(), false};
  return {MemorySize(value), true};
}

// Logs the estimated peak memory of aligning sequences of these lengths, and stops the run
// before anything is built when the estimate exceeds the limit.
void CheckMemory(size_t first_length, size_t second_length, double unrepeated_fraction,
                 const corvane::AlignOptions& options, const MemoryLimit& limit,
                 logging::Logger& logger) {
  const corvane::MemoryEstimate estimate =
      corvane::EstimateMemory(first_length, second_length, options, unrepeated_fraction);
  const std::string needed = SizeText(estimate.peak, true);
  const std::string allowed = SizeText(limit.bytes, false);
  logger.info() << "Estimated peak memory: " << needed << " (limit "
                << (limit.bytes == 0 ? std::string("none: the physical memory is unknown")
                                     : allowed + (limit.from_option ? " from --max-memory"
                                                                    : ", the physical memory"))
                << ")\n";
  logger.trace() << "Memory estimate: " << SizeText(estimate.base, true)
                 << (options.keep_class_records
                         ? " for the program, the sequences and the class reports' formatting"
                         : " for the program and sequences")
                 << ", then the largest of " << SizeText(estimate.index, true) << " for the index, "
                 << SizeText(estimate.primary_chaining, true)
                 << " for the rare segments' chaining (" << std::lround(100 * unrepeated_fraction)
                 << "% of the sampled positions not repeated), "
                 << SizeText(estimate.kept_records + estimate.chaining, true)
                 << " for the chaining, "
                 << SizeText(estimate.kept_records + estimate.polishing, true)
                 << " for the polishing\n";
  if (limit.bytes == 0 || estimate.peak <= limit.bytes) return;
  if (limit.from_option) {
    throw UserError("--max-memory: the estimated peak memory of this run, " + needed +
                    ", exceeds the limit of " + allowed);
  }
  throw UserError("the estimated peak memory of this run, " + needed +
                  ", exceeds the physical memory of this machine, " + allowed +
                  " (--max-memory sets another limit)");
}

// An input sequence as aligned, with what the outputs say about it.
struct Input {
  std::string bases;
  corvane::SequenceInfo info;
};

// One line on the N of a sequence ("first" or "second"), when it holds any.
void LogAmbiguity(const std::string& which, const io::AmbiguityCounts& counts,
                  logging::Logger& logger) {
  if (!counts.Any()) return;
  logger.info() << which << ": " << counts.n_bases << " N bases in " << counts.n_runs << " runs, "
                << counts.iupac_codes << " IUPAC codes turned into N\n";
}

// The sequence of `path`: its single record, or the region `region` (kWholeFile for none),
// upper case, with its length, name and region logged.
Input ReadInput(const std::filesystem::path& path, const std::string& region_option,
                const std::string& region, logging::Logger& logger) {
  Input input;
  const std::string which = region_option.substr(0, region_option.find('-'));
  if (region == kWholeFile) {
    io::SingleRecord record = io::ReadSingleRecord(path);
    // A path written to a stream is quoted, with '"' and '\' escaped.
    logger.info() << "Length " << record.seq.size() << ", name " << record.id << " from " << path
                  << "\n";
    input.info.name = corvane::RecordName(record.id);
    input.info.record_length = static_cast<int64_t>(record.seq.size());
    input.info.region_length = input.info.record_length;
    input.bases = std::move(record.seq);
    LogAmbiguity(which, record.ambiguity, logger);
    return input;
  }
  io::RegionSequence sequence;
  try {
    sequence = io::ReadRegion(path, region);
  } catch (const UserError& failure) {
    throw UserError("--" + region_option + ": " + failure.what());
  }
  input.info.name = sequence.name;
  input.info.record_length = sequence.record_length;
  input.info.region_start = sequence.start;
  input.info.region_length = static_cast<int64_t>(sequence.bases.size());
  input.bases = std::move(sequence.bases);
  io::Region aligned{input.info.name, false, input.info.region_start + 1,
                     input.info.region_start + input.info.region_length};
  logger.info() << "Length " << input.bases.size() << ", region " << io::RegionText(aligned)
                << " of a record of " << input.info.record_length << " from " << path << "\n";
  LogAmbiguity(which, sequence.ambiguity, logger);
  return input;
}

// Whether --second-strand asks for the reverse complement of the second sequence.
bool SecondReversed(const std::string& value) {
  if (value == "forward") return false;
  if (value == "reverse") return true;
  throw UserError("--second-strand: '" + value + "' is neither forward nor reverse");
}

// Warns, on standard error and in the log, when the second sequence as aligned shares far
// more k-mers with the first once reverse-complemented: it was most likely given on the
// other strand.
void CheckStrand(const Input& second, const io::SharedKmers& shared, logging::Logger& logger) {
  const io::OrientationOptions options;
  logger.trace() << "Sampled " << options.k << "-mers shared by the sequences: " << shared.forward
                 << " as aligned, " << shared.reverse << " with one reverse-complemented, of "
                 << shared.sampled << "\n";
  if (!io::LooksReverseComplemented(shared, options)) return;
  const std::string warning =
      "Warning: the second sequence looks reverse-complemented against the first (of " +
      std::to_string(shared.sampled) + " sampled " + std::to_string(options.k) + "-mers, " +
      std::to_string(shared.reverse) + " are shared on the other strand and " +
      std::to_string(shared.forward) + " as aligned); consider --second-strand " +
      (second.info.reverse ? "forward" : "reverse");
  std::cout.flush();
  std::cerr << warning << std::endl;
  logger.trace() << warning << "\n";
}

std::string CommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) line += (i == 0 ? "" : " ") + std::string(argv[i]);
  return line;
}

void PrepareOutputDir(const std::filesystem::path& output_dir) {
  std::error_code error;
  if (std::filesystem::exists(output_dir, error) && !std::filesystem::is_directory(output_dir)) {
    throw UserError("--output-dir: '" + output_dir.string() + "' exists and is not a directory");
  }
  try {
    ensure_dir_existance(output_dir);
  } catch (const std::filesystem::filesystem_error& failure) {
    throw UserError("--output-dir: cannot create '" + output_dir.string() +
                    "': " + failure.code().message());
  }
}

int Run(int argc, char** argv) {
  CLParser parser(
      {"output-dir=", "first=", "second=", "max_count=50", "debug", "force_highfreq_search",
       std::string("first-region=") + kWholeFile, std::string("second-region=") + kWholeFile,
       "second-strand=forward", "bam", "min-indel=50", "window=5000", "no-polish", "threads=1",
       "no-class-reports", std::string("max-memory=") + kPhysicalMemory},
      {}, {"o=output-dir", "f=first", "s=second", "f=max_count", "t=threads"});
  parser.parseCL(argc, argv);
  for (const std::string& problem : parser.getErrors()) {
    std::cerr << "Warning: " << problem << " (ignored; see --help)" << std::endl;
  }
  if (!parser.check().empty()) {
    std::cerr << "Incorrect parameters" << std::endl;
    std::cerr << parser.check() << std::endl;
    return kExitCommandLine;
  }

  const std::filesystem::path output_dir = parser.getValue("output-dir");
  PrepareOutputDir(output_dir);
  // Held until the run ends; taken before the log rotation so that a run refused here
  // changes nothing in the directory.
  const corvane::RunLock run_lock(output_dir);
  const bool debug = parser.getCheck("debug");

  logging::LoggerStorage ls(output_dir, "corvane");
  logging::Logger logger(true);
  try {
    logger.addLogFile(ls.newLoggerFile(),
                      debug ? logging::LogLevel::debug : logging::LogLevel::trace);
  } catch (const std::filesystem::filesystem_error& failure) {
    throw UserError("cannot keep the previous log in '" + (output_dir / "old_logs").string() +
                    "': " + failure.code().message());
  }
  logger << "Time: " << StartTime() << std::endl;
  for (int i = 0; i < argc; ++i) logger << argv[i] << " ";
  logger << std::endl;
  logging::logGit(logger, output_dir / "version.txt");

  try {
    const std::filesystem::path first_path = InputPath(parser, "first");
    const std::filesystem::path second_path = InputPath(parser, "second");
    corvane::AlignOptions options;
    options.max_count = MaxCount(parser.getValue("max_count"));
    options.force_highfreq_search = parser.getCheck("force_highfreq_search");
    options.polish = !parser.getCheck("no-polish");
    const bool class_reports = !parser.getCheck("no-class-reports");
    options.keep_class_records = class_reports;
    const int64_t threads = PositiveInteger(parser, "threads");
    if (threads > kMaxThreads) {
      throw UserError("--threads: '" + parser.getValue("threads") + "' is more than " +
                      std::to_string(kMaxThreads) + " threads");
    }
    options.threads = static_cast<int>(threads);
    const MemoryLimit memory_limit = MemoryLimitOf(parser);
    corvane::ReportOptions report_options;
    report_options.min_indel = PositiveInteger(parser, "min-indel");
    report_options.window = PositiveInteger(parser, "window");
    const bool reverse = SecondReversed(parser.getValue("second-strand"));
    const bool bam = parser.getCheck("bam");
    const Input first =
        ReadInput(first_path, "first-region", parser.getValue("first-region"), logger);
    Input second =
        ReadInput(second_path, "second-region", parser.getValue("second-region"), logger);
    if (reverse) {
      second.bases = io::ReverseComplement(second.bases);
      second.info.reverse = true;
      logger.info() << "Aligning the reverse complement of the second sequence\n";
    }
    corvane::CheckAlignable(first.bases.size(), second.bases.size());
    // One sample of k-mers tells the strand and how much of the pair is not repeated, which
    // the memory estimate needs.
    const io::SharedKmers shared =
        io::CountSharedKmers(first.bases, second.bases, {}, options.threads);
    CheckMemory(first.bases.size(), second.bases.size(), shared.UnrepeatedFraction(), options,
                memory_limit, logger);
    if (bam) corvane::CheckBamNames(first.info, second.info);
    CheckStrand(second, shared, logger);
    const corvane::RunDirectory run_dir(output_dir, class_reports);
    run_dir.RemoveEarlierResults();
    corvane::RemoveEarlierBam(output_dir);
    const corvane::Alignment alignment =
        corvane::Align(first.bases, second.bases, options, logger, run_dir.Writer(logger));
    // Every report describes the last stage's alignment.
    const corvane::Cigar& final_alignment = corvane::LastStage(alignment, options);
    run_dir.WriteReports(final_alignment, {first.bases, first.info}, {second.bases, second.info},
                         report_options, logger);
    if (bam) {
      corvane::WriteBam(output_dir, final_alignment, first.bases, first.info, second.bases,
                        second.info, {CORVANE_VERSION, CommandLine(argc, argv)});
      logger.info() << "BAM exported to " << (output_dir / corvane::kBamFileName).string() << "\n";
    }
  } catch (const UserError& failure) {
    // Keep the reason in the log too, so the log of a failed run says why it ended.
    logger.trace() << "Run stopped: " << failure.what() << "\n";
    throw;
  }
  logger.info() << "Thank you for using Corvane!\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (HasWord(argc, argv, {"--help", "-h"})) {
    std::cout << kUsage;
    return 0;
  }
  if (HasWord(argc, argv, {"--version"})) {
    std::cout << "corvane " << CORVANE_VERSION << "\n";
    return 0;
  }
  try {
    return Run(argc, argv);
  } catch (const UserError& failure) {
    std::cout.flush();
    std::cerr << failure.what() << std::endl;
    return kExitFailure;
  }
}
