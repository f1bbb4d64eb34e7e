/*
 * Sends log text character by character to the console and to log files, filtered by level, and
 * also keeps old logs under numbered names and records the git state of the current directory.
 * Starting a line sets the current level, which governs all text streamed until the next line
 * start. newLoggerFile() has to run before addLogFile() opens the same path, because opening
 * truncates the file and the previous log would be lost.
 */
#include "tools/common/logging.hpp"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "tools/common/string_utils.hpp"

extern char** environ;

namespace logging {

std::string formatTimeSpace(uint64_t elapsed_seconds, uint64_t peak_kb) {
  auto mem = static_cast<uint64_t>(static_cast<double>(peak_kb) * 0.001);
  double shown = static_cast<double>(mem);
  const char* unit = "Mb";
  // 500 is still shown as 500Mb, while 501 becomes 0.5Gb; a peak of 1234567 kB gives 1234, then 12
  // tenths, shown as 1.2Gb.
  if (mem > 500) {
    // Tenths of a gigabyte, truncated rather than rounded.
    shown = static_cast<double>(mem / 100) * 0.1;
    unit = "Gb";
  }
  std::ostringstream text;
  text << itos(elapsed_seconds / 3600, 2) << ":" << itos(elapsed_seconds / 60 % 60, 2) << ":"
       << itos(elapsed_seconds % 60, 2) << " " << shown << unit << " ";
  return text.str();
}

TimeSpace::TimeSpace() {
  clock_gettime(CLOCK_MONOTONIC, &start);
}

std::string TimeSpace::get() const {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The nanosecond difference can be negative and the seconds make up for it: from 1.9 s to 3.1 s
  // it is -0.8 + 2 = 1.2.
  const double elapsed = static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9 +
                         static_cast<double>(now.tv_sec - start.tv_sec);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return formatTimeSpace(static_cast<uint64_t>(elapsed), static_cast<uint64_t>(usage.ru_maxrss));
}

// The logger is its own stream buffer, so text inserted with << arrives in overflow().
Logger::Logger(bool _add_cout)
    : std::ostream(this), empty_logger(nullptr), curlevel(LogLevel::trace), add_cout(_add_cout) {}

Logger::~Logger() {
  for (LogStream& stream : oss) stream.os->close();
}

void Logger::addLogFile(const std::filesystem::path& fn, LogLevel level) {
  oss.push_back({std::make_unique<std::ofstream>(fn, std::ios::out | std::ios::trunc), level});
}

Logger& Logger::startLine(LogLevel level, const char* tag) {
  curlevel = level;
  *this << time.get() << tag;
  return *this;
}

Logger& Logger::stage() {
  return startLine(LogLevel::stage, " STAGE: ");
}
Logger& Logger::info() {
  return startLine(LogLevel::info, " INFO: ");
}
Logger& Logger::trace() {
  return startLine(LogLevel::trace, " TRACE: ");
}
Logger& Logger::debug() {
  return startLine(LogLevel::debug, " DEBUG: ");
}

bool Logger::reachesConsole() const {
  return add_cout && curlevel <= LogLevel::info;
}

void Logger::forceFlush() {
  if (reachesConsole()) std::cout.flush();
  for (LogStream& stream : oss) {
    if (stream.level >= curlevel) stream.os->flush();
  }
}

// Passes one character to each destination that accepts the current level. A newline flushes them,
// so finished lines do not wait in a buffer. The result 0 differs from eof, which tells the stream
// that the write succeeded.
int Logger::overflow(int c) {
  if (c == std::streambuf::traits_type::eof()) return 0;
  const char ch = std::streambuf::traits_type::to_char_type(c);
  if (reachesConsole()) std::cout.put(ch);
  for (LogStream& stream : oss) {
    if (stream.level >= curlevel) stream.os->put(ch);
  }
  if (ch == '\n') forceFlush();
  return 0;
}

// Both paths are built from the member dir, since the parameter has been moved from; dir must
// therefore stay declared ahead of them in the class.
LoggerStorage::LoggerStorage(std::filesystem::path _dir, const std::string& _programName)
    : dir(std::move(_dir)), logFile(dir / (_programName + ".log")), backupDir(dir / "old_logs") {}

// The number a backup file name starts with, as strtoll reads it; -1 when the name does
// not start with a number or the number is negative or out of range.
static long long backupNumber(const std::string& stem) {
  const char* begin = stem.c_str();
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
  // reject a good number.
  errno = 0;
  const long long number = std::strtoll(begin, &end, 10);
  if (end == begin || errno == ERANGE || number < 0) return -1;
  return number;
}

// Moves an existing log to one more than the highest number in use, without filling gaps: after 1
// and 7 comes 8. Returns an empty path when there is no log to move.
std::filesystem::path LoggerStorage::backup() const {
  if (!std::filesystem::is_regular_file(logFile)) return {};
  if (!std::filesystem::is_directory(backupDir)) std::filesystem::create_directories(backupDir);
  uint64_t max = 0;
  for (const auto& entry : std::filesystem::directory_iterator(backupDir)) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= 4 || !endsWith(name, ".log")) continue;
    const long long number = backupNumber(name.substr(0, name.size() - 4));
    if (number >= 0 && static_cast<uint64_t>(number) > max) max = static_cast<uint64_t>(number);
  }
  const std::filesystem::path target = backupDir / (itos(max + 1, 2) + ".log");
  // The copy comes first and throws on failure or if the target exists, so the log is removed only
  // once its backup is there.
  std::filesystem::copy_file(logFile, target);
  std::filesystem::remove(logFile);
  return target;
}

std::filesystem::path LoggerStorage::newLoggerFile() const {
  backup();
  return logFile;
}

// Runs git with `args` in the current directory, its standard output appended to
// `out_fd` and its standard error discarded. No shell is involved.
static void runGit(std::vector<std::string> args, int out_fd, int null_fd) {
  // The array holds pointers into program and args, which must outlive the spawn call, and ends
  // with the null pointer that marks the end of the arguments.
  std::vector<char*> argv;
  std::string program = "git";
  argv.push_back(program.data());
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, null_fd, STDERR_FILENO);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "git", &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    // Waiting reaps the child and ensures its output is complete before the caller goes on; a wait
    // interrupted by a signal is repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawn_file_actions_destroy(&actions);
}

void logGit(Logger& logger, const std::filesystem::path& out) {
  std::cout.flush();
  {
    std::FILE* version_file = std::fopen(out.c_str(), "w");
    std::FILE* null_file = std::fopen("/dev/null", "w");
    if (version_file != nullptr && null_file != nullptr) {
      // Both commands write through the same open file, so the diff lands after the commit hash.
      runGit({"rev-parse", "HEAD"}, fileno(version_file), fileno(null_file));
      runGit({"diff"}, fileno(version_file), fileno(null_file));
    }
    if (version_file != nullptr) std::fclose(version_file);
    if (null_file != nullptr) std::fclose(null_file);
  }

  std::ifstream in(out);
  // Takes just the first word, the hash; the rest of the file is left for the line loop below.
  std::string commit;
  in >> commit;
  if (!commit.empty()) logger.info() << commit << "\n";
  // The level set here stays in force for the diff lines, which are streamed without a prefix of
  // their own.
  logger.trace() << "Git diff:\n";
  std::string line;
  while (std::getline(in, line)) logger << line << "\n";
}

}  // namespace logging
