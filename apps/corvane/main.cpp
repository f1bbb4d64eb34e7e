// Entry of the corvane program: options, output directory, run log, version record,
// then one alignment run. Every problem a user can cause ends here with one line on
// standard error and a documented exit status (0 done, 1 bad command line, 2 any other).
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iomanip>
#include <iostream>
#include <locale>
#include <sstream>
#include <string>
#include <utility>

#include "common/cl_parser.hpp"
#include "common/logging.hpp"
#include "common/user_error.hpp"
#include "output/dir_utils.hpp"
#include "output/run_directory.hpp"
#include "output/run_log.hpp"
#include "pipeline/pipeline.hpp"
#include "seqio/single_record.hpp"

namespace {

constexpr int kExitCommandLine = 1;
constexpr int kExitFailure = 2;

const char kUsage[] =
    "Usage: corvane --first <file> --second <file> --output-dir <dir> [options]\n"
    "\n"
    "Aligns the second sequence (query) against the first (target) end to end, anchored on\n"
    "rare shared substrings; built for long, repetitive sequences such as centromeric arrays.\n"
    "Each input is a FASTA or FASTQ file (FASTQ when the name ends in .fastq or .fq, either\n"
    "optionally followed by .gz) holding exactly one sequence of A, C, G, T (either case).\n"
    "\n"
    "Options:\n"
    "  --first <file>             target sequence (required; no one-letter form)\n"
    "  -s, --second <file>        query sequence (required)\n"
    "  -o, --output-dir <dir>     output directory, created with its parents (required)\n"
    "  -f, --max_count <n>        occurrence bound for anchor segments (default 50)\n"
    "  --force_highfreq_search    use every frequency class up to the bound, not only the\n"
    "                             rarest one that yields anchors (default off)\n"
    "  --debug                    also write debug-level lines to the log file\n"
    "  -h, --help                 show this text and exit\n"
    "  --version                  show the version and exit\n"
    "\n"
    "Output directory:\n"
    "  cigar_primary.txt, cigar_recursive.txt, cigar.txt   alignment after each stage\n"
    "  shortest_matches.tsv                                 the anchor segments used\n"
    "  min_interval_finder/min_rare_prefixes/               per-class anchor detail\n"
    "  corvane.log (earlier logs in old_logs/), version.txt\n";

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

// The sequence of the single record of `path`, upper case, with its length and name logged.
std::string ReadInput(const std::filesystem::path& path, logging::Logger& logger) {
  StringContig record = io::ReadSingleRecord(path);
  // A path written to a stream is quoted, with '"' and '\' escaped.
  logger.info() << "Length " << record.seq.size() << ", name " << record.id << " from " << path
                << "\n";
  return std::move(record.seq);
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
      {"output-dir=", "first=", "second=", "max_count=50", "debug", "force_highfreq_search"}, {},
      {"o=output-dir", "f=first", "s=second", "f=max_count"});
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
    const std::string first = ReadInput(first_path, logger);
    const std::string second = ReadInput(second_path, logger);
    corvane::CheckAlignable(first.size(), second.size());
    const corvane::RunDirectory run_dir(output_dir);
    run_dir.RemoveEarlierResults();
    corvane::Align(first, second, options, logger, run_dir.Writer(logger));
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
